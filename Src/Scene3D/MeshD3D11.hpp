// CMeshD3D11: the mesh service on the GPU layer. Each mesh is a vertex buffer and a 32-bit index buffer: immutable
// storage for a static mesh, storage refilled whole (the old contents invalidated) for a dynamic one. A MeshData
// with no vertices or no indices, or with an index past its vertices (GL gives no promise for such reads), is
// refused with its line and gives ID 0, the null mesh (a box of size 3).
// Threads: init on the window thread during graphics start-up; everything else on the application thread.
#pragma once

#include <memory>
#include "Base/HandleManager.hpp"
#include "Core/Interfaces/IKelvoMesh.hpp"
#include "Graphics/GL/GpuDevice.hpp"

namespace kvo
{
	// The axis-aligned box of the positions as an oriented box (identity orientation); all zero without vertices.
	OrientedBox BoundingBoxOf(const std::vector<MeshVertex>& vertices);

	class CMeshD3D11 : public IKelvoMesh, private IHandleOwner
	{
	public:
		CMeshD3D11() = default;
		~CMeshD3D11() override;

		bool init(gpu::GpuDevice* device) override;
		uint32_t create(const MeshData& data, bool dynamic) override;
		void release(uint32_t id) override;
		int32_t vertexCount(uint32_t id) const override;
		int32_t indexCount(uint32_t id) const override;
		OrientedBox boundingBox(uint32_t id) const override;
		bool fillIndices(uint32_t id, const std::vector<uint32_t>& indices, bool wait) override;
		bool fillVertices(uint32_t id, const std::vector<MeshVertex>& vertices, bool wait) override;
		void bind(uint32_t id) override;
		uint64_t contentStamp(uint32_t id) const override;

		// Entries in the manager, the null mesh included.
		size_t count() const { return m_manager.size(); }

		struct MeshData11
		{
			OrientedBox boundingBox;
			std::unique_ptr<gpu::GpuBuffer> vertexBuffer;
			std::unique_ptr<gpu::GpuBuffer> indexBuffer;
			int32_t vertexCount = 0;
			int32_t indexCount = 0;
			bool valid = false;
			bool dynamic = false;
		};

	private:
		void releaseHandle(uint32_t id) override { release(id); }

		gpu::GpuDevice* m_device = nullptr;
		HandleManager<MeshData11> m_manager{ u"Mesh" };
		HandleOwnerRegistration<MeshTag> m_registration{ this };
	};
}
