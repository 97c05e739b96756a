// A GL 4.5 core context without any surface, on an EGL device (EGL_EXT_platform_device) or, when the device list
// is empty, on Mesa's surfaceless platform. All drawing goes to framebuffers of our own; there is no window.
// The device list is read once per process. Reading a device's description needs a context on it; that context
// is kept and becomes the one handed out for the device, so a start on one device makes one context. A context
// that is given up goes back to its device for the next user, so a process makes one context per device however
// often it starts and stops (tests).
// Threads: any, but one at a time (the tests' and the headless engine's window thread create it); PrepareDevices
// reads the list on a thread of its own, which Devices() and Create() wait for.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include "GpuContext.hpp"

namespace kvo::gpu
{
	class EglHeadlessContext : public GpuContextProvider
	{
	public:
		// The EGL devices in the driver's order, each with its GL_RENDERER. Empty without EGL device support.
		static const std::vector<GpuAdapterInfo>& Devices();
		// Starts reading the device list on a thread of its own (loading the driver takes about 100 ms), so that
		// Devices() and Create() find it ready. The driver's environment (LIBGL_ALWAYS_SOFTWARE) must be settled.
		static void PrepareDevices();
		// Waits for PrepareDevices' thread. Its starter calls it before it goes: a process that ends while the
		// driver loads would pull the driver's statics away under that thread.
		static void FinishPreparing();
		// A context on device `index` of Devices() (the first when -1); On
		// failure nullptr and the reason in `error`.
		static std::unique_ptr<EglHeadlessContext> Create(int index, std::string* error);

		~EglHeadlessContext() override;
		bool makeCurrent() override;
		void release() override;
		bool hasWindow() const override { return false; }
		bool swap() override { return true; }
		GpuSize drawableSize() const override { return {}; }
		bool setSwapInterval(int) override { return false; }
		bool deviceIsSoftware() const override { return m_software; }

	private:
		EglHeadlessContext() = default;
		void* m_display = nullptr;
		void* m_context = nullptr;
		bool m_software = false;
		int m_entry = -1;   // the device list entry, -1 on the surfaceless platform
	};
}
