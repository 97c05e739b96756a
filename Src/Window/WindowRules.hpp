// The window's rules that need no window: taskbar from the work area, centring, window size from the client size
// and the frame, and the icon's pixels. Pure functions, tested on their own.
#pragma once

#include <cstdint>
#include <vector>
#include "Base/Geometry.hpp"
#include "Platform/Desktop.hpp"
#include "Window/Window.hpp"

namespace kvo::WindowRules
{
	struct Taskbar
	{
		Rect2 rect;
		int32_t position = TaskbarPosition::Bottom;
	};

	// The panel edge that reserves the most of the screen, as the taskbar. Without any: a bar of height 0 along
	// the bottom edge.
	Taskbar TaskbarFromWorkArea(const Size2& screen, const Rect2& workArea);

	// The taskbar's edge from its rectangle: vertical when narrower than the screen (left when it starts at or
	// left of 0, else right), otherwise horizontal (top when it starts at or above 0, else bottom).
	int32_t TaskbarEdge(const Size2& screen, const Rect2& taskbar);

	// The window centred in the screen's part beside the taskbar; negative coordinates become 0.
	Point2 CenteredPos(const Size2& screen, const Size2& window, const Taskbar& taskbar);

	// The largest width and the largest height among the display's modes; the screen's size without any.
	Size2 LargestMode(const std::vector<plat::DisplayMode>& modes, const Size2& screen);

	// The client size a window is created with: the configured one when it fits between the minimum and the
	// largest size; the defaults 640 x 480 (within the same bounds) when a side is 0 or below; otherwise each side
	// brought to the nearest bound.
	Size2 UsableClientSize(const Size2& configured, const Size2& largest, const Size2& minimum);

	// The window's size around a client area for a frame.
	Size2 WindowSizeFor(const Size2& client, const FrameExtents& frame);

	// Client size from the whole window: the same for a window without frame, else less twice the horizontal
	// border and less the title bar and the vertical border.
	Size2 ClientSizeFrom(const Size2& window, const Size2& frameSize, int32_t titleBarHeight, bool popup);

	// The icon's pixels: the image resampled to 32 x 32 as blue, green, red, alpha bytes with the colours
	// premultiplied by alpha (channel * alpha / 255, truncated). Empty for an empty image.
	std::vector<uint8_t> IconPixels(const Image& image);
	inline constexpr int32_t kIconSize = 32;
}
