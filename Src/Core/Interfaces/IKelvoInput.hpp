// The input service's interface: the per-frame sample of keyboard, mouse and wheel taken on the application thread,
// the mouse transform (which the frame loop saves around the GUI), and what the window procedure hands over on the
// window thread.
#pragma once

#include <cstdint>
#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	// Mouse transform: screen = window pixel position mapped by this 2x3 matrix (row-major, identity by default).
	struct MouseTransform
	{
		double m[6] = { 1, 0, 0, 0, 1, 0 };
	};

	class IKelvoInput
	{
	public:
		virtual ~IKelvoInput() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Application thread: samples keyboard, mouse and wheel for the coming frame.
		virtual void update() = 0;
		virtual MouseTransform getTransform() const = 0;
		virtual void setTransform(const MouseTransform& transform) = 0;
		// Window procedure: one character unit typed; a wheel notch (+1 toward the user / to the right); a
		// device arrived or left.
		virtual void onChar(char16_t unit) = 0;
		virtual void onWheel(int32_t delta) = 0;
		virtual void onWheelH(int32_t delta) = 0;
		virtual void onDeviceChange() = 0;
		// Window procedure: a key went down or up (engine virtual-key code).
		virtual void onKey(int32_t vk, bool down) = 0;
		// Application thread: the key went down during the frame the last update sampled.
		virtual bool keyClicked(int32_t vk) const = 0;
	};
}
