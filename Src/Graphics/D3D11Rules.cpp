// Rules of the graphics service.
#include "D3D11Rules.hpp"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvo::d3d11
{
	// These functions turn byte counts, device limits, display modes and clock values into the
	// choices and texts of the graphics service, each from its arguments alone. Nothing is kept
	// between calls, so no order is needed. The two display-mode functions read a refresh rate the
	// same way, numerator over denominator, and take a zero denominator as 0 Hz instead of
	// dividing by it.
	String FormatBytes(const uint64_t bytes)
	{
		static const char* const kUnits[] = { "B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB" };
		double value = static_cast<double>(bytes);
		size_t unit = 0;
		// The test on unit keeps the index inside kUnits. The largest 64-bit count ends as "16.0
		// EiB".
		while (value >= 1024.0 && unit + 1 < std::size(kUnits))
		{
			value /= 1024.0;
			++unit;
		}
		char text[64];
		// The decimals are picked before rounding, so 10239 bytes, just under 10 KiB, gives "10.00
		// KiB".
		const int decimals = value < 10.0 ? 2 : value < 100.0 ? 1 : 0;
		std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
		return FromUTF8(text);
	}

	Multisample ChooseMultisample(const std::vector<int32_t>& colourCounts, const std::vector<int32_t>& depthCounts,
		const bool hardware, const int32_t forcedCount)
	{
		const auto supported = [&](int32_t n) {
			return n == 1 || (std::find(colourCounts.begin(), colourCounts.end(), n) != colourCounts.end() &&
				std::find(depthCounts.begin(), depthCounts.end(), n) != depthCounts.end());
		};
		Multisample result;
		// A forced count ignores the hardware limit; one that is not supported falls through to
		// the normal choice.
		if (forcedCount > 0 && supported(forcedCount))
		{
			result.count = forcedCount;
			return result;
		}
		const int32_t limit = hardware ? 4 : 1;
		int32_t taken = 0;
		for (int32_t n = 1; n <= 32; ++n)
		{
			// Later counts overwrite earlier ones: with 2, 4 and 8 in both lists, hardware ends at
			// 4 and WARP at 1.
			if (supported(n) && n <= limit) taken = n;
		}
		// GL has no quality levels: quality 0 with every count.
		result.count = (taken == 3 || taken == 0) ? 1 : taken;
		return result;
	}

	int32_t BestMode(const std::vector<DisplayMode>& modes, const int32_t width, const int32_t height)
	{
		int32_t best = -1;
		double bestScore = 0;
		for (size_t i = 0; i < modes.size(); ++i)
		{
			const DisplayMode& m = modes[i];
			if (m.width != width || m.height != height) continue;
			const double rate = m.refreshDenominator ? static_cast<double>(m.refreshNumerator) / m.refreshDenominator : 0.0;
			// The penalty is small enough to decide only between nearly equal rates: 60 Hz centred
			// scores 0.0002 and beats 59.94 Hz stretched at about 0.06.
			const double penalty = m.scaling == 2 ? 0.0 : m.scaling == 1 ? 0.0002 : 0.0001;
			const double score = std::fabs(60.0 - rate) + penalty;
			if (best < 0 || score < bestScore)
			{
				best = static_cast<int32_t>(i);
				bestScore = score;
			}
		}
		return best;
	}

	std::vector<Size> FullscreenSizes(const std::vector<DisplayMode>& modes)
	{
		std::vector<Size> sizes;
		for (const DisplayMode& m : modes)
		{
			const double rate = m.refreshDenominator ? static_cast<double>(m.refreshNumerator) / m.refreshDenominator : 0.0;
			if (std::fabs(rate - 60.0) > 2.0) continue;
			const Size size{ m.width, m.height };
			// Modes skipped for their rate do not break a run: one size at 60, 144 and 59 Hz in a
			// row gives one entry.
			if (!sizes.empty() && sizes.back() == size) continue;
			sizes.push_back(size);
		}
		return sizes;
	}

	Size SceneResolutionSize(const int32_t width, const int32_t height, const int32_t percent)
	{
		// The percentage is of the area, not the side: 25 gives a scale of 0.5, so 1920 x 1080
		// becomes 960 x 540. The clamp keeps negative values out of the square root.
		const double scale = std::sqrt(std::clamp(percent, 1, 100) / 100.0);
		return { std::max(4, static_cast<int32_t>(width * scale)), std::max(4, static_cast<int32_t>(height * scale)) };
	}

	String ScreenshotFileName(const int year, const int month, const int day, const int hour, const int minute,
		const int second, const int millisecond)
	{
		char text[64];
		std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d.png", year, month, day, hour, minute, second, millisecond);
		return FromUTF8(text);
	}
}
