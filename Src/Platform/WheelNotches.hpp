// Wheel movement into whole notches, for every desktop: a movement (whole notches from a notched wheel, fractions
// from a smooth-scrolling device) adds to what is left over from the previous ones, and each whole notch becomes one
// Wheel or WheelH message; the fraction waits for the next movement. One accumulator per desktop; not thread-safe
// (the owner serialises its calls).
#pragma once

#include <functional>
#include "Platform/Message.hpp"

namespace kvo::plat
{
	class WheelNotches
	{
	public:
		// vertical: + toward the user; horizontal: + to the right; both in notches. emit gets one message per
		// notch, the vertical ones first.
		void add(double vertical, double horizontal, const std::function<void(Message)>& emit);

	private:
		double m_vertical = 0;
		double m_horizontal = 0;
	};
}
