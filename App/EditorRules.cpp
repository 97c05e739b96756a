// The cube-map editor's pure rules.
#include "EditorRules.hpp"
#include <algorithm>
#include <cmath>
#include <numbers>

namespace app
{
	namespace
	{
		struct CubeFace
		{
			kvo::Float3 normal;
			kvo::Float3 corners[4];
		};

		// Corners j = 0..3 take the texture coordinates (1, 0), (0, 0), (1, 1), (0, 1).
		constexpr CubeFace kCubeFaces[kFaceCount] = {
			{ { 1, 0, 0 }, { { 1, 1, -1 }, { 1, 1, 1 }, { 1, -1, -1 }, { 1, -1, 1 } } },
			{ { -1, 0, 0 }, { { -1, 1, 1 }, { -1, 1, -1 }, { -1, -1, 1 }, { -1, -1, -1 } } },
			{ { 0, 1, 0 }, { { 1, 1, -1 }, { -1, 1, -1 }, { 1, 1, 1 }, { -1, 1, 1 } } },
			{ { 0, -1, 0 }, { { 1, -1, 1 }, { -1, -1, 1 }, { 1, -1, -1 }, { -1, -1, -1 } } },
			{ { 0, 0, 1 }, { { 1, 1, 1 }, { -1, 1, 1 }, { 1, -1, 1 }, { -1, -1, 1 } } },
			{ { 0, 0, -1 }, { { -1, 1, -1 }, { 1, 1, -1 }, { -1, -1, -1 }, { 1, -1, -1 } } },
		};
		constexpr kvo::Float2 kCornerUV[4] = { { 1, 0 }, { 0, 0 }, { 1, 1 }, { 0, 1 } };
	}

	void BuildCube(kvo::MeshData& data)
	{
		// Clearing first lets the same mesh data be rebuilt: 2 boxes x 6 faces x 4 corners make 48
		// vertices, and 6 indices per face make 72.
		data.vertices.clear();
		data.indices.clear();
		data.vertices.reserve(48);
		data.indices.reserve(72);
		for (uint32_t p = 0; p < 2; ++p)
		{
			const float s = p == 0 ? 2.0f : 20.0f;
			const float n = p == 0 ? 1.0f : -1.0f;
			for (uint32_t k = 0; k < kFaceCount; ++k)
			{
				const CubeFace& face = kCubeFaces[k];
				for (int j = 0; j < 4; ++j)
				{
					const kvo::Float3& c = face.corners[j];
					// Corners are not shared between faces, because each face needs its own normal
					// and texture coordinates.
					data.vertices.push_back({ { s * c.x, s * c.y, s * c.z }, { n * face.normal.x, n * face.normal.y, n * face.normal.z },
						kCornerUV[j] });
				}
				// First vertex of this face: face 2 of the large box starts at 4 x (2 + 6) = 32
				// and owns vertices 32..35.
				const uint32_t b = 4 * (k + 6 * p);
				// The large box is seen from inside: each triangle wound the other way round.
				if (p == 0) data.indices.insert(data.indices.end(), { b, b + 1, b + 2, b + 2, b + 1, b + 3 });
				else data.indices.insert(data.indices.end(), { b + 2, b + 1, b, b + 3, b + 1, b + 2 });
			}
		}
	}

	kvo::Image FacePicture(const kvo::Image& source, const int32_t mirrorCount, const int32_t rotationCount)
	{
		kvo::Image picture = source;
		// The mirror must come before the turns, since mirroring after a quarter turn gives a
		// different picture.
		if (mirrorCount & 1) picture.mirror();
		for (int32_t i = 0; i < (rotationCount & 3); ++i) picture.rotate90();
		return picture;
	}

	std::optional<int32_t> FaceRow(const int32_t y)
	{
		// Floor division: y -79..-1 is above row 0, not in it.
		const int32_t row = y >= 0 ? y / kBandHeight : -((-int64_t(y) + kBandHeight - 1) / kBandHeight);
		// y = -1 gives -((1 + 79) / 80) = -1 and y = 480 gives 6, both rejected. The 64-bit
		// negation keeps INT32_MIN from overflowing.
		if (row < 0 || row >= kFaceCount) return std::nullopt;
		return row;
	}

	std::optional<int32_t> ThumbnailAt(const kvo::Point2 point)
	{
		if (point.x >= kBandHeight) return std::nullopt;
		return FaceRow(point.y);
	}

	Orbit DragOrbit(const Orbit& start, const int32_t dx, const int32_t dy)
	{
		constexpr double half = std::numbers::pi / 2;
		Orbit o;
		o.yaw = start.yaw - dx * kRadiansPerPixel;
		// The offsets count from the start angles, not the last frame: from pitch 1.5, dy = 20
		// gives 1.7, held at about 1.571. Yaw stays unbounded.
		o.pitch = std::clamp(start.pitch + dy * kRadiansPerPixel, -half, half);
		return o;
	}

	kvo::Double3 OrbitPosition(const Orbit& o)
	{
		return { kOrbitRadius * std::cos(o.pitch) * std::cos(o.yaw), kOrbitRadius * std::sin(o.pitch),
			kOrbitRadius * std::cos(o.pitch) * std::sin(o.yaw) };
	}

	kvo::Double3 OrbitUp(const Orbit& o)
	{
		// The position's derivative along the pitch.
		return { -std::sin(o.pitch) * std::cos(o.yaw), std::cos(o.pitch), -std::sin(o.pitch) * std::sin(o.yaw) };
	}

	uint32_t OutputSizeFor(const int32_t sliderValue)
	{
		// Shifting a 32-bit value by a negative count or by 32 or more is undefined, hence the
		// clamp; 10 gives 1024.
		return uint32_t(1) << std::clamp(sliderValue, 0, 31);
	}
}
