// The small geometry types that the window service, the platform layer and the font service share: sizes, points
// and rectangles in whole pixels, rectangles of doubles, the frame kinds of a window, and what a frame adds around a
// client area. Plain values; no thread concerns.
#pragma once

#include <cstdint>

namespace kvo
{
	struct Size2
	{
		int32_t width = 0;
		int32_t height = 0;
		constexpr bool operator==(const Size2&) const = default;
	};

	struct Point2
	{
		int32_t x = 0;
		int32_t y = 0;
		constexpr bool operator==(const Point2&) const = default;
	};

	struct Rect2
	{
		int32_t x = 0;
		int32_t y = 0;
		int32_t width = 0;
		int32_t height = 0;
		constexpr bool operator==(const Rect2&) const = default;
	};

	// A rectangle in fractional pixels (text layout, mouse hit tests).
	struct RectF
	{
		double x = 0, y = 0, width = 0, height = 0;
	};

	// The frame of a window. Bit 1: has a frame; bit 2: sizeable. Full screen always goes without a frame.
	enum class WindowType : int32_t { NoFrame = 1, Standard = 3, Sizeable = 7 };

	// What a frame adds around the client area on each edge; all 0 without a frame or before the window manager
	// has framed the window.
	struct FrameExtents
	{
		int32_t left = 0;
		int32_t top = 0;
		int32_t right = 0;
		int32_t bottom = 0;
		constexpr bool operator==(const FrameExtents&) const = default;
		constexpr bool known() const { return (left | top | right | bottom) != 0; }
	};
}
