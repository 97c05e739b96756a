// What the desktop hands to the engine's window procedure: one record per window-system event, already
// translated into the engine's terms (virtual-key codes, wheel notches, client points).
#pragma once

#include <cstdint>
#include <vector>
#include "Base/String.hpp"

namespace kvo::plat
{
	enum class MessageKind : int32_t
	{
		None,
		Quit,                // posted by postQuit; ends a pump without being dispatched
		CloseRequest,        // the window manager's close button, or a termination signal
		Destroyed,           // dispatched synchronously while the main window is destroyed
		Sized,               // client size or placement changed (see SizeKind)
		FocusLost,
		FocusGained,
		KeyDown,             // vk, system
		KeyUp,               // vk, system
		Char,                // unit: one UTF-16 code unit
		ButtonDown,          // vk: 1 left, 2 right, 4 middle, 5 and 6 the side buttons
		ButtonUp,
		Wheel,               // delta: +1 toward the user, -1 away, per notch
		WheelH,              // delta: -1 left, +1 right, per notch
		FilesDropped,        // paths, x/y client point
		DevicesChanged,
		DisplayChanged,
		CursorRefresh,
		ImeCompositionStart,
	};

	enum class SizeKind : int32_t { Restored, Minimized, Maximized };

	struct Message
	{
		MessageKind kind = MessageKind::None;
		int32_t vk = 0;
		bool system = false;
		char16_t unit = 0;
		int32_t delta = 0;
		SizeKind sizeKind = SizeKind::Restored;
		int32_t width = 0;
		int32_t height = 0;
		int32_t x = 0;
		int32_t y = 0;
		std::vector<String> paths;
	};
}
