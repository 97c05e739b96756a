// Meshes as the application holds them: kvo::Mesh (immutable GPU buffers) and kvo::DynamicMesh (buffers refilled
// whole) are value objects over a shared mesh handle (the last copy releases the mesh), drawn through the 3D scene:
// `draw` / `drawSubset` into the deferred renderer, `drawForward` / `drawForwardSubset` into the forward one. The
// functions of Graphics3D reach the scene's camera, lights, fog and anti-aliasing.
// Threads: the application thread.
#pragma once

#include "Core/Interfaces/IKelvoScene.hpp"
#include "Graphics/Texture.hpp"

namespace kvo
{
	class Mesh
	{
	public:
		using Handle = KelvoHandle<MeshTag>;

		// The null mesh (ID 0, a box of size 3).
		Mesh();
		// A static mesh; ID 0 (logged) when the data is refused.
		explicit Mesh(const MeshData& data);
		// Takes a handle the mesh service gave out.
		explicit Mesh(MeshHandle handle);

		uint32_t id() const { return m_handle->id(); }
		bool isEmpty() const { return id() == 0; }
		const MeshHandle& handle() const { return m_handle; }
		int32_t vertexCount() const;
		int32_t indexCount() const;
		OrientedBox boundingBox() const;

		// Deferred draws: all indices or `count` from `start`; without a texture the untextured shaders are used.
		void draw(const Float4x4& world = Float4x4::Identity(), const ColorF& color = ColorF(1, 1, 1, 1)) const;
		void draw(const Texture& texture, const Float4x4& world = Float4x4::Identity(), const ColorF& color = ColorF(1, 1, 1, 1)) const;
		void drawSubset(uint32_t start, uint32_t count, const Float4x4& world = Float4x4::Identity(), const ColorF& color = ColorF(1, 1, 1, 1)) const;
		void drawSubset(uint32_t start, uint32_t count, const Texture& texture, const Float4x4& world = Float4x4::Identity(),
			const ColorF& color = ColorF(1, 1, 1, 1)) const;
		// Forward draws (alpha kept, lit per vertex by the forward light).
		void drawForward(const Float4x4& world = Float4x4::Identity(), const ColorF& color = ColorF(1, 1, 1, 1)) const;
		void drawForward(const Texture& texture, const Float4x4& world = Float4x4::Identity(), const ColorF& color = ColorF(1, 1, 1, 1)) const;
		void drawForwardSubset(uint32_t start, uint32_t count, const Texture& texture, const Float4x4& world = Float4x4::Identity(),
			const ColorF& color = ColorF(1, 1, 1, 1)) const;
		// Particles: the whole mesh once per particle, textured and unlit, in the forward renderer.
		void drawParticles(const std::vector<Particle>& particles, const Texture& texture) const;

	protected:
		struct Dynamic {};
		Mesh(const MeshData& data, Dynamic);
		MeshHandle m_handle;
	};

	class DynamicMesh : public Mesh
	{
	public:
		DynamicMesh() = default;
		explicit DynamicMesh(const MeshData& data);

		// Whole refills with exactly as many elements as at creation; false otherwise (nothing changes).
		bool fillVertices(const std::vector<MeshVertex>& vertices, bool wait = true);
		bool fillIndices(const std::vector<uint32_t>& indices, bool wait = true);
	};

	namespace Graphics3D
	{
		// The camera for the graphics device's render size.
		void SetCamera(const Camera& camera);
		CameraRecord GetCamera();
		void SetAmbientLight(const ColorF& color);
		void SetLight(int32_t index, const Light& light);
		void SetFog(const FogParameters& fog);
		void SetAntiAliasing(int32_t mode);
	}
}
