// The process's arguments, the program path first; recorded at start-up, not used by it.
#pragma once

#include <vector>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoCommandLine.hpp"

namespace kvo
{
	class CCommandLine : public IKelvoCommandLine
	{
	public:
		void init() override;
		const std::vector<String>& arguments() const override { return m_arguments; }

	private:
		std::vector<String> m_arguments;
	};
}
