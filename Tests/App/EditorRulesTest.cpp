// The editor's pure rules: the cube's geometry against its table, a face's eight mirror/turn states on a 2 x 2
// picture of four colours, the thumbnail bands, the drag orbit and the export edge; the tool's icon.
#include <gtest/gtest.h>
#include <cmath>
#include <numbers>
#include "EditorRules.hpp"
#include "ProgramIcon.hpp"

using namespace kvo;

namespace
{
	bool Same(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

	// Top-left, top-right, bottom-left, bottom-right.
	const Color kTL(255, 0, 0, 255), kTR(0, 255, 0, 255), kBL(0, 0, 255, 255), kBR(255, 255, 0, 255);

	Image Quadrants()
	{
		Image image(2, 2);
		image(0, 0) = kTL;
		image(1, 0) = kTR;
		image(0, 1) = kBL;
		image(1, 1) = kBR;
		return image;
	}

	std::array<Color, 4> Corners(const Image& image)
	{
		return { image(0, 0), image(1, 0), image(0, 1), image(1, 1) };
	}
}

TEST(EditorRulesTest, TheCubeHasBothBoxesFaceByFaceWithTheLargeOneInwardAndWoundBackwards)
{
	MeshData data;
	data.vertices.resize(5);
	app::BuildCube(data);
	ASSERT_EQ(data.vertices.size(), 48u);
	ASSERT_EQ(data.indices.size(), 72u);
	// Face 0 (+X) of the small box, and face 5 (-Z) of the large one.
	const MeshVertex& v0 = data.vertices[0];
	EXPECT_TRUE(Same(v0.position, { 2, 2, -2 }));
	EXPECT_TRUE(Same(v0.normal, { 1, 0, 0 }));
	EXPECT_EQ(v0.texcoord.x, 1.0f);
	EXPECT_EQ(v0.texcoord.y, 0.0f);
	const MeshVertex& v3 = data.vertices[3];
	EXPECT_TRUE(Same(v3.position, { 2, -2, 2 }));
	EXPECT_EQ(v3.texcoord.x, 0.0f);
	EXPECT_EQ(v3.texcoord.y, 1.0f);
	const MeshVertex& large = data.vertices[4 * 11 + 1];
	EXPECT_TRUE(Same(large.position, { 20, 20, -20 }));
	EXPECT_TRUE(Same(large.normal, { 0, 0, 1 }));
	const std::vector<uint32_t> small0(data.indices.begin(), data.indices.begin() + 6);
	EXPECT_EQ(small0, (std::vector<uint32_t>{ 0, 1, 2, 2, 1, 3 }));
	const std::vector<uint32_t> large5(data.indices.begin() + 66, data.indices.end());
	EXPECT_EQ(large5, (std::vector<uint32_t>{ 46, 45, 44, 47, 45, 46 }));
	// Every face's four corners lie on its plane at the box's half-size.
	for (size_t i = 0; i < data.vertices.size(); ++i)
	{
		const MeshVertex& v = data.vertices[i];
		const float s = i < 24 ? 2.0f : 20.0f;
		const float sign = i < 24 ? 1.0f : -1.0f;
		EXPECT_FLOAT_EQ(v.position.x * v.normal.x + v.position.y * v.normal.y + v.position.z * v.normal.z, sign * s) << i;
	}
}

TEST(EditorRulesTest, MirrorParityThenClockwiseTurnsGiveEightDistinctStates)
{
	const Image source = Quadrants();
	struct Case
	{
		int mirror, turns;
		std::array<Color, 4> corners;   // TL, TR, BL, BR after the change
	};
	const Case cases[] = {
		{ 0, 0, { kTL, kTR, kBL, kBR } },
		{ 0, 1, { kBL, kTL, kBR, kTR } },
		{ 0, 2, { kBR, kBL, kTR, kTL } },
		{ 0, 3, { kTR, kBR, kTL, kBL } },
		{ 1, 0, { kTR, kTL, kBR, kBL } },
		{ 1, 1, { kBR, kTR, kBL, kTL } },
		{ 1, 2, { kBL, kBR, kTL, kTR } },
		{ 1, 3, { kTL, kBL, kTR, kBR } },
		// Only the parity and the value modulo 4 count.
		{ 5, 7, { kTL, kBL, kTR, kBR } },
		{ 2, 4, { kTL, kTR, kBL, kBR } },
	};
	for (const Case& c : cases)
	{
		const Image picture = app::FacePicture(source, c.mirror, c.turns);
		EXPECT_EQ(Corners(picture), c.corners) << c.mirror << " " << c.turns;
	}
	const Image wide(8, 2, Color(1, 2, 3, 255));
	const Image turned = app::FacePicture(wide, 0, 1);
	EXPECT_EQ(turned.width(), 2u);
	EXPECT_EQ(turned.height(), 8u);
	EXPECT_TRUE(app::FacePicture(Image(), 1, 1).isEmpty());
}

TEST(EditorRulesTest, BandsUseFloorDivisionAndClicksNeedTheThumbnailColumn)
{
	struct Case
	{
		Point2 point;
		std::optional<int32_t> thumbnail;
	};
	const Case cases[] = {
		{ { 79, 159 }, 1 }, { { 80, 100 }, std::nullopt }, { { 0, 479 }, 5 }, { { 0, 480 }, std::nullopt },
		{ { 0, -1 }, std::nullopt }, { { 0, -79 }, std::nullopt }, { { 0, 0 }, 0 }, { { 40, 250 }, 3 },
	};
	for (const Case& c : cases) EXPECT_EQ(app::ThumbnailAt(c.point), c.thumbnail) << c.point.x << "," << c.point.y;
	EXPECT_EQ(app::FaceRow(250), 3);      // drops ignore x
	EXPECT_EQ(app::FaceRow(-80), std::nullopt);
}

TEST(EditorRulesTest, DragsTurnByAHundredthRadianPerPixelAndPitchStopsAtTheVertical)
{
	const app::Orbit turned = app::DragOrbit({ 0, 0 }, 100, 0);
	EXPECT_DOUBLE_EQ(turned.yaw, -1.0);
	EXPECT_DOUBLE_EQ(turned.pitch, 0.0);
	EXPECT_DOUBLE_EQ(app::DragOrbit({ 0.2, 0 }, 0, 100000).pitch, std::numbers::pi / 2);
	EXPECT_DOUBLE_EQ(app::DragOrbit({ 0.2, 0 }, 0, -100000).pitch, -std::numbers::pi / 2);
	const Double3 start = app::OrbitPosition({ 0, 0 });
	EXPECT_DOUBLE_EQ(start.x, 30);
	EXPECT_DOUBLE_EQ(start.y, 0);
	EXPECT_DOUBLE_EQ(start.z, 0);
	const Double3 top = app::OrbitPosition({ std::numbers::pi / 2, 1.0 });
	EXPECT_NEAR(top.y, 30, 1e-12);
	EXPECT_TRUE(std::isfinite(top.x) && std::isfinite(top.z));
	// Up is (0, 1, 0) on the equator and stays across the view at the poles.
	const Double3 up0 = app::OrbitUp({ 0, 0.7 });
	EXPECT_DOUBLE_EQ(up0.y, 1.0);
	EXPECT_DOUBLE_EQ(up0.x, 0.0);
	for (const app::Orbit o : { app::Orbit{ std::numbers::pi / 2, 1.0 }, app::Orbit{ -std::numbers::pi / 2, -2.0 }, app::Orbit{ 0.6, 0.8 } })
	{
		const Double3 p = app::OrbitPosition(o), u = app::OrbitUp(o);
		EXPECT_NEAR(p.x * u.x + p.y * u.y + p.z * u.z, 0.0, 1e-9);
		EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z, 1.0, 1e-12);
	}
}

TEST(EditorRulesTest, SliderValuesFiveToTwelveGiveEdgesThirtyTwoTo4096)
{
	for (int32_t v = 5; v <= 12; ++v) EXPECT_EQ(app::OutputSizeFor(v), 32u << (v - 5));
}

TEST(ProgramIconTest, TheIconIsACubeOfThreeShadesOnATransparentGroundWithSmoothEdges)
{
	const Image icon = app::DrawProgramIcon(64);
	ASSERT_EQ(icon.width(), 64u);
	ASSERT_EQ(icon.height(), 64u);
	// Corners and the space beside the cube's sides are transparent.
	for (const auto& [x, y] : { std::pair{ 0u, 0u }, { 63u, 0u }, { 0u, 63u }, { 63u, 63u }, { 1u, 32u }, { 62u, 32u } })
	{
		EXPECT_EQ(icon(x, y).a, 0) << x << "," << y;
	}
	// The top face light, the left side deeper, the right side deepest, each opaque inside.
	EXPECT_EQ(icon(32, 16), Color(170, 214, 255, 255));
	EXPECT_EQ(icon(18, 38), Color(70, 135, 215, 255));
	EXPECT_EQ(icon(46, 38), Color(35, 85, 160, 255));
	// The outline is smoothed: some pixel along the top-left edge is partly covered.
	int partial = 0;
	for (uint32_t x = 6; x < 32; ++x)
	{
		for (uint32_t y = 0; y < 20; ++y) partial += icon(x, y).a > 0 && icon(x, y).a < 255;
	}
	EXPECT_GT(partial, 10);
	// Any side from 1 up gives a picture of that side.
	EXPECT_EQ(app::DrawProgramIcon(1).width(), 1u);
	EXPECT_EQ(app::DrawProgramIcon(256).height(), 256u);
}
