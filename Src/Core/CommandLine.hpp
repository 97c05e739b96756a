// The process's arguments, the program path first; recorded at start-up, not used by it.
#pragma once

#include <vector>
#include "Base/String.hpp"

namespace kvo
{
	class IKelvoCommandLine
	{
	public:
		virtual ~IKelvoCommandLine() = default;
		virtual void init() = 0;
		virtual const std::vector<String>& arguments() const = 0;
	};

	class CCommandLine : public IKelvoCommandLine
	{
	public:
		void init() override;
		const std::vector<String>& arguments() const override { return m_arguments; }

	private:
		std::vector<String> m_arguments;
	};
}
