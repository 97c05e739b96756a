// Golden pictures: a rendered frame compared with a stored PNG within a small tolerance (largest channel difference
// 2, at most 300 differing pixels unless the suite allows another count). A failure writes <name>.actual.png and <name>.diff.png into the failure folder;
// with KELVO_REGENERATE_GOLDENS=1 the frame replaces the golden instead (look at it before committing).
#pragma once

#include <string>
#include "Image/Image.hpp"

namespace kvo::test
{
	void ExpectGolden(const std::string& goldenDir, const std::string& failureDir, const char* name, const Image& actual,
		uint32_t maxDiffering = 300);
}
