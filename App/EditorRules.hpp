// The cube-map editor's rules that need no engine: the cube's geometry (a small box seen from outside and a large
// one seen from inside, six faces each in cube-map order), a face's picture from its source and its mirror and turn
// counts, the thumbnail bands, the camera orbit, and the export edge from the slider.
// Threads: any; everything here is pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoScene.hpp"
#include "Image/Color.hpp"
#include "Image/Image.hpp"

namespace app
{
	inline constexpr int32_t kFaceCount = 6;
	// Thumbnail rows: band k covers 80k <= y < 80k + 80 (and x < 80 for clicks).
	inline constexpr int32_t kBandHeight = 80;
	inline constexpr uint32_t kFaceImageSize = 512;
	inline constexpr double kOrbitRadius = 30;
	inline constexpr double kRadiansPerPixel = 0.01;

	struct FaceLook
	{
		const char16_t* label;
		kvo::Color color;
	};

	// Faces in cube-map order: +X, -X, +Y, -Y, +Z, -Z.
	inline const std::array<FaceLook, kFaceCount> kFaceLooks = { {
		{ u"東面", kvo::Color(192, 192, 192, 255) },
		{ u"西面", kvo::Color(128, 128, 128, 255) },
		{ u"上面", kvo::Color(143, 188, 143, 255) },
		{ u"下面", kvo::Color(144, 238, 144, 255) },
		{ u"北面", kvo::Color(100, 149, 237, 255) },
		{ u"南面", kvo::Color(95, 158, 160, 255) },
	} };

	// Clears the mesh data and fills it with both boxes: 48 vertices, 72 indices; face k of box p (0 small, 1
	// large) is the 6 indices from 6 x (k + 6p).
	void BuildCube(kvo::MeshData& data);

	// The source mirrored left-right when mirrorCount is odd, then turned (rotationCount AND 3) quarter turns
	// clockwise. May throw std::bad_alloc.
	kvo::Image FacePicture(const kvo::Image& source, int32_t mirrorCount, int32_t rotationCount);

	// The face row of a y coordinate (floor division by the band height), or nothing outside rows 0..5.
	std::optional<int32_t> FaceRow(int32_t y);
	// The thumbnail a press at the point turns: x < 80 and a face row.
	std::optional<int32_t> ThumbnailAt(kvo::Point2 point);

	struct Orbit
	{
		double pitch = 0;
		double yaw = 0;
	};
	// The angles after a drag of (dx, dy) pixels from the start angles; pitch clamped to [-pi/2, pi/2].
	Orbit DragOrbit(const Orbit& start, int32_t dx, int32_t dy);
	// The camera position on the orbit: 30 x (cos p cos y, sin p, cos p sin y).
	kvo::Double3 OrbitPosition(const Orbit& orbit);

	// The camera's up direction on the orbit: (0, 1, 0) made perpendicular to the view, which gives the same
	// picture as (0, 1, 0) itself wherever that has a view, and still one when the pitch reaches +-pi/2 and the
	// camera looks straight along (0, 1, 0).
	kvo::Double3 OrbitUp(const Orbit& orbit);

	// The export edge length for the slider's integer value: 2^value.
	uint32_t OutputSizeFor(int32_t sliderValue);
}
