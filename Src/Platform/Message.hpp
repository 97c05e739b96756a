// What the desktop hands to the engine's window procedure: one record per window-system event, already
// translated into the engine's terms (virtual-key codes, wheel notches, client points).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>
#include "Base/Geometry.hpp"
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
		Size2 size;          // Sized: the client size when the desktop knows it, else 0 x 0
		Point2 point;        // FilesDropped: the client point
		std::vector<String> paths;

		// The one way both desktops build their messages.
		static Message Of(MessageKind kind)
		{
			Message m;
			m.kind = kind;
			return m;
		}
		static Message Key(const bool down, const int32_t vk, const bool system)
		{
			Message m = Of(down ? MessageKind::KeyDown : MessageKind::KeyUp);
			m.vk = vk;
			m.system = system;
			return m;
		}
		static Message Button(const bool down, const int32_t vk)
		{
			Message m = Of(down ? MessageKind::ButtonDown : MessageKind::ButtonUp);
			m.vk = vk;
			return m;
		}
		static Message Char(const char16_t unit)
		{
			Message m = Of(MessageKind::Char);
			m.unit = unit;
			return m;
		}
		// One notch of the vertical (Wheel) or horizontal (WheelH) wheel: delta +1 or -1.
		static Message Notch(const MessageKind wheel, const int32_t delta)
		{
			Message m = Of(wheel);
			m.delta = delta;
			return m;
		}
		static Message Sized(const SizeKind sizeKind, const Size2& size = {})
		{
			Message m = Of(MessageKind::Sized);
			m.sizeKind = sizeKind;
			m.size = size;
			return m;
		}
		static Message Drop(std::vector<String> paths, const Point2& point)
		{
			Message m = Of(MessageKind::FilesDropped);
			m.paths = std::move(paths);
			m.point = point;
			return m;
		}
	};
}
