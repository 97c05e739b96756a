// The primitive service's interface: seven unit meshes made at start-up for the engine's own shape drawing
// (0 plane, 1 box, 2 sphere, 3 disc, 4 cylinder, 5 cone, 6 vertical plane). Started by the graphics service on the
// window thread with the GPU device, after the mesh service; `mesh` on the application thread.
#pragma once

#include "Core/Interfaces/IKelvoMesh.hpp"

namespace kvo
{
	class IKelvoPrimitive
	{
	public:
		virtual ~IKelvoPrimitive() = default;
		virtual bool init(gpu::GpuDevice* device) = 0;
		// The mesh of index 0..6; the null mesh for any other index.
		virtual MeshHandle mesh(int32_t index) const = 0;
	};
}
