// The GL 4.5 core context of an SDL2 window (GLX on X11). The window backend asks for a core 4.5, double-buffered
// GL window before creating it (SDL loads the GL driver then); this wraps SDL_GL_CreateContext for that window.
// Threads: created on the window thread, released there, made current on the application thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include "GpuContext.hpp"

namespace kvo::gpu
{
	class SdlWindowContext : public GpuContextProvider
	{
	public:
		// A context for the SDL window with this id; nullptr with the reason in `error`.
		static std::unique_ptr<SdlWindowContext> Create(uint32_t windowId, std::string* error);

		~SdlWindowContext() override;
		bool makeCurrent() override;
		void release() override;
		bool hasWindow() const override { return true; }
		bool swap() override;
		GpuSize drawableSize() const override;
		bool setSwapInterval(int interval) override;
		bool occluded() const override;

	private:
		SdlWindowContext() = default;
		uint32_t m_windowId = 0;
		void* m_context = nullptr;
	};
}
