// Golden pictures: a rendered frame compared with a stored PNG within a small tolerance (largest channel difference
// 2, at most 300 differing pixels unless the suite allows other counts). A failure writes <name>.actual.png and <name>.diff.png into the failure folder;
// with KELVO_REGENERATE_GOLDENS=1 the frame replaces the golden instead (look at it before committing).
#pragma once

#include <string>
#include "Image/Image.hpp"

namespace kvo::test
{
	// maxBeyond: pixels allowed to differ by more than 2 (0: none). Suites whose frames go through llvmpipe's
	// approximations (perspective, pow, FXAA's edge tests) allow a few: its JIT compiles for the vector sets the CPU
	// has, and two CPUs can differ by a level over whole faces and by more where that level flips an edge decision.
	void ExpectGolden(const std::string& goldenDir, const std::string& failureDir, const char* name, const Image& actual,
		uint32_t maxDiffering = 300, uint32_t maxBeyond = 0);
}
