// The clipboard service's interface; started with the main window's handle on the window thread.
#pragma once

#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class IKelvoClipboard { public: virtual ~IKelvoClipboard() = default; virtual bool init(NativeWindowHandle window) = 0; };
}
