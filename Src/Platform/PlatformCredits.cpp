// Credits of the platform layer's outside libraries.
#include "PlatformCredits.hpp"

namespace kvo::plat
{
	std::vector<Credit> LibraryCredits()
	{
		return {
			{ "SDL 2", { "Copyright (C) 1997-2023 Sam Lantinga." },
				{ "zlib License.", "This software is provided 'as-is', without any express or implied warranty." } },
			{ "GTK 3", { "Copyright (C) the GTK Team and the GNOME project." },
				{ "GNU Lesser General Public License, version 2.1 or later." } },
			{ "Xlib", { "Copyright (C) The X.Org Foundation." },
				{ "MIT/X11 License." } },
			{ "libarchive", { "Copyright (c) 2003-2018 Tim Kientzle and the libarchive contributors." },
				{ "BSD 2-clause License; used by the engine's archiver library." } },
		};
	}
}
