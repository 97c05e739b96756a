// One entry of the credits that close the HTML log: a library's name (with its version where it reports one), its
// copyright notices and its licence, in UTF-8. Each library of ours that links an outside library contributes the
// entries for it; the log writes them in the order the layers are listed, below the engine's own.
#pragma once

#include <string>
#include <vector>

namespace kvo
{
	struct Credit
	{
		std::string name;
		std::vector<std::string> notices;
		std::vector<std::string> licence;
	};
}
