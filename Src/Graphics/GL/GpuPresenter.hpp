// Presenting the back buffer (a target of our own, row 0 at the top) into the window: a vertically flipped blit
// into the window's framebuffer with sRGB encoding off (the window's framebuffer reports an sRGB encoding, and
// the bytes are already encoded), then the swap. Pacing: the swap interval 1 is trusted only when the driver
// accepted it and swaps really wait (three in a row of at least 14 ms); otherwise a steady clock holds the frames
// to 1/60 s. A hidden or minimised window is not drawn; presenting then waits 13 ms. Without a window nothing is
// shown and the clock alone holds the frames to 1/60 s.
// Threads: the drawing thread.
#pragma once

#include <chrono>
#include <cstdint>
#include "GpuContext.hpp"
#include "GpuResources.hpp"

namespace kvo::gpu
{
	enum class PresentResult : int32_t { Shown, Occluded, NoWindow, Failed };

	class GpuPresenter
	{
	public:
		explicit GpuPresenter(GpuContextProvider& provider);

		PresentResult present(const GpuTarget& backBuffer);
		// The flipped blit into another framebuffer instead of the window's (tests; no swap, no pacing).
		void blitInto(const GpuTarget& backBuffer, uint32_t framebuffer, GpuSize size) const;
		// The back buffer's pixels, top row first.
		Image capture(const GpuTarget& backBuffer) const { return backBuffer.readPixels(0); }

		bool vsyncTrusted() const { return m_longSwaps >= 3; }

	private:
		void pace();

		GpuContextProvider& m_provider;
		bool m_intervalAccepted = false;
		int32_t m_longSwaps = 0;
		std::chrono::steady_clock::time_point m_next{};
	};
}
