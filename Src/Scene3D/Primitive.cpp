// The primitive and model services.
#include "Primitive.hpp"
#include <cmath>
#include <filesystem>
#include <tiny_obj_loader.h>
#include "Base/FileSystem.hpp"
#include "Base/HandleManager.hpp"
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	// An index outside 0 to 6 gives an empty MeshData, not an error, so the loop in init has to
	// stay within the cases listed here.
	MeshData CPrimitive::Data(const int32_t index)
	{
		switch (index)
		{
		case 0: return MeshData::Plane({ 1, 1 }, 0);
		case 1: return MeshData::Box({ 1, 1, 1 });
		case 2: return MeshData::Sphere(1, 24);
		case 3: return MeshData::Disc(1, 63);
		case 4: return MeshData::Cylinder(1, 1, 63);
		case 5: return MeshData::Cone(1, 1, 63);
		case 6: return MeshData::Plane({ 1, 1 }, 1);
		default: return {};
		}
	}

	// Fills the slots in index order, so slot i holds the mesh built from Data(i). Without a mesh
	// service each slot gets a handle made for ID 0 and the result is still true; the device is
	// not used.
	bool CPrimitive::init(gpu::GpuDevice*)
	{
		IKelvoMesh* meshes = KelvoEngine::GetMesh();
		for (int32_t i = 0; i < 7; ++i)
		{
			m_meshes[size_t(i)] = KelvoHandle<MeshTag>::Make(meshes ? meshes->create(Data(i), false) : 0);
		}
		return true;
	}

	MeshHandle CPrimitive::mesh(const int32_t index) const
	{
		// The range test comes first because the array is indexed by the same value. A slot that
		// is still empty, as before init, is answered like a bad index, with a handle made for ID
		// 0.
		if (index < 0 || index > 6 || !m_meshes[size_t(index)]) return KelvoHandle<MeshTag>::Make(0);
		return m_meshes[size_t(index)];
	}

	ServicePtr<IKelvoPrimitive> KelvoEngine::CreatePrimitive()
	{
		return MakeService<CPrimitive>{};
	}

	// ---- models ----

	struct CModel::Detail
	{
		HandleManager<ModelData> manager{ u"Model" };
		bool started = false;
	};

	CModel::CModel() : m_detail(std::make_unique<Detail>()) {}
	// Defined here because the unique_ptr can only destroy Detail where that type is complete, and
	// the header merely declares it.
	CModel::~CModel() = default;

	bool CModel::init()
	{
		// create calls init every time, so a repeated call must return here; otherwise the null
		// model would be added again.
		if (m_detail->started) return true;
		auto null = std::make_shared<ModelData>();
		ModelPart part;
		part.mesh = KelvoHandle<MeshTag>::Make(0);
		// The null model has one part with mesh ID 0 instead of an empty part list.
		null->parts.push_back(part);
		m_detail->manager.addNull(std::move(null));
		m_detail->started = true;
		return true;
	}

	namespace
	{
		// One part from a shape: a vertex per face corner (OBJ indexes positions, normals and texture coordinates
		// separately), faces without normals get their face normal.
		MeshData ShapeData(const tinyobj::attrib_t& attrib, const tinyobj::shape_t& shape)
		{
			MeshData data;
			const auto& indices = shape.mesh.indices;
			// Cuts off an incomplete last triangle, so i + 2 stays inside the list: 10 indices are
			// treated as 9.
			const size_t corners = indices.size() - indices.size() % 3;
			for (size_t i = 0; i < corners; i += 3)
			{
				MeshVertex v[3];
				bool ok = true;
				// Mirrored in z, a counter-clockwise triangle still runs counter-clockwise on screen: its corners are
				// taken in the reverse order so that it runs clockwise, the engine's front.
				const size_t order[3] = { 0, 2, 1 };
				for (int k = 0; k < 3; ++k)
				{
					const tinyobj::index_t& ix = indices[i + order[k]];
					// The negative test has to precede the cast, which would turn -1 into a huge
					// size_t. With 9 floats, index 2 ends at element 8 and passes, while index 3
					// would end at 11 and is refused.
					if (ix.vertex_index < 0 || size_t(ix.vertex_index) * 3 + 2 >= attrib.vertices.size())
					{
						ok = false;
						break;
					}
					const float* p = &attrib.vertices[size_t(ix.vertex_index) * 3];
					v[k].position = { p[0], p[1], -p[2] };
					if (ix.normal_index >= 0 && size_t(ix.normal_index) * 3 + 2 < attrib.normals.size())
					{
						const float* n = &attrib.normals[size_t(ix.normal_index) * 3];
						v[k].normal = { n[0], n[1], -n[2] };
					}
					else
					{
						// A zero normal marks the corner as having none; the loop below the face
						// normal looks for exactly this value.
						v[k].normal = { 0, 0, 0 };
					}
					if (ix.texcoord_index >= 0 && size_t(ix.texcoord_index) * 2 + 1 < attrib.texcoords.size())
					{
						const float* t = &attrib.texcoords[size_t(ix.texcoord_index) * 2];
						v[k].texcoord = { t[0], 1.0f - t[1] };
					}
				}
				// One bad corner drops the whole triangle. Nothing has been appended yet, so no
				// half triangle is left behind.
				if (!ok) continue;
				// A missing normal: the face's own, clockwise in the engine's coordinates.
				const Float3 a = v[0].position, b = v[1].position, c = v[2].position;
				// The normal is e1 x e2. For a = (0,0,0), b = (0,1,0), c = (1,0,0), clockwise with
				// x right and y up, it gives (0,0,-1), towards a viewer looking along +z.
				const float e1[3] = { b.x - a.x, b.y - a.y, b.z - a.z }, e2[3] = { c.x - a.x, c.y - a.y, c.z - a.z };
				Float3 n = { e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0] };
				const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
				// A triangle without area has length 0; its normal stays zero instead of being
				// divided by zero.
				if (len > 0) n = { n.x / len, n.y / len, n.z / len };
				for (auto& corner : v)
				{
					// Tested per corner, so a face may mix normals from the file with its own. A
					// zero normal written in the file is replaced as well.
					if (corner.normal.x == 0 && corner.normal.y == 0 && corner.normal.z == 0) corner.normal = n;
					// The index is read before push_back, so it is the position the corner is
					// about to take; vertices are not shared between triangles.
					data.indices.push_back(uint32_t(data.vertices.size()));
					data.vertices.push_back(corner);
				}
			}
			return data;
		}
	}

	uint32_t CModel::create(const String& path)
	{
		init();
		if (path.empty())
		{
			Log::Write(LogLevel::Fail, u"CModel: 空のファイルパスです。");
			return 0;
		}
		const std::string file = ToUTF8(path);
		std::error_code error;
		const std::filesystem::path fsPath(file);
		tinyobj::attrib_t attrib;
		std::vector<tinyobj::shape_t> shapes;
		std::vector<tinyobj::material_t> materials;
		std::string warn, err;
		bool loaded = false;
		// tinyobjloader reads whatever the stream gives; a folder or a missing file is refused before it.
		if (std::filesystem::is_regular_file(fsPath, error))
		{
			const std::string base = fsPath.parent_path().string();
			// The base folder, with its slash, is where tinyobjloader looks for material files:
			// "models/a.obj" gives "models/". The temporary string lives until the call returns.
			loaded = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, file.c_str(), base.empty() ? nullptr : (base + "/").c_str());
		}
		// A material problem is only logged; the shapes that loaded still become parts.
		if (warn.find("Material") != std::string::npos || err.find("Material") != std::string::npos ||
			warn.find("material") != std::string::npos)
		{
			Log::Write(LogLevel::Fail, u"OBJ ファイル: Material が見つかりません。");
		}
		auto model = std::make_shared<ModelData>();
		IKelvoMesh* meshes = KelvoEngine::GetMesh();
		if (loaded && meshes)
		{
			for (const auto& shape : shapes)
			{
				const MeshData data = ShapeData(attrib, shape);
				// Shapes without a usable triangle, and those whose mesh could not be created, are
				// left out, so part numbers can differ from the shape numbers in the file.
				if (data.indices.empty()) continue;
				const uint32_t id = meshes->create(data, false);
				if (id == 0) continue;
				ModelPart part;
				part.mesh = KelvoHandle<MeshTag>::Make(id);
				// The first face's material stands for the whole shape. With -1, or an index past
				// the list, the part keeps its default colour and texture name.
				const int material = shape.mesh.material_ids.empty() ? -1 : shape.mesh.material_ids.front();
				if (material >= 0 && size_t(material) < materials.size())
				{
					const auto& m = materials[size_t(material)];
					part.diffuse = ColorF(m.diffuse[0], m.diffuse[1], m.diffuse[2], m.dissolve);
					part.diffuseTexture = FromUTF8(m.diffuse_texname);
				}
				model->parts.push_back(std::move(part));
			}
		}
		// A file that did not load, an absent mesh service and a file without usable shapes all
		// end here, with ID 0.
		if (model->parts.empty())
		{
			Log::Write(LogLevel::Fail, u"CModel: Model の作成に失敗しました。");
			return 0;
		}
		return m_detail->manager.add(std::move(model));
	}

	void CModel::release(const uint32_t id)
	{
		m_detail->manager.erase(id);
	}

	int32_t CModel::partCount(const uint32_t id) const
	{
		const auto data = m_detail->manager.get(id);
		return data ? int32_t(data->parts.size()) : 0;
	}

	ModelPart CModel::part(const uint32_t id, const int32_t index) const
	{
		const auto data = m_detail->manager.get(id);
		// The sign is tested before the cast to size_t. An unknown model and a bad index give the
		// same answer, a part with mesh ID 0.
		if (!data || index < 0 || size_t(index) >= data->parts.size())
		{
			ModelPart none;
			none.mesh = KelvoHandle<MeshTag>::Make(0);
			return none;
		}
		return data->parts[size_t(index)];
	}

	ServicePtr<IKelvoModel> KelvoEngine::CreateModel()
	{
		return MakeService<CModel>{};
	}
}
