// Credits of the image library's outside libraries.
#include "ImageCredits.hpp"
#include <gif_lib.h>
#include <jconfig.h>
#include <openjpeg.h>
#include <opencv2/core/version.hpp>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>

namespace kvo
{
	namespace
	{
#define KELVO_STRINGIFY2(x) #x
// The extra level makes the preprocessor expand the argument first. Applying # directly would give
// the text LIBJPEG_TURBO_VERSION and not the number behind it.
#define KELVO_STRINGIFY(x) KELVO_STRINGIFY2(x)

		std::string WebPVersion()
		{
			const int v = WebPGetDecoderVersion();
			// Major, minor and revision take one byte each, so 0x020A03 reads as 2.10.3.
			return std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
		}

		// A null text gives an empty string, and a text without a newline comes back whole.
		std::string FirstLine(const char* text)
		{
			std::string s = text ? text : "";
			const size_t nl = s.find('\n');
			return (nl == std::string::npos) ? s : s.substr(0, nl);
		}
	}

	std::vector<Credit> ImageLibraryCredits()
	{
		return {
			{ std::string("libpng ") + png_get_libpng_ver(nullptr), { "Copyright (c) 1995-2024 The PNG Reference Library Authors.", "Copyright (c) 2018-2024 Cosmin Truta.", "Copyright (c) 1998-2018 Glenn Randers-Pehrson." },
				{ "PNG Reference Library License version 2.", "Permission is granted to use, copy, modify and distribute this software for any purpose, with or without fee,", "provided that the copyright notices and this notice are retained." } },
			{ std::string("zlib ") + zlibVersion(), { "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler." },
				{ "zlib License.", "This software is provided 'as-is', without any express or implied warranty.", "Permission is granted to anyone to use this software for any purpose, including commercial applications." } },
			{ "libjpeg-turbo " KELVO_STRINGIFY(LIBJPEG_TURBO_VERSION), { "Copyright (C) 2009-2023 D. R. Commander.", "Copyright (C) 1991-2020 Thomas G. Lane, Guido Vollbeding.", "This software is based in part on the work of the Independent JPEG Group." },
				{ "IJG License, Modified (3-clause) BSD License and zlib License." } },
			{ std::string("OpenJPEG ") + opj_version(), { "Copyright (c) 2002-2014 Universite catholique de Louvain (UCL), Belgium.", "Copyright (c) 2002-2014 Professor Benoit Macq, and the OpenJPEG contributors." },
				{ "BSD 2-clause License.", "Redistribution and use in source and binary forms, with or without modification, are permitted provided that the conditions of the licence are met." } },
			{ "libwebp " + WebPVersion(), { "Copyright (c) 2010, Google Inc. All rights reserved." },
				{ "BSD 3-clause License.", "Redistribution and use in source and binary forms, with or without modification, are permitted provided that the conditions of the licence are met." } },
			{ "giflib " KELVO_STRINGIFY(GIFLIB_MAJOR) "." KELVO_STRINGIFY(GIFLIB_MINOR) "." KELVO_STRINGIFY(GIFLIB_RELEASE), { "Copyright (c) 1997 Eric S. Raymond." },
				{ "MIT License.", "Permission is hereby granted, free of charge, to any person obtaining a copy of this software, to deal in the software without restriction." } },
			{ FirstLine(TIFFGetVersion()), { "Copyright (c) 1988-1997 Sam Leffler.", "Copyright (c) 1991-1997 Silicon Graphics, Inc." },
				{ "libtiff License.", "Permission to use, copy, modify, distribute, and sell this software and its documentation for any purpose is hereby granted without fee, provided that the notices appear in all copies." } },
			{ "OpenCV " CV_VERSION, { "Copyright (C) 2000-2022, Intel Corporation, all rights reserved, and the OpenCV contributors." },
				{ "Apache License 2.0.", "Licensed under the Apache License, Version 2.0; you may not use this software except in compliance with the License." } },
		};
	}
}
