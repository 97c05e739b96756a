// The graphics service's platform-independent rules: byte counts as the adapter lines write them, the multisample
// choice, display-mode matching and the full-screen list, the scene resolution, and the screenshot file name.
// Pure functions, no GL; the service and the tests use them.
#pragma once

#include <cstdint>
#include <vector>
#include "Base/String.hpp"

namespace kvo::d3d11
{
	// 1536 -> "1.50 KiB": divided by 1024 while 1024 or more, two decimals below 10, one below 100, else none.
	String FormatBytes(uint64_t bytes);

	struct Multisample
	{
		int32_t count = 1;
		int32_t quality = 0;
	};
	// The counts 1..32 that both formats support (1 always) are taken up to 4 on a hardware device and up to 1 on
	// WARP; the last taken wins; 3 or 0 become 1. forcedCount (tests) is taken when both formats support it.
	Multisample ChooseMultisample(const std::vector<int32_t>& colourCounts, const std::vector<int32_t>& depthCounts,
		bool hardware, int32_t forcedCount = 0);

	struct DisplayMode
	{
		int32_t width = 0;
		int32_t height = 0;
		uint32_t refreshNumerator = 0;
		uint32_t refreshDenominator = 1;
		// 0 unspecified, 1 centred, 2 stretched.
		int32_t scaling = 0;
	};
	// The index of the best mode for a size: exact size, smallest |60 - rate| plus the scaling penalty (stretched 0,
	// unspecified 0.0001, centred 0.0002), first of equals; -1 when no mode has the size.
	int32_t BestMode(const std::vector<DisplayMode>& modes, int32_t width, int32_t height);
	struct Size
	{
		int32_t width = 0;
		int32_t height = 0;
		bool operator==(const Size&) const = default;
	};
	// Sizes of the modes within 2 Hz of 60, in list order, a size dropped when it equals the one before it.
	std::vector<Size> FullscreenSizes(const std::vector<DisplayMode>& modes);

	// The light accumulation size: each side times the square root of percent / 100, truncated, at least 4.
	Size SceneResolutionSize(int32_t width, int32_t height, int32_t percent);

	// "yyyyMMdd-HHmmss-SSS.png" for a local time.
	String ScreenshotFileName(int year, int month, int day, int hour, int minute, int second, int millisecond);
}
