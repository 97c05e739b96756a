// The command-line service's interface: the process's arguments, the program path first. Window thread at start-up.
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
}
