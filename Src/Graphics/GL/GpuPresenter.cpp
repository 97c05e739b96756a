// Present, pacing and capture.
#include "GpuPresenter.hpp"
#include <epoxy/gl.h>
#include <thread>

namespace kvo::gpu
{
	namespace
	{
		constexpr auto kPeriod = std::chrono::nanoseconds(1000000000 / 60);
		constexpr auto kWaitingSwap = std::chrono::milliseconds(14);
		constexpr auto kOccludedWait = std::chrono::milliseconds(13);
	}

	GpuPresenter::GpuPresenter(GpuContextProvider& provider) : m_provider(provider)
	{
		m_intervalAccepted = provider.hasWindow() && provider.setSwapInterval(1);
	}

	void GpuPresenter::blitInto(const GpuTarget& backBuffer, const uint32_t framebuffer, const GpuSize size) const
	{
		const GpuSize src = backBuffer.size();
		glDisable(GL_FRAMEBUFFER_SRGB);
		glNamedFramebufferReadBuffer(backBuffer.framebuffer(), GL_COLOR_ATTACHMENT0);
		glBlitNamedFramebuffer(backBuffer.framebuffer(), framebuffer, 0, 0, src.width, src.height,
			0, size.height, size.width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
		glEnable(GL_FRAMEBUFFER_SRGB);
	}

	PresentResult GpuPresenter::present(const GpuTarget& backBuffer)
	{
		if (!m_provider.hasWindow())
		{
			// Nothing to show, but the frames keep the display's pace so an idle program does not spin.
			pace();
			return PresentResult::NoWindow;
		}
		if (m_provider.occluded())
		{
			std::this_thread::sleep_for(kOccludedWait);
			return PresentResult::Occluded;
		}
		GpuSize window = m_provider.drawableSize();
		if (window.width < 1 || window.height < 1) window = backBuffer.size();
		blitInto(backBuffer, 0, window);
		const auto before = std::chrono::steady_clock::now();
		if (!m_provider.swap()) return PresentResult::Failed;
		const auto took = std::chrono::steady_clock::now() - before;
		m_longSwaps = (m_intervalAccepted && took >= kWaitingSwap) ? m_longSwaps + 1 : 0;
		if (!vsyncTrusted()) pace();
		return PresentResult::Shown;
	}

	void GpuPresenter::pace()
	{
		// The next frame is due one period after the last one, or now when we fell behind.
		const auto now = std::chrono::steady_clock::now();
		if (m_next > now) std::this_thread::sleep_until(m_next);
		m_next = (m_next > now ? m_next : now) + kPeriod;
	}
}
