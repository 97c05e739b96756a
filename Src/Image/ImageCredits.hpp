// The credits of the outside libraries this library links: the codecs' libraries and OpenCV, each with the version
// it reports at run time (compile time for giflib and libjpeg-turbo, which have no version call).
#pragma once

#include <vector>
#include "Base/Credits.hpp"

namespace kvo
{
	std::vector<Credit> ImageLibraryCredits();
}
