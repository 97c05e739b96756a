// The graphics service's interface: the device and swap chain on the main window, frame composition and
// presentation, and the full-screen resolutions. Started on the window thread; the frame calls come from the
// application thread.
#pragma once

#include <cstdint>
#include <vector>
#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	struct WindowState;

	struct Resolution
	{
		int32_t width = 0;
		int32_t height = 0;
	};

	class IKelvoGraphics
	{
	public:
		virtual ~IKelvoGraphics() = default;
		virtual bool init(NativeWindowHandle window, const WindowState* state, bool windowed) = 0;
		// The back buffer follows a new client size.
		virtual bool resizeBuffers(int32_t width, int32_t height) = 0;
		// The full-screen resolutions of the output.
		virtual std::vector<Resolution> getFullscreenResolutions() = 0;
		// Switches the output between windowed and full screen at a resolution the list holds.
		virtual bool changeScreenMode(bool fullscreen, int32_t width, int32_t height) = 0;
		// Composes the queued 3D scene and 2D batch into the back buffer.
		virtual bool renderFrame() = 0;
		// Shows the frame, waiting for one vertical blank.
		virtual bool present() = 0;
		// Clears the render targets for the next frame.
		virtual void clear() = 0;
	};
}
