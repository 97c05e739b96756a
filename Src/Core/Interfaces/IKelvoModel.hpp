// The model service's interface: meshes loaded from OBJ files (with their material files) into an ID-keyed manager
// ("Model"); ID 0 is the null model, one null mesh. Application thread.
#pragma once

#include <cstdint>
#include <memory>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoMesh.hpp"
#include "Image/Color.hpp"

namespace kvo
{
	// One part of a model: a mesh with its material's diffuse colour and texture file (empty for none).
	struct ModelPart
	{
		MeshHandle mesh;
		ColorF diffuse{ 1, 1, 1, 1 };
		String diffuseTexture;
	};

	class IKelvoModel
	{
	public:
		virtual ~IKelvoModel() = default;
		// Makes the null model.
		virtual bool init() = 0;
		// ID 0 (logged) for an empty path or a file that gives no model.
		virtual uint32_t create(const String& path) = 0;
		virtual void release(uint32_t id) = 0;
		virtual int32_t partCount(uint32_t id) const = 0;
		// The part i of a model; the null mesh for an index out of range.
		virtual ModelPart part(uint32_t id, int32_t index) const = 0;
	};
}
