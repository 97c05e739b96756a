// The 3D scene service's interface: what frame composition asks of it. Started by the graphics service on the window
// thread; the frame calls come from the application thread, each with its targets already bound.
#pragma once

#include <cstdint>

namespace kvo
{
	namespace gpu { class GpuDevice; }
	struct WindowState;

	class IKelvoScene
	{
	public:
		virtual ~IKelvoScene() = default;
		virtual bool init(gpu::GpuDevice* device, const WindowState* state) = 0;
		// Whether the deferred and the forward queues hold work this frame.
		virtual bool hasDeferredWork() const = 0;
		virtual bool hasForwardWork() const = 0;
		// The geometry pass into the albedo, depth and normal targets.
		virtual void drawDeferred() = 0;
		// Lighting into the light accumulation target: before and after the full-screen light pass.
		virtual void beginLighting() = 0;
		virtual void endLighting() = 0;
		// The forward pass into the scene colour target.
		virtual void drawForward() = 0;
		// The targets follow a new client size.
		virtual void resize(int32_t width, int32_t height) = 0;
	};
}
