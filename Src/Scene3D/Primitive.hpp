// CPrimitive: the seven unit meshes made at start-up for the engine's own shape drawing: 0 a unit plane
// (horizontal), 1 a unit box, 2 a sphere of radius 1 (quality 24), 3 a disc of radius 1, 4 a cylinder and 5 a cone
// of radius 1 and height 1 (quality 63 each), 6 a unit plane standing (normal -Z).
// Threads: init on the window thread during graphics start-up, after the mesh service; `mesh` on the application
// thread.
#pragma once

#include <array>
#include <memory>
#include <vector>
#include "Core/Interfaces/IKelvoModel.hpp"
#include "Core/Interfaces/IKelvoPrimitive.hpp"

namespace kvo
{
	class CPrimitive : public IKelvoPrimitive
	{
	public:
		bool init(gpu::GpuDevice* device) override;
		MeshHandle mesh(int32_t index) const override;

		// The data of primitive i (0..6), as the meshes are made from it.
		static MeshData Data(int32_t index);

	private:
		std::array<MeshHandle, 7> m_meshes;
	};

	// CModel: meshes from OBJ files through tinyobjloader, one part per shape with its material's diffuse colour and
	// texture name. OBJ is right-handed with counter-clockwise front faces: z is negated on the way in (positions
	// and normals) and each triangle's corners are reversed, which gives the engine's left-handed, clockwise form
	// of the same picture; v becomes 1 - v (row 0 of a texture is its top). Application thread.
	class CModel : public IKelvoModel
	{
	public:
		CModel();
		~CModel() override;
		bool init() override;
		uint32_t create(const String& path) override;
		void release(uint32_t id) override;
		int32_t partCount(uint32_t id) const override;
		ModelPart part(uint32_t id, int32_t index) const override;

		struct ModelData
		{
			std::vector<ModelPart> parts;
		};

	private:
		struct Detail;
		std::unique_ptr<Detail> m_detail;
	};
}
