// The graphics service's rules without a GPU: adapter byte counts, the multisample choice, display-mode matching
// and the full-screen list, the light target's size, the screenshot name.
#include <gtest/gtest.h>
#include "Graphics/D3D11Rules.hpp"

using namespace kvo;
using namespace kvo::d3d11;

TEST(D3D11RulesTest, ByteCountsUseBinaryUnitsWithTwoOneOrNoDecimals)
{
	const struct { uint64_t bytes; const char16_t* text; } rows[] = {
		{ 0, u"0.00 B" }, { 1023, u"1023 B" }, { 1024, u"1.00 KiB" }, { 1536, u"1.50 KiB" }, { 15 * 1024, u"15.0 KiB" },
		{ 512ull << 20, u"512 MiB" }, { 24105ull << 20, u"23.5 GiB" }, { 1ull << 60, u"1.00 EiB" }, { ~0ull, u"16.0 EiB" },
	};
	for (const auto& row : rows) EXPECT_EQ(FormatBytes(row.bytes), String(row.text)) << row.bytes;
}

TEST(D3D11RulesTest, TheMultisampleCountIsTheLargestBothFormatsListUpToTheDeviceLimit)
{
	const std::vector<int32_t> four{ 4 }, twoFour{ 2, 4 }, twoFourEight{ 2, 4, 8 }, three{ 3 }, none{};
	EXPECT_EQ(ChooseMultisample(four, four, true).count, 4);
	EXPECT_EQ(ChooseMultisample(four, four, false).count, 1);        // WARP: one sample
	EXPECT_EQ(ChooseMultisample(twoFourEight, twoFour, true).count, 4);
	EXPECT_EQ(ChooseMultisample(twoFour, four, true).count, 4);
	EXPECT_EQ(ChooseMultisample(twoFour, { 2 }, true).count, 2);
	EXPECT_EQ(ChooseMultisample(three, three, true).count, 1);       // 3 becomes 1
	EXPECT_EQ(ChooseMultisample(none, none, true).count, 1);
	EXPECT_EQ(ChooseMultisample(four, four, false, 4).count, 4);     // forced by the device option
	EXPECT_EQ(ChooseMultisample(none, none, false, 4).count, 1);     // unless the driver cannot
	EXPECT_EQ(ChooseMultisample(four, four, true).quality, 0);
}

TEST(D3D11RulesTest, TheBestModeIsTheExactSizeNearestSixtyHertzAndOnlyRatesNearSixtyAreListed)
{
	const std::vector<DisplayMode> modes = {
		{ 1024, 768, 60, 1, 0 }, { 800, 600, 75, 1, 0 }, { 800, 600, 5994, 100, 0 }, { 800, 600, 5994, 100, 2 },
		{ 640, 480, 60, 1, 0 }, { 640, 480, 60, 1, 0 }, { 1280, 1024, 0, 1, 0 }, { 1024, 768, 61, 1, 0 },
	};
	EXPECT_EQ(BestMode(modes, 800, 600), 3);        // 59.94 Hz, and stretched beats unspecified
	EXPECT_EQ(BestMode(modes, 640, 480), 4);        // first of equals
	EXPECT_EQ(BestMode(modes, 1280, 1024), 6);      // the only mode of the size, however far from 60
	EXPECT_EQ(BestMode(modes, 1920, 1080), -1);
	const std::vector<Size> sizes = FullscreenSizes(modes);
	const std::vector<Size> expected = { { 1024, 768 }, { 800, 600 }, { 640, 480 }, { 1024, 768 } };
	EXPECT_EQ(sizes, expected);                     // 75 and 0 Hz left out, neighbours merged, not all duplicates
	EXPECT_TRUE(FullscreenSizes({ { 1280, 1024, 0, 1, 0 } }).empty());   // Xvfb
}

TEST(D3D11RulesTest, TheLightTargetScalesBySquareRootAndKeepsAtLeastFourPixels)
{
	EXPECT_EQ(SceneResolutionSize(640, 480, 100), (Size{ 640, 480 }));
	EXPECT_EQ(SceneResolutionSize(640, 480, 25), (Size{ 320, 240 }));
	EXPECT_EQ(SceneResolutionSize(640, 480, 50), (Size{ 452, 339 }));
	EXPECT_EQ(SceneResolutionSize(1, 1, 100), (Size{ 4, 4 }));
	EXPECT_EQ(ScreenshotFileName(2026, 1, 2, 3, 4, 5, 6), String(u"20260102-030405-006.png"));
}
