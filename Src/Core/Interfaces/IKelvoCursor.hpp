// The cursor service's interface: which system cursor shows over the client area, or none while the engine draws a
// picture of its own at the pointer. Started last of all services with the main window's handle.
#pragma once

#include <atomic>
#include <cstdint>
#include "Base/Geometry.hpp"
#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	namespace CursorKind
	{
		inline constexpr int32_t Arrow = 0, Hand = 1, Custom = 2;
	}

	// kind: 0 arrow, 1 hand, 2 custom (drawn by the engine), anything else no cursor at all. The custom picture's
	// region joins this record with the sprite batcher; hotSpot is the picture's point that sits on the pointer.
	struct CursorStyle
	{
		int32_t kind = CursorKind::Arrow;
		Point2 hotSpot;
	};

	class IKelvoCursor
	{
	public:
		virtual ~IKelvoCursor() = default;
		// Window thread: keeps the handle; the arrow shows.
		virtual bool init(NativeWindowHandle window) = 0;
		// Application thread: only while the window is focused.
		virtual void setPos(const Point2& client) = 0;
		virtual CursorStyle getStyle() const = 0;
		// Application thread: replaces the whole record; a new kind applies on the window thread.
		virtual void setStyle(const CursorStyle& style) = 0;
		// Window procedure: the pointer entered the client area (or the kind changed); the kind applies again.
		virtual void onSetCursor() = 0;
		// Application thread, in the frame step after the GUI: draws the custom kind.
		virtual void draw() = 0;
	};
}
