// The mesh service.
#include "MeshD3D11.hpp"
#include <algorithm>
#include <limits>
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	OrientedBox BoundingBoxOf(const std::vector<MeshVertex>& vertices)
	{
		OrientedBox box;
		// Without this the infinities below would survive the loop and give a NaN centre.
		if (vertices.empty()) return box;
		double lo[3], hi[3];
		std::fill_n(lo, 3, std::numeric_limits<double>::infinity());
		std::fill_n(hi, 3, -std::numeric_limits<double>::infinity());
		for (const MeshVertex& v : vertices)
		{
			const double p[3] = { v.position.x, v.position.y, v.position.z };
			for (int i = 0; i < 3; ++i)
			{
				// The running bound comes first on purpose: a NaN coordinate compares false, so
				// std::min and std::max keep the bound and skip it.
				lo[i] = std::min(lo[i], p[i]);
				hi[i] = std::max(hi[i], p[i]);
			}
		}
		for (int i = 0; i < 3; ++i)
		{
			// Positions from -1 to 5 on an axis give centre 2 and size 6.
			box.center[i] = (lo[i] + hi[i]) / 2;
			box.size[i] = hi[i] - lo[i];
		}
		return box;
	}

	CMeshD3D11::~CMeshD3D11()
	{
		// Members are destroyed in reverse order, so the handle registration would go before the
		// manager. Clearing here drops the meshes while both still stand.
		m_manager.clear();
	}

	bool CMeshD3D11::init(gpu::GpuDevice* device)
	{
		// Borrowed, not owned. Until it is set, create refuses all data and bind does nothing.
		m_device = device;
		const MeshData box = MeshData::Box({ 3, 3, 3 });
		const uint32_t vertexBytes = uint32_t(box.vertices.size() * sizeof(MeshVertex));
		const uint32_t indexBytes = uint32_t(box.indices.size() * sizeof(uint32_t));
		auto data = std::make_shared<MeshData11>();
		data->vertexBuffer = gpu::GpuBuffer::CreateImmutable(gpu::BufferKind::Vertex, vertexBytes, box.vertices.data());
		data->indexBuffer = gpu::GpuBuffer::CreateImmutable(gpu::BufferKind::Index, indexBytes, box.indices.data());
		if (!data->vertexBuffer || !data->indexBuffer)
		{
			Log::Write(LogLevel::Fail, u"CMeshD3D11: Null Mesh の作成に失敗しました。");
			return false;
		}
		data->boundingBox = BoundingBoxOf(box.vertices);
		data->vertexCount = int32_t(box.vertices.size());
		data->indexCount = int32_t(box.indices.size());
		data->valid = true;
		// Stored under ID 0, the value create returns on refusal, so a refused mesh still has this
		// box behind it.
		m_manager.addNull(std::move(data));
		return true;
	}

	uint32_t CMeshD3D11::create(const MeshData& source, const bool dynamic)
	{
		if (source.vertices.empty() || source.indices.empty())
		{
			Log::Write(LogLevel::Fail, u"CMeshD3D11: 空の MeshData から Mesh を作成することはできません。");
			return 0;
		}
		// Multiplied in 64 bits so that the size test below sees the true value: 2^30 indices take
		// 2^32 bytes, which 32 bits would wrap to 0.
		const uint64_t vertexBytes = uint64_t(source.vertices.size()) * sizeof(MeshVertex);
		const uint64_t indexBytes = uint64_t(source.indices.size()) * sizeof(uint32_t);
		// max_element must not be dereferenced for an empty list; the check above rules that out.
		// With 24 vertices a largest index of 23 passes and 24 is refused.
		const uint32_t largest = *std::max_element(source.indices.begin(), source.indices.end());
		// Sizes beyond 32-bit byte counts and indices past the vertices are refused before any GL call.
		const bool fits = vertexBytes <= std::numeric_limits<uint32_t>::max() && indexBytes <= std::numeric_limits<uint32_t>::max() &&
			largest < source.vertices.size();
		auto data = std::make_shared<MeshData11>();
		// A mesh may be made before the application thread's first frame has taken the context over.
		if (fits && m_device && gpu::GpuDevice::PrepareThread())
		{
			// Both buffers get the same kind of storage; only the one from Create may be written
			// again by the fill methods.
			const auto make = [&](gpu::BufferKind kind, uint64_t bytes, const void* initial) {
				return dynamic ? gpu::GpuBuffer::Create(kind, uint32_t(bytes), initial)
							   : gpu::GpuBuffer::CreateImmutable(kind, uint32_t(bytes), initial);
			};
			data->vertexBuffer = make(gpu::BufferKind::Vertex, vertexBytes, source.vertices.data());
			data->indexBuffer = make(gpu::BufferKind::Index, indexBytes, source.indices.data());
		}
		// Data that does not fit, a missing device, an unprepared thread and a failed buffer all
		// end here, because the pointers are then still null. If just one buffer was made, it is
		// freed along with data.
		if (!data->vertexBuffer || !data->indexBuffer)
		{
			Log::Write(LogLevel::Fail, u"CMeshD3D11: Mesh の作成に失敗しました。");
			return 0;
		}
		data->boundingBox = BoundingBoxOf(source.vertices);
		// The byte limits passed above keep both counts within int32_t: at most 2^30 - 1 indices.
		data->vertexCount = int32_t(vertexBytes / sizeof(MeshVertex));
		data->indexCount = int32_t(indexBytes / sizeof(uint32_t));
		data->valid = true;
		data->dynamic = dynamic;
		return m_manager.add(std::move(data));
	}

	void CMeshD3D11::release(const uint32_t id)
	{
		// Also reached through releaseHandle, the way the handle system gives an ID back.
		m_manager.erase(id);
	}

	int32_t CMeshD3D11::vertexCount(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data ? data->vertexCount : 0;
	}

	int32_t CMeshD3D11::indexCount(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data ? data->indexCount : 0;
	}

	OrientedBox CMeshD3D11::boundingBox(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		return data ? data->boundingBox : OrientedBox{};
	}

	bool CMeshD3D11::fillIndices(const uint32_t id, const std::vector<uint32_t>& indices, bool)
	{
		// ID 0 is turned away first, because the null mesh is shared by all refused meshes and
		// must keep its box. PrepareThread comes last, before the GL write that needs the context.
		if (id == 0 || !m_manager.contains(id) || !gpu::GpuDevice::PrepareThread()) return false;
		const auto data = m_manager.get(id);
		// The stored count is never 0 for a created mesh, so an equal size also means a non-empty
		// list for max_element below.
		if (!data->dynamic || indices.size() != size_t(data->indexCount)) return false;
		// An index past the vertices would let the GPU read whatever lies beyond them.
		if (*std::max_element(indices.begin(), indices.end()) >= uint32_t(data->vertexCount)) return false;
		return data->indexBuffer->write(0, indices.data(), uint32_t(indices.size() * sizeof(uint32_t)), gpu::WriteMode::Discard);
	}

	bool CMeshD3D11::fillVertices(const uint32_t id, const std::vector<MeshVertex>& vertices, bool)
	{
		if (id == 0 || !m_manager.contains(id) || !gpu::GpuDevice::PrepareThread()) return false;
		const auto data = m_manager.get(id);
		// Keeping the vertex count fixed also keeps the indices already in the index buffer valid.
		if (!data->dynamic || vertices.size() != size_t(data->vertexCount)) return false;
		const bool ok = data->vertexBuffer->write(0, vertices.data(), uint32_t(vertices.size() * sizeof(MeshVertex)), gpu::WriteMode::Discard);
		// Updated only after a successful write, so a refused or failed fill leaves the old box.
		if (ok) data->boundingBox = BoundingBoxOf(vertices);
		return ok;
	}

	void CMeshD3D11::bind(const uint32_t id)
	{
		if (!m_device) return;
		const auto data = m_manager.get(id);
		// An unknown ID leaves the buffers bound before in place, so a draw after it would use
		// those.
		if (!data) return;
		m_device->setVertexBuffer(0, data->vertexBuffer.get(), sizeof(MeshVertex), 0);
		m_device->setIndexBuffer(data->indexBuffer.get(), true);
	}

	uint64_t CMeshD3D11::contentStamp(const uint32_t id) const
	{
		const auto data = m_manager.get(id);
		// 0 stands for no content to compare.
		if (!data || !data->vertexBuffer || !data->indexBuffer) return 0;
		// One counter serves every buffer, so the later of the two stamps moves whenever either buffer is written.
		return std::max(data->vertexBuffer->contentStamp(), data->indexBuffer->contentStamp());
	}

	ServicePtr<IKelvoMesh> KelvoEngine::CreateMesh()
	{
		// The engine gets the service as IKelvoMesh; create gives ID 0 until init has stored a
		// device.
		return MakeService<CMeshD3D11>{};
	}
}
