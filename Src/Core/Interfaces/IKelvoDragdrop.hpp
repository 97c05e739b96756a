// The drag-and-drop service's interface: files dropped on the main window, handed over by the window procedure on
// the window thread and taken by the application thread.
#pragma once

#include <cstdint>
#include <vector>
#include "Base/String.hpp"
#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class IKelvoDragdrop
	{
	public:
		virtual ~IKelvoDragdrop() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Window procedure: files dropped on the window at a client point.
		virtual void onDrop(const std::vector<String>& paths, int32_t x, int32_t y) = 0;
	};
}
