// The input-layout service's interface. Started by the graphics service on the window thread with the GPU device;
// the graphics service forwards layout binds to it (application thread).
#pragma once

#include <cstdint>

namespace kvo
{
	namespace gpu { class GpuDevice; }

	class IKelvoInputLayout
	{
	public:
		virtual ~IKelvoInputLayout() = default;
		virtual bool init(gpu::GpuDevice* device) = 0;
		// Binds the layout with this ID (0: none).
		virtual void bind(uint32_t layout) = 0;
	};
}
