// The credits of the outside libraries the platform layer links (SDL 2, GTK 3, Xlib, libarchive); their versions
// are those of the system's packages.
#pragma once

#include <vector>
#include "Base/Credits.hpp"

namespace kvo::plat
{
	std::vector<Credit> LibraryCredits();
}
