// Wheel notch accumulator.
#include "WheelNotches.hpp"
#include <cmath>

namespace kvo::plat
{
	namespace
	{
		void Emit(double& rest, const double movement, const MessageKind kind, const std::function<void(Message)>& emit)
		{
			// A NaN would stick in rest and silence the axis for good; an infinity would never
			// leave the loop.
			if (!std::isfinite(movement)) return;
			rest += movement;
			// A rest of 0.75 plus a movement of 1.5 gives 2.25: two messages go out and 0.25
			// stays.
			while (rest >= 1.0)
			{
				emit(Message::Notch(kind, 1));
				rest -= 1.0;
			}
			while (rest <= -1.0)
			{
				emit(Message::Notch(kind, -1));
				rest += 1.0;
			}
		}
	}

	void WheelNotches::add(const double vertical, const double horizontal, const std::function<void(Message)>& emit)
	{
		Emit(m_vertical, vertical, MessageKind::Wheel, emit);
		Emit(m_horizontal, horizontal, MessageKind::WheelH, emit);
	}
}
