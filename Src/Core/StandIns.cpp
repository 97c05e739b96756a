// The few stand-ins with a body.
#include "StandIns.hpp"
#include "Platform/Clock.hpp"
#include "Platform/Desktop.hpp"

namespace kvo
{
	void CMessageBox::prepare(const String& text, const String& caption, const uint32_t style)
	{
		m_text = text;
		m_caption = caption;
		m_style = style;
	}

	int32_t CMessageBox::run()
	{
		return plat::Desktop::Get().messageBox(m_text, m_caption, m_style);
	}

	bool CD3D11::present()
	{
		// 60 Hz: the next frame is due one period after the previous one, or now when we fell behind.
		constexpr int64_t kPeriodNs = 1000000000 / 60;
		const int64_t now = plat::Clock::counter();
		if (m_nextFrame > now)
		{
			plat::Clock::sleepMs(static_cast<uint32_t>((m_nextFrame - now) / 1000000));
		}
		m_nextFrame = (m_nextFrame > now ? m_nextFrame : now) + kPeriodNs;
		return true;
	}
}
