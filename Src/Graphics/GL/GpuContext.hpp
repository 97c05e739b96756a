// Where a GL 4.5 core context comes from: an SDL2 window (GLX on X11) for users, EGL surfaceless for the headless
// desktop and every GL test. A provider is made on one thread, released there, and made current on the thread that
// draws; every call but makeCurrent runs on the thread the context is current on.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include "GpuTypes.hpp"

namespace kvo::gpu
{
	// One rendering device as the EGL device list shows it.
	struct GpuAdapterInfo
	{
		std::string description;   // GL_RENDERER of a context on the device
		bool software = false;     // EGL_MESA_device_software
	};

	class GpuContextProvider
	{
	public:
		virtual ~GpuContextProvider() = default;
		// Makes the context current on the calling thread; false when that failed.
		virtual bool makeCurrent() = 0;
		// Leaves no context current on the calling thread.
		virtual void release() = 0;
		// True when there is a window to present into.
		virtual bool hasWindow() const = 0;
		// Shows the window's back buffer; false when the window is gone. Nothing without a window.
		virtual bool swap() = 0;
		// The window's drawable size; 0 x 0 without a window.
		virtual GpuSize drawableSize() const = 0;
		// Asks for the swap interval; false when the driver refused it (always false without a window).
		virtual bool setSwapInterval(int interval) = 0;
		// A window that is hidden or minimised shows nothing, so presenting only waits.
		virtual bool occluded() const { return false; }
		// The device the context was made on says it is a software renderer (EGL only; false when unknown).
		virtual bool deviceIsSoftware() const { return false; }
	};

	// Names a software rasteriser (Mesa's llvmpipe or softpipe).
	bool IsSoftwareRenderer(const std::string& renderer);
	// Asks the GL driver to load its software rasteriser: only effective before the driver is first loaded.
	void ForceSoftwareDriver();
}
