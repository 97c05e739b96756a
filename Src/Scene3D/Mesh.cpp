// The application's mesh objects over the mesh service, and their draws through the 3D scene.
#include "Mesh.hpp"
#include "Core/Interfaces/IKelvoGraphics.hpp"
#include "Core/Interfaces/IKelvoProfiler.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		// Both services are looked up at each call and tested for null by the callers: without
		// them queries give zeros or defaults, and draws do nothing.
		IKelvoMesh* Service() { return KelvoEngine::GetMesh(); }
		IKelvoScene* Scene() { return KelvoEngine::GetScene(); }

		// The one place a static mesh's creation is reported to the profiler's resource churn guard; dynamic
		// meshes are made to be kept and refilled, and are not counted.
		void CountStaticMeshCreation()
		{
			if (IKelvoProfiler* profiler = KelvoEngine::GetProfiler()) profiler->countCreation();
		}

		// Passed by the draws that take no texture.
		const TextureHandle kNoTexture;
	}

	// A real handle with ID 0 rather than a null one, because id() dereferences m_handle without a
	// test.
	Mesh::Mesh() : m_handle(Handle::Make(0)) {}

	// A null handle is swapped for one with ID 0, which keeps m_handle non-null here too.
	Mesh::Mesh(MeshHandle handle) : m_handle(handle ? std::move(handle) : Handle::Make(0)) {}

	// Without a service the result is ID 0, the same as when the service refuses the data.
	Mesh::Mesh(const MeshData& data)
		: m_handle(Handle::Make(Service() ? Service()->create(data, false) : 0))
	{
		CountStaticMeshCreation();
	}

	// The empty Dynamic tag only picks this overload; being protected, it leaves DynamicMesh as
	// the way to a refillable mesh.
	Mesh::Mesh(const MeshData& data, Dynamic)
		: m_handle(Handle::Make(Service() ? Service()->create(data, true) : 0))
	{
	}

	int32_t Mesh::vertexCount() const { return Service() ? Service()->vertexCount(id()) : 0; }
	int32_t Mesh::indexCount() const { return Service() ? Service()->indexCount(id()) : 0; }
	OrientedBox Mesh::boundingBox() const { return Service() ? Service()->boundingBox(id()) : OrientedBox{}; }

	void Mesh::draw(const Float4x4& world, const ColorF& color) const
	{
		// The largest uint32_t as count stands for all indices from start on.
		drawSubset(0, ~0u, world, color);
	}

	void Mesh::draw(const Texture& texture, const Float4x4& world, const ColorF& color) const
	{
		drawSubset(0, ~0u, texture, world, color);
	}

	void Mesh::drawSubset(const uint32_t start, const uint32_t count, const Float4x4& world, const ColorF& color) const
	{
		if (IKelvoScene* scene = Scene()) scene->drawSubset(m_handle, start, count, kNoTexture, world, color);
	}

	void Mesh::drawSubset(const uint32_t start, const uint32_t count, const Texture& texture, const Float4x4& world, const ColorF& color) const
	{
		if (IKelvoScene* scene = Scene()) scene->drawSubset(m_handle, start, count, texture.handle(), world, color);
	}

	void Mesh::drawForward(const Float4x4& world, const ColorF& color) const
	{
		// Goes to the scene directly, since drawForwardSubset exists only with a texture.
		if (IKelvoScene* scene = Scene()) scene->drawForward(m_handle, 0, ~0u, kNoTexture, world, color);
	}

	void Mesh::drawForward(const Texture& texture, const Float4x4& world, const ColorF& color) const
	{
		drawForwardSubset(0, ~0u, texture, world, color);
	}

	void Mesh::drawForwardSubset(const uint32_t start, const uint32_t count, const Texture& texture, const Float4x4& world, const ColorF& color) const
	{
		if (IKelvoScene* scene = Scene()) scene->drawForward(m_handle, start, count, texture.handle(), world, color);
	}

	void Mesh::drawParticles(const std::vector<Particle>& particles, const Texture& texture) const
	{
		// The whole list goes over in one call, so the scene sees all particles of a draw
		// together.
		if (IKelvoScene* scene = Scene()) scene->drawParticles(m_handle, particles, texture.handle());
	}

	DynamicMesh::DynamicMesh(const MeshData& data) : Mesh(data, Dynamic{}) {}

	bool DynamicMesh::fillVertices(const std::vector<MeshVertex>& vertices, const bool wait)
	{
		// A DynamicMesh made without data has ID 0, which the service refuses, so a fill on it
		// gives false. The service here ignores wait.
		return Service() && Service()->fillVertices(id(), vertices, wait);
	}

	bool DynamicMesh::fillIndices(const std::vector<uint32_t>& indices, const bool wait)
	{
		// Besides a wrong count, the service refuses a list holding an index at or past the vertex
		// count; the old indices then stay.
		return Service() && Service()->fillIndices(id(), indices, wait);
	}

	namespace Graphics3D
	{
		void SetCamera(const Camera& camera)
		{
			IKelvoScene* scene = Scene();
			const IKelvoGraphics* graphics = KelvoEngine::GetGraphics();
			// Both are needed: without a render size no camera is set, and the scene keeps the one
			// it had.
			if (!scene || !graphics) return;
			// Read at the call, so the camera is set for the render size of that moment.
			const Resolution size = graphics->getRenderSize();
			scene->setCamera(camera, size.width, size.height);
		}

		CameraRecord GetCamera() { return Scene() ? Scene()->getCamera() : CameraRecord{}; }
		void SetAmbientLight(const ColorF& color) { if (Scene()) Scene()->setAmbientLight(color); }
		// The index is passed on unchecked; its range is the scene's concern.
		void SetLight(const int32_t index, const Light& light) { if (Scene()) Scene()->setLight(index, light); }
		void SetFog(const FogParameters& fog) { if (Scene()) Scene()->setFog(fog); }
		void SetAntiAliasing(const int32_t mode) { if (Scene()) Scene()->setAntiAliasing(mode); }
	}
}
