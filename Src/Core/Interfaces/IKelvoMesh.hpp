// The mesh service's interface and the mesh types it takes: MeshVertex (the 32-byte GPU vertex), MeshData (vertices
// and 32-bit indices in main memory, three per triangle, left-handed, clockwise triangles front-facing) with its
// generators, and the oriented bounding box it hands out. Meshes live in an ID-keyed manager ("Mesh"); ID 0 is the
// null mesh, a box of size 3. Started by the graphics service on the window thread with the GPU device; every
// other operation on the application thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "Base/KelvoHandle.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"

namespace kvo
{
	namespace gpu { class GpuDevice; }

	struct Float3
	{
		float x = 0, y = 0, z = 0;
	};

	// Also the GPU vertex layout: "POSITION" at 0, "NORMAL" at 12, "TEXCOORD" at 24.
	struct MeshVertex
	{
		Float3 position;
		Float3 normal;
		Float2 texcoord;
	};
	static_assert(sizeof(MeshVertex) == 32, "MeshVertex is the 32-byte GPU vertex");

	struct MeshData
	{
		std::vector<MeshVertex> vertices;
		std::vector<uint32_t> indices;

		// 24 vertices (four per face, faces -Z, +X, +Z, +Y, -X, -Y) and 36 indices; `inward` negates every position
		// and texture coordinate (the box seen from inside; normals stay).
		static MeshData Box(const Float3& size, bool inward = false);
		// A rectangle of the given size and texture-coordinate rectangle (left, top, right, bottom) in one of three
		// orientations: 0 horizontal (normal +Y), 1 vertical (normal -Z), 2 vertical (normal +X).
		static MeshData Plane(const Float2& size, const float uv[4], int32_t orientation);
		static MeshData Plane(const Float2& size, int32_t orientation = 0);
		// Quality is the number of segments around, clamped to 4..1000.
		static MeshData Disc(double radius, int32_t quality, int32_t orientation = 0);
		static MeshData Sphere(double radius, int32_t quality);
		static MeshData Cylinder(double radius, double height, int32_t quality);
		static MeshData Cone(double radius, double height, int32_t quality);
	};

	// An oriented box: orientation quaternion (x, y, z, w), centre and size.
	struct OrientedBox
	{
		float orientation[4] = { 0, 0, 0, 1 };
		double center[3] = { 0, 0, 0 };
		double size[3] = { 0, 0, 0 };
	};

	struct MeshTag;
	using MeshHandle = std::shared_ptr<const KelvoHandle<MeshTag>>;

	class IKelvoMesh
	{
	public:
		virtual ~IKelvoMesh() = default;
		// Window thread, by the graphics service: makes the null mesh (ID 0).
		virtual bool init(gpu::GpuDevice* device) = 0;
		// ID 0 (logged) for empty vertices or indices, indices past the vertices, or buffers that cannot be made.
		virtual uint32_t create(const MeshData& data, bool dynamic) = 0;
		virtual void release(uint32_t id) = 0;
		virtual int32_t vertexCount(uint32_t id) const = 0;
		virtual int32_t indexCount(uint32_t id) const = 0;
		virtual OrientedBox boundingBox(uint32_t id) const = 0;
		// Whole refills of a dynamic mesh with exactly as many elements as it was made with; false otherwise (the
		// buffer unchanged). `wait` = false never fails here: the GPU layer has no busy state to refuse on.
		virtual bool fillIndices(uint32_t id, const std::vector<uint32_t>& indices, bool wait) = 0;
		virtual bool fillVertices(uint32_t id, const std::vector<MeshVertex>& vertices, bool wait) = 0;
		// Vertex buffer in input slot 0 (stride 32, offset 0) and the 32-bit index buffer, on the device.
		virtual void bind(uint32_t id) = 0;
		// A number that changes whenever the mesh's buffers are made or refilled (0 for an unknown ID); equal
		// readings mean the same vertices and indices.
		virtual uint64_t contentStamp(uint32_t id) const = 0;
	};
}
