// Golden comparison with its failure pictures and the regeneration switch.
#include "Common/Golden.hpp"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kvo::test
{
	void ExpectGolden(const std::string& goldenDir, const std::string& failureDir, const char* name, const Image& actual,
		const uint32_t maxDiffering, const uint32_t maxBeyond)
	{
		const std::filesystem::path golden = std::filesystem::path(goldenDir) / (std::string(name) + ".png");
		// Only the exact value 1 regenerates; with 0 or an empty value the comparison runs as
		// usual.
		if (const char* regen = std::getenv("KELVO_REGENERATE_GOLDENS"); regen && std::string(regen) == "1")
		{
			std::filesystem::create_directories(goldenDir);
			ASSERT_TRUE(actual.save(FromUTF8(golden.string())));
			return;
		}
		const Image expected(FromUTF8(golden.string()));
		ASSERT_FALSE(expected.isEmpty()) << "missing golden " << golden << " (KELVO_REGENERATE_GOLDENS=1 makes it)";
		// The sizes must match first, because the loop reads both pictures with the same
		// coordinates.
		ASSERT_EQ(expected.width(), actual.width());
		ASSERT_EQ(expected.height(), actual.height());
		Image diff(actual.width(), actual.height(), Color(0, 0, 0, 255));
		int32_t maxDiff = 0;
		uint32_t differing = 0, beyond = 0;
		for (uint32_t y = 0; y < actual.height(); ++y)
		{
			for (uint32_t x = 0; x < actual.width(); ++x)
			{
				const Color a = actual(x, y), b = expected(x, y);
				// The largest of the four channel differences stands for the pixel: one off by 3
				// in red alone has d = 3 and counts in both totals.
				const int32_t d = std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a) });
				maxDiff = std::max(maxDiff, d);
				beyond += d > 2 ? 1 : 0;
				if (d > 0)
				{
					++differing;
					// Red marks every differing pixel and green shows by how much: d = 1 gives 8,
					// and from d = 32 on it stays at 255.
					diff(x, y) = Color(255, uint8_t(std::min(255, d * 8)), 0, 255);
				}
			}
		}
		// The limits themselves still pass: with the defaults 300 slightly different pixels are
		// accepted, while the 301st or a single one beyond 2 fails.
		if (beyond > maxBeyond || differing > maxDiffering)
		{
			const std::filesystem::path out(failureDir);
			std::filesystem::create_directories(out);
			actual.save(FromUTF8((out / (std::string(name) + ".actual.png")).string()));
			diff.save(FromUTF8((out / (std::string(name) + ".diff.png")).string()));
			ADD_FAILURE() << name << ": max difference " << maxDiff << ", " << differing << " pixels differ, " << beyond
				<< " by more than 2; see " << out;
		}
	}
}
