// The 2D sprite batcher's interface, and the 2D render state words the frame loop saves around the GUI.
// Application thread.
#pragma once

#include <cstdint>

namespace kvo
{
	// The 2D state the frame loop saves and restores around engine-drawn overlays; the defaults are the 2D default
	// state (identity transform, parameters (1, 1, 0, 0), blend preset 0, rasterizer preset 2, depth-stencil
	// preset 0, sampler preset 1 on both slots, stencil reference 0).
	struct Graphics2DState
	{
		// 3 x 2 matrix m11, m12, m21, m22, m31, m32: x' = x m11 + y m21 + m31, y' = x m12 + y m22 + m32.
		float transform[6] = { 1, 0, 0, 1, 0, 0 };
		float shaderParams[4] = { 1, 1, 0, 0 };
		uint32_t blend = 0x22082629;
		uint64_t rasterizer = 7;
		uint64_t depthStencil = 0x1181180000070000ull;
		uint64_t sampler[2] = { 0x10150111, 0x10150111 };
		uint8_t stencilReference = 0;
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
