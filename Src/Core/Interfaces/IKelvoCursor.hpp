// The cursor service's interface: started with the main window's handle, drawn by the frame loop, told by the
// window procedure when the pointer enters the client area.
#pragma once

#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class IKelvoCursor
	{
	public:
		virtual ~IKelvoCursor() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Draws the cursor when the engine draws one itself.
		virtual void draw() = 0;
		// Window procedure: the pointer entered the client area; the engine's cursor applies again.
		virtual void onSetCursor() = 0;
	};
}
