// The primitive service's interface. Started by the graphics service on the window thread with the GPU device (the device and
// its immediate context in one); nothing else to call yet.
#pragma once

namespace kvo
{
	namespace gpu { class GpuDevice; }

	class IKelvoPrimitive
	{
	public:
		virtual ~IKelvoPrimitive() = default;
		virtual bool init(gpu::GpuDevice* device) = 0;
	};
}
