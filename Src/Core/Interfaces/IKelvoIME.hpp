// The input-method service's interface; started with the main window's handle on the window thread.
#pragma once

#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class IKelvoIME { public: virtual ~IKelvoIME() = default; virtual bool init(NativeWindowHandle window) = 0; };
}
