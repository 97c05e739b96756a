// The 2D sprite batcher's interface, and the 2D render state words the frame loop saves around the GUI.
// Application thread.
#pragma once

#include <cstdint>

namespace kvo
{
	// The 2D render state words the frame loop saves around the GUI (blend, rasterizer, depth-stencil, sampler).
	struct Graphics2DState
	{
		uint32_t blend = 0;
		uint32_t rasterizer = 0;
		uint32_t depthStencil = 0;
		uint32_t sampler = 0;
	};

	namespace gpu { class GpuDevice; }

	class IKelvoSprite
	{
	public:
		virtual ~IKelvoSprite() = default;
		// Window thread, by the graphics service.
		virtual bool init(gpu::GpuDevice* device) = 0;
		// True when no vertex is queued.
		virtual bool isEmpty() const = 0;
		// Draws the queued batch into the bound target and empties it.
		virtual void flush() = 0;
		virtual Graphics2DState get2DState() const = 0;
		virtual void set2DState(const Graphics2DState& state) = 0;
		virtual void setDefault2DState() = 0;
	};
}
