// The drag-and-drop service's interface: files dropped on the main window, handed over by the window procedure on
// the window thread and taken by the application thread. Paths are full, with forward slashes.
#pragma once

#include <cstdint>
#include <vector>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class IKelvoDragdrop
	{
	public:
		virtual ~IKelvoDragdrop() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Application thread.
		virtual bool isAccepting() const = 0;
		// Switches the window's drops; false also empties the waiting list.
		virtual void setAccept(bool accept) = 0;
		virtual bool hasItems() const = 0;
		// Moves the waiting paths out.
		virtual std::vector<String> takeItems() = 0;
		// The client point of the last drop (kept after takeItems).
		virtual Point2 getPos() const = 0;
		// Moves the waiting paths out together with their drop point, in one step: a drop landing between
		// takeItems and getPos would pair one drop's files with the next one's point.
		virtual std::vector<String> takeDrop(Point2& pos) = 0;
		// Window procedure: files dropped at a client point; they replace a list not taken yet.
		virtual void onDrop(const std::vector<String>& paths, int32_t x, int32_t y) = 0;
	};
}
