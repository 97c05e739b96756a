// The full-screen triangle service's interface: the full-screen passes of frame composition. Started by the graphics
// service on the window thread; drawn from the application thread.
#pragma once

#include <cstdint>

namespace kvo
{
	namespace gpu { class GpuDevice; }

	class IKelvoFullScreenTriangle
	{
	public:
		virtual ~IKelvoFullScreenTriangle() = default;
		// Receives the device context the passes draw with (nullptr: forget it).
		virtual bool init(gpu::GpuDevice* context) = 0;
		// One pass of kind 0..5 into the bound target (see CFullScreenTriangle).
		virtual void draw(int32_t kind) = 0;
	};
}
