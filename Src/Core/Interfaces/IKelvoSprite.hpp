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

	class IKelvoSprite
	{
	public:
		virtual ~IKelvoSprite() = default;
		virtual Graphics2DState get2DState() const = 0;
		virtual void set2DState(const Graphics2DState& state) = 0;
		virtual void setDefault2DState() = 0;
	};
}
