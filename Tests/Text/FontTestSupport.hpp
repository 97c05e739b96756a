// A temporary run folder holding a copy of the build's engine/fonts, for tests of the font service.
#pragma once

#include <filesystem>
#include "Common/CurrentDir.hpp"

namespace kvo::test
{
	// Copies the engine fonts (all, or without the default font or the M+ folder) into ./engine/fonts.
	inline void CopyEngineFonts(bool defaultFont = true, bool mplus = true)
	{
		namespace fs = std::filesystem;
		const fs::path from(KELVO_TEST_FONT_DIR);
		fs::create_directories("engine/fonts");
		if (defaultFont) fs::copy_file(from / "umeplus-p-gothic.ttf", "engine/fonts/umeplus-p-gothic.ttf");
		if (mplus) fs::copy(from / "mplus", "engine/fonts/mplus", fs::copy_options::recursive);
	}
}
