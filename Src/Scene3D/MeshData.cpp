// MeshData's generators. Every triangle runs clockwise as seen from its front side (left-handed coordinates), and
// the texture's top-left corner (0, 0) sits at the top-left of each face as seen from the front. Quad order: top
// left, top right, bottom left, bottom right; triangles (tl, tr, bl) and (bl, tr, br). No threads of their own.
#include "Core/Interfaces/IKelvoMesh.hpp"
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvo
{
	namespace
	{
		constexpr double kPi = std::numbers::pi;

		int32_t ClampQuality(int32_t quality) { return std::clamp(quality, 4, 1000); }

		Float3 F3(double x, double y, double z) { return { float(x), float(y), float(z) }; }

		void Quad(std::vector<uint32_t>& indices, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br)
		{
			indices.insert(indices.end(), { tl, tr, bl, bl, tr, br });
		}

		// Right, up and normal of the three plane orientations; seen from the normal's side, right and up are the
		// screen's right and up.
		void Axes(int32_t orientation, double r[3], double u[3], double n[3])
		{
			const double table[3][3][3] = {
				{ { 1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 } },
				{ { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 } },
				{ { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 } },
			};
			const int32_t o = std::clamp(orientation, 0, 2);
			std::copy_n(table[o][0], 3, r);
			std::copy_n(table[o][1], 3, u);
			std::copy_n(table[o][2], 3, n);
		}
	}

	MeshData MeshData::Box(const Float3& size, const bool inward)
	{
		const float hx = size.x / 2, hy = size.y / 2, hz = size.z / 2;
		// Faces -Z, +X, +Z, +Y, -X, -Y; each with its four corners and its normal.
		const Float3 corners[6][4] = {
			{ { -hx, hy, -hz }, { hx, hy, -hz }, { -hx, -hy, -hz }, { hx, -hy, -hz } },
			{ { hx, hy, -hz }, { hx, hy, hz }, { hx, -hy, -hz }, { hx, -hy, hz } },
			{ { hx, hy, hz }, { -hx, hy, hz }, { hx, -hy, hz }, { -hx, -hy, hz } },
			{ { -hx, hy, hz }, { hx, hy, hz }, { -hx, hy, -hz }, { hx, hy, -hz } },
			{ { -hx, hy, hz }, { -hx, hy, -hz }, { -hx, -hy, hz }, { -hx, -hy, -hz } },
			{ { -hx, -hy, -hz }, { hx, -hy, -hz }, { -hx, -hy, hz }, { hx, -hy, hz } },
		};
		const Float3 normals[6] = { { 0, 0, -1 }, { 1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 }, { 0, -1, 0 } };
		const Float2 uv[4] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
		const float sign = inward ? -1.0f : 1.0f;
		MeshData data;
		data.vertices.reserve(24);
		data.indices.reserve(36);
		for (uint32_t f = 0; f < 6; ++f)
		{
			for (uint32_t j = 0; j < 4; ++j)
			{
				const Float3& p = corners[f][j];
				data.vertices.push_back({ { sign * p.x, sign * p.y, sign * p.z }, normals[f], { sign * uv[j].x, sign * uv[j].y } });
			}
			const uint32_t b = 4 * f;
			data.indices.insert(data.indices.end(), { b, b + 1, b + 2, b + 2, b + 1, b + 3 });
		}
		return data;
	}

	MeshData MeshData::Plane(const Float2& size, const float uv[4], const int32_t orientation)
	{
		double r[3], u[3], n[3];
		Axes(orientation, r, u, n);
		const double hw = size.x / 2.0, hh = size.y / 2.0;
		MeshData data;
		const double corner[4][2] = { { -hw, hh }, { hw, hh }, { -hw, -hh }, { hw, -hh } };
		const Float2 texcoord[4] = { { uv[0], uv[1] }, { uv[2], uv[1] }, { uv[0], uv[3] }, { uv[2], uv[3] } };
		for (int j = 0; j < 4; ++j)
		{
			const double a = corner[j][0], b = corner[j][1];
			data.vertices.push_back({ F3(a * r[0] + b * u[0], a * r[1] + b * u[1], a * r[2] + b * u[2]), F3(n[0], n[1], n[2]), texcoord[j] });
		}
		Quad(data.indices, 0, 1, 2, 3);
		return data;
	}

	MeshData MeshData::Plane(const Float2& size, const int32_t orientation)
	{
		const float uv[4] = { 0, 0, 1, 1 };
		return Plane(size, uv, orientation);
	}

	MeshData MeshData::Disc(const double radius, int32_t quality, const int32_t orientation)
	{
		quality = ClampQuality(quality);
		double r[3], u[3], n[3];
		Axes(orientation, r, u, n);
		MeshData data;
		data.vertices.push_back({ F3(0, 0, 0), F3(n[0], n[1], n[2]), { 0.5f, 0.5f } });
		for (int32_t k = 0; k <= quality; ++k)
		{
			const double t = 2 * kPi * k / quality, c = std::cos(t), s = std::sin(t);
			const double a = radius * c, b = radius * s;
			data.vertices.push_back({ F3(a * r[0] + b * u[0], a * r[1] + b * u[1], a * r[2] + b * u[2]), F3(n[0], n[1], n[2]),
				{ float(0.5 + 0.5 * c), float(0.5 - 0.5 * s) } });
		}
		// The angle runs counter-clockwise on screen, so each triangle takes the rim backwards.
		for (uint32_t k = 1; k <= uint32_t(quality); ++k) data.indices.insert(data.indices.end(), { 0u, k + 1, k });
		return data;
	}

	MeshData MeshData::Sphere(const double radius, int32_t quality)
	{
		quality = ClampQuality(quality);
		const int32_t stacks = std::max(2, quality / 2);
		MeshData data;
		for (int32_t i = 0; i <= stacks; ++i)
		{
			const double phi = kPi / 2 - kPi * i / stacks;
			for (int32_t j = 0; j <= quality; ++j)
			{
				const double theta = 2 * kPi * j / quality;
				const double x = std::cos(phi) * std::cos(theta), y = std::sin(phi), z = std::cos(phi) * std::sin(theta);
				data.vertices.push_back({ F3(radius * x, radius * y, radius * z), F3(x, y, z), { float(double(j) / quality), float(double(i) / stacks) } });
			}
		}
		const uint32_t row = uint32_t(quality) + 1;
		for (uint32_t i = 0; i < uint32_t(stacks); ++i)
			for (uint32_t j = 0; j < uint32_t(quality); ++j) Quad(data.indices, i * row + j, i * row + j + 1, (i + 1) * row + j, (i + 1) * row + j + 1);
		return data;
	}

	namespace
	{
		// A cap of `quality` triangles around a centre vertex at height y, seen from above (up) or below.
		void Cap(MeshData& data, double radius, double y, int32_t quality, bool up)
		{
			const uint32_t centre = uint32_t(data.vertices.size());
			const Float3 n = F3(0, up ? 1 : -1, 0);
			data.vertices.push_back({ F3(0, y, 0), n, { 0.5f, 0.5f } });
			for (int32_t k = 0; k < quality; ++k)
			{
				const double t = 2 * kPi * k / quality, c = std::cos(t), s = std::sin(t);
				data.vertices.push_back({ F3(radius * c, y, radius * s), n, { float(0.5 + 0.5 * c), float(0.5 - 0.5 * s) } });
			}
			for (uint32_t k = 0; k < uint32_t(quality); ++k)
			{
				const uint32_t a = centre + 1 + k, b = centre + 1 + (k + 1) % uint32_t(quality);
				// From above the angle runs counter-clockwise on screen, from below clockwise.
				if (up) data.indices.insert(data.indices.end(), { centre, b, a });
				else data.indices.insert(data.indices.end(), { centre, a, b });
			}
		}
	}

	MeshData MeshData::Cylinder(const double radius, const double height, int32_t quality)
	{
		quality = ClampQuality(quality);
		const double h = height / 2;
		MeshData data;
		// The side: a top ring and a bottom ring with the seam doubled for the texture.
		for (int32_t ring = 0; ring < 2; ++ring)
		{
			for (int32_t k = 0; k <= quality; ++k)
			{
				const double t = 2 * kPi * k / quality, c = std::cos(t), s = std::sin(t);
				data.vertices.push_back({ F3(radius * c, ring == 0 ? h : -h, radius * s), F3(c, 0, s), { float(double(k) / quality), float(ring) } });
			}
		}
		const uint32_t row = uint32_t(quality) + 1;
		for (uint32_t k = 0; k < uint32_t(quality); ++k) Quad(data.indices, k, k + 1, row + k, row + k + 1);
		Cap(data, radius, h, quality, true);
		Cap(data, radius, -h, quality, false);
		return data;
	}

	MeshData MeshData::Cone(const double radius, const double height, int32_t quality)
	{
		quality = ClampQuality(quality);
		const double h = height / 2;
		const double slant = std::hypot(radius, height);
		const double ny = slant > 0 ? radius / slant : 0, nr = slant > 0 ? height / slant : 1;
		MeshData data;
		// The apex once per segment (its normal halfway round the segment), then the base ring of the side.
		for (int32_t k = 0; k <= quality; ++k)
		{
			const double t = 2 * kPi * (k + 0.5) / quality;
			data.vertices.push_back({ F3(0, h, 0), F3(nr * std::cos(t), ny, nr * std::sin(t)), { float((k + 0.5) / quality), 0.0f } });
		}
		for (int32_t k = 0; k <= quality; ++k)
		{
			const double t = 2 * kPi * k / quality, c = std::cos(t), s = std::sin(t);
			data.vertices.push_back({ F3(radius * c, -h, radius * s), F3(nr * c, ny, nr * s), { float(double(k) / quality), 1.0f } });
		}
		const uint32_t row = uint32_t(quality) + 1;
		for (uint32_t k = 0; k < uint32_t(quality); ++k) data.indices.insert(data.indices.end(), { k, row + k + 1, row + k });
		Cap(data, radius, -h, quality, false);
		return data;
	}
}
