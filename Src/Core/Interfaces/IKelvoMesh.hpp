// The mesh service's interface. Started by the graphics service on the window thread with the GPU device (the device and
// its immediate context in one); nothing else to call yet.
#pragma once

namespace kvo
{
	namespace gpu { class GpuDevice; }

	class IKelvoMesh
	{
	public:
		virtual ~IKelvoMesh() = default;
		virtual bool init(gpu::GpuDevice* device) = 0;
	};
}
