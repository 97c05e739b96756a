// The main window's native handle as services receive it at start-up: the window host's identifier, non-zero while
// the window exists and opaque to the engine.
#pragma once

#include <cstdint>

namespace kvo
{
	using NativeWindowHandle = uintptr_t;
}
