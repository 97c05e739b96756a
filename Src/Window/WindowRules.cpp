// Taskbar, centring, frame sizes and icon pixels.
#include "WindowRules.hpp"
#include <algorithm>
#include "Image/Image.hpp"

namespace kvo::WindowRules
{
	// Derives taskbar, placement and size values from screen and frame measurements, and icon
	// bytes from an image, keeping no state between calls. TaskbarFromWorkArea builds a bar
	// rectangle and has TaskbarEdge name its side; CenteredPos relies on that side to choose which
	// dimension of the bar to subtract. LargestMode yields a size of the kind UsableClientSize
	// takes as its upper limit.
	int32_t TaskbarEdge(const Size2& screen, const Rect2& taskbar)
	{
		if (taskbar.width < screen.width)
		{
			return taskbar.x <= 0 ? TaskbarPosition::Left : TaskbarPosition::Right;
		}
		return taskbar.y <= 0 ? TaskbarPosition::Top : TaskbarPosition::Bottom;
	}

	Taskbar TaskbarFromWorkArea(const Size2& screen, const Rect2& work)
	{
		// A 1920 x 1080 screen with the work area 0, 0, 1920 x 1040 leaves bottom = 40 and the
		// other margins 0, so the bar becomes 0, 1040, 1920 x 40.
		const int32_t bottom = screen.height - (work.y + work.height);
		const int32_t left = work.x;
		const int32_t top = work.y;
		const int32_t right = screen.width - (work.x + work.width);
		Taskbar bar;
		bar.rect = { 0, screen.height, screen.width, 0 };
		int32_t largest = 0;
		// The strict comparisons let the earlier margin win a tie, in the order bottom, left, top,
		// right.
		if (bottom > largest) { largest = bottom; bar.rect = { 0, screen.height - bottom, screen.width, bottom }; }
		if (left > largest) { largest = left; bar.rect = { 0, 0, left, screen.height }; }
		if (top > largest) { largest = top; bar.rect = { 0, 0, screen.width, top }; }
		if (right > largest) { largest = right; bar.rect = { screen.width - right, 0, right, screen.height }; }
		bar.position = TaskbarEdge(screen, bar.rect);
		return bar;
	}

	Point2 CenteredPos(const Size2& screen, const Size2& window, const Taskbar& taskbar)
	{
		int32_t usableWidth = screen.width;
		int32_t usableHeight = screen.height;
		const bool horizontal = taskbar.position == TaskbarPosition::Bottom || taskbar.position == TaskbarPosition::Top;
		if (horizontal) usableHeight -= taskbar.rect.height;
		else usableWidth -= taskbar.rect.width;
		Point2 pos{ (usableWidth - window.width) / 2, (usableHeight - window.height) / 2 };
		// On 1920 x 1080 with a 60 wide bar at the left, an 800 wide window gets (1860 - 800) / 2
		// = 530, moved to 590.
		if (taskbar.position == TaskbarPosition::Left) pos.x += taskbar.rect.width;
		if (taskbar.position == TaskbarPosition::Top) pos.y += taskbar.rect.height;
		if (pos.x < 0) pos.x = 0;
		if (pos.y < 0) pos.y = 0;
		return pos;
	}

	Size2 LargestMode(const std::vector<plat::DisplayMode>& modes, const Size2& screen)
	{
		if (modes.empty()) return screen;
		Size2 largest;
		for (const plat::DisplayMode& mode : modes)
		{
			// The sides are maximised separately: 1920 x 1080 and 1600 x 1200 give 1920 x 1200,
			// which need not be a mode itself.
			largest.width = std::max(largest.width, mode.width);
			largest.height = std::max(largest.height, mode.height);
		}
		return largest;
	}

	Size2 UsableClientSize(const Size2& configured, const Size2& largest, const Size2& minimum)
	{
		const WindowConfig defaults;
		const Size2 wanted = configured.width <= 0 || configured.height <= 0 ? Size2{ defaults.width, defaults.height } : configured;
		// A display smaller than the minimum still gets the minimum.
		const Size2 upper{ std::max(largest.width, minimum.width), std::max(largest.height, minimum.height) };
		// std::clamp needs a low bound no higher than its high one, which upper ensures.
		return { std::clamp(wanted.width, minimum.width, upper.width), std::clamp(wanted.height, minimum.height, upper.height) };
	}

	Size2 WindowSizeFor(const Size2& client, const FrameExtents& frame)
	{
		return { client.width + frame.left + frame.right, client.height + frame.top + frame.bottom };
	}

	Size2 ClientSizeFrom(const Size2& window, const Size2& frameSize, const int32_t titleBarHeight, const bool popup)
	{
		if (popup) return window;
		// A 656 x 519 window with 8 x 8 borders and a title bar of 31 gives 640 x 480.
		return { window.width - 2 * frameSize.width, window.height - (titleBarHeight + frameSize.height) };
	}

	std::vector<uint8_t> IconPixels(const Image& image)
	{
		std::vector<uint8_t> bgra;
		if (image.isEmpty()) return bgra;
		Image icon;
		image.resizeTo(icon, kIconSize, kIconSize, Interpolation::Auto);
		if (icon.width() != static_cast<uint32_t>(kIconSize) || icon.height() != static_cast<uint32_t>(kIconSize)) return bgra;
		bgra.resize(static_cast<size_t>(kIconSize) * kIconSize * 4);
		uint8_t* out = bgra.data();
		for (int32_t y = 0; y < kIconSize; ++y)
		{
			const Color* row = icon.row(static_cast<uint32_t>(y));
			for (int32_t x = 0; x < kIconSize; ++x, out += 4)
			{
				const Color c = row[x];
				// The product is formed as int before the narrowing cast: 200 * 128 / 255 = 100.
				out[0] = static_cast<uint8_t>(c.b * c.a / 255);
				out[1] = static_cast<uint8_t>(c.g * c.a / 255);
				out[2] = static_cast<uint8_t>(c.r * c.a / 255);
				out[3] = c.a;
			}
		}
		return bgra;
	}
}
