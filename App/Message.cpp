// The on-screen message's motion and drawing.
#include "Message.hpp"
#include <cmath>
#include "Asset/FontAsset.hpp"
#include "Image/Color.hpp"

namespace app
{
	Message::Message(kvo::String text, const int32_t y)
		: m_text(std::move(text)), m_y(y)
	{
	}

	Message::Look Message::LookAt(const double t, const int32_t y)
	{
		// The fade-out falls from 1 at t = 4 to 0 at kSeconds, so t = 4.5 gives 0.5.
		const double alpha = t < 1.0 ? t : t > 4.0 ? kSeconds - t : 1.0;
		return { alpha, y - static_cast<int32_t>(std::floor(t * 20.0)) };
	}

	bool Message::update(const double t)
	{
		const Look look = LookAt(t, m_y);
		const kvo::DrawableString line = kvo::FontAsset(u"Small")(m_text);
		// The shadow goes first so that the white text covers it.
		line.drawCenter(look.top + 2, kvo::Color(kvo::ColorF(0, 0, 0, look.alpha)));
		line.drawCenter(look.top, kvo::Color(kvo::ColorF(1, 1, 1, look.alpha)));
		// The line is drawn even on the call that returns false.
		return t < kSeconds;
	}
}
