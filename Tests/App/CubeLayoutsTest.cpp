// Faces from shared layouts: a synthetic panorama whose pixels hold the directions they look along gives every
// face the cube-map convention's directions (centres on the axes, corners on the cube's corners) when shrunk and
// when enlarged, the vectorised sampling gives the portable loop's bytes, faces meet without seams, crosses and
// strips are cut in place (a vertical cross's -Z half turned), and wrong shapes are refused with their reason.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include "CubeLayouts.hpp"
#include "Image/SyntheticImages.hpp"

using namespace app;
using kvo::Color;

namespace
{
	Direction Normalised(const Direction& d)
	{
		const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
		return { d.x / l, d.y / l, d.z / l };
	}

	// Each pixel holds (d + 1) / 2 * 255 of the direction through its centre.
	Image DirectionPanorama(uint32_t height)
	{
		Image image(2 * height, height);
		for (uint32_t y = 0; y < height; ++y)
		{
			const double theta = (y + 0.5) / height * std::numbers::pi;
			for (uint32_t x = 0; x < 2 * height; ++x)
			{
				const double phi = ((x + 0.5) / (2.0 * height) - 0.5) * 2 * std::numbers::pi;
				const Direction d{ std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi) };
				auto q = [](double v) { return uint8_t(std::lround((v + 1) * 127.5)); };
				image(x, y) = Color(q(d.x), q(d.y), q(d.z), 255);
			}
		}
		return image;
	}

	Direction Decoded(const Color& c) { return Normalised({ c.r / 127.5 - 1, c.g / 127.5 - 1, c.b / 127.5 - 1 }); }

	double AngleBetween(const Direction& a, const Direction& b)
	{
		const Direction p = Normalised(a), q = Normalised(b);
		return std::acos(std::clamp(p.x * q.x + p.y * q.y + p.z * q.z, -1.0, 1.0));
	}

	int MaxChannelDifference(const Color& a, const Color& b)
	{
		return std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) });
	}
}

TEST(CubeLayoutsTest, APanoramaGivesEveryFaceTheConventionsDirectionsWhenShrunkAndWhenEnlarged)
{
	const struct
	{
		const char* name;
		uint32_t panoramaHeight, edge;
	} rows[] = { { "shrunk (8 pixels a texel)", 256, 32 }, { "enlarged (bilinear)", 32, 48 }, { "one to one", 64, 32 } };
	for (const auto& row : rows)
	{
		SCOPED_TRACE(row.name);
		const LayoutFaces made = FacesFromPanorama(DirectionPanorama(row.panoramaHeight), row.edge, 2);
		ASSERT_TRUE(made.ok()) << made.error;
		const uint32_t e = row.edge;
		// A texel spans about 2 / e of the face's -1..1, so one texel of angle is atan(2 / e) at the centre; the
		// 8-bit direction code adds about half a degree.
		const double texel = std::atan(2.0 / e) + 0.01;
		for (int f = 0; f < 6; ++f)
		{
			const Image& face = made.faces[f];
			ASSERT_EQ(face.width(), e);
			for (uint32_t y : { e / 2 - 1, e / 2 })
				for (uint32_t x : { e / 2 - 1, e / 2 })
					EXPECT_LE(AngleBetween(Decoded(face(x, y)), CubeDirection(f, 0, 0)), texel) << "face " << f << " centre";
			const uint32_t corners[4][2] = { { 0, 0 }, { e - 1, 0 }, { 0, e - 1 }, { e - 1, e - 1 } };
			for (const auto& c : corners)
			{
				const double s = c[0] == 0 ? -1 : 1, t = c[1] == 0 ? -1 : 1;
				EXPECT_LE(AngleBetween(Decoded(face(c[0], c[1])), CubeDirection(f, s, t)), texel)
					<< "face " << f << " corner " << c[0] << "," << c[1];
			}
		}
	}
}

// Places are computed exactly only every few texels and interpolated between where the mapping is smooth: every
// texel, including those beside the wrap-around and around the poles, must still look along its own direction.
TEST(CubeLayoutsTest, EveryTexelOfAPanoramasFacesLooksAlongItsOwnDirection)
{
	for (const uint32_t e : { 64u, 43u })
	{
		SCOPED_TRACE(e);
		const LayoutFaces made = FacesFromPanorama(DirectionPanorama(128), e, 2);
		ASSERT_TRUE(made.ok()) << made.error;
		const double texel = std::atan(2.0 / e) + 0.01;
		for (int f = 0; f < 6; ++f)
			for (uint32_t y = 0; y < e; ++y)
				for (uint32_t x = 0; x < e; ++x)
				{
					const Direction wanted = CubeDirection(f, (x + 0.5) * 2 / e - 1, (y + 0.5) * 2 / e - 1);
					ASSERT_LE(AngleBetween(Decoded(made.faces[f](x, y)), wanted), texel) << "face " << f << " texel " << x << "," << y;
				}
	}
}

// The side faces' column sums, the vectorised rows and the texel-by-texel way must give the same bytes: shrunk (the
// general way for wide columns), about one to one (every path, the -Z face's strip across the wrap-around, a last
// strip narrower than the others) and enlarged.
TEST(CubeLayoutsTest, VectorisedSamplingGivesTheBytesOfThePortableLoop)
{
	const struct
	{
		uint32_t panoramaHeight, edge;
	} rows[] = { { 512, 48 }, { 256, 100 }, { 256, 163 }, { 64, 70 } };
	for (const auto& row : rows)
	{
		SCOPED_TRACE(testing::Message() << row.panoramaHeight << " to " << row.edge);
		const Image panorama = kvo::test::PhotographicImage(2 * row.panoramaHeight, row.panoramaHeight, 5);
		const LayoutFaces fast = FacesFromPanorama(panorama, row.edge, 2, true);
		const LayoutFaces portable = FacesFromPanorama(panorama, row.edge, 2, false);
		ASSERT_TRUE(fast.ok() && portable.ok());
		for (int f = 0; f < 6; ++f)
			for (uint32_t y = 0; y < row.edge; ++y)
				for (uint32_t x = 0; x < row.edge; ++x)
					ASSERT_EQ(fast.faces[f](x, y), portable.faces[f](x, y)) << "face " << f << " texel " << x << "," << y;
	}
}

TEST(CubeLayoutsTest, NeighbouringFacesAgreeAlongTheirSharedEdges)
{
	const uint32_t e = 32;
	const LayoutFaces made = FacesFromPanorama(DirectionPanorama(256), e, 2);
	ASSERT_TRUE(made.ok());
	// Within a face, neighbouring texels differ by about one texel's turn; across a shared edge no more.
	int inside = 0;
	for (uint32_t y = 0; y < e; ++y)
		for (uint32_t x = 0; x + 1 < e; ++x) inside = std::max(inside, MaxChannelDifference(made.faces[4](x, y), made.faces[4](x + 1, y)));
	// Pairs of (face, column or row) meeting: +Z right | +X left, +X right | -Z left, -Z right | -X left, -X right |
	// +Z left, +Y bottom | +Z top, +Z bottom | -Y top.
	for (uint32_t i = 0; i < e; ++i)
	{
		const std::pair<Color, Color> seams[] = {
			{ made.faces[4](e - 1, i), made.faces[0](0, i) },
			{ made.faces[0](e - 1, i), made.faces[5](0, i) },
			{ made.faces[5](e - 1, i), made.faces[1](0, i) },
			{ made.faces[1](e - 1, i), made.faces[4](0, i) },
			{ made.faces[2](i, e - 1), made.faces[4](i, 0) },
			{ made.faces[4](i, e - 1), made.faces[3](i, 0) },
		};
		for (const auto& [a, b] : seams) EXPECT_LE(MaxChannelDifference(a, b), inside + 2) << "texel " << i;
	}
}

TEST(CubeLayoutsTest, CrossesAndStripsAreCutInPlace)
{
	const uint32_t e = 8;
	const Color colours[6] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 }, { 0, 255, 255 }, { 255, 0, 255 } };
	const Color marker(10, 20, 30);
	// Writes face f's colour into the cell at (column, row), with the marker where the face's top-left texel goes.
	auto paint = [&](Image& image, int f, uint32_t column, uint32_t row, bool halfTurn) {
		for (uint32_t y = 0; y < e; ++y)
			for (uint32_t x = 0; x < e; ++x) image(column * e + x, row * e + y) = colours[f];
		const uint32_t m = halfTurn ? e - 1 : 0;
		image(column * e + m, row * e + m) = marker;
	};
	auto check = [&](const LayoutFaces& made, const char* layout) {
		ASSERT_TRUE(made.ok()) << layout << ": " << made.error;
		for (int f = 0; f < 6; ++f)
		{
			ASSERT_EQ(made.faces[f].width(), e) << layout;
			EXPECT_EQ(made.faces[f](0, 0), marker) << layout << " face " << f;
			EXPECT_EQ(made.faces[f](e - 1, e - 1), colours[f]) << layout << " face " << f;
		}
	};
	Image horizontal(4 * e, 3 * e, Color(0, 0, 0)), vertical(3 * e, 4 * e, Color(0, 0, 0));
	const uint32_t h[6][2] = { { 2, 1 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 }, { 3, 1 } };
	const uint32_t v[6][2] = { { 2, 1 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 }, { 1, 3 } };
	Image row(6 * e, e), column(e, 6 * e);
	for (int f = 0; f < 6; ++f)
	{
		paint(horizontal, f, h[f][0], h[f][1], false);
		paint(vertical, f, v[f][0], v[f][1], f == 5);
		paint(row, f, uint32_t(f), 0, false);
		paint(column, f, 0, uint32_t(f), false);
	}
	check(FacesFromCross(horizontal), "horizontal cross");
	check(FacesFromCross(vertical), "vertical cross");
	check(FacesFromStrip(row), "6:1 strip");
	check(FacesFromStrip(column), "1:6 strip");
}

TEST(CubeLayoutsTest, WrongShapesAreRefusedWithTheirReason)
{
	const struct
	{
		const char* name;
		LayoutFaces made;
		const char* error;
	} rows[] = {
		{ "a 3:2 panorama", FacesFromPanorama(Image(300, 200), 32), "a panorama must be twice as wide as it is high (2:1), not 300 x 200" },
		{ "a 1-pixel panorama", FacesFromPanorama(Image(1, 1), 32), "a panorama must be twice as wide as it is high (2:1), not 1 x 1" },
		{ "an empty panorama", FacesFromPanorama(Image(), 32), "the panorama holds no picture" },
		{ "a square cross", FacesFromCross(Image(400, 400)), "a cross must be 4:3 (horizontal) or 3:4 (vertical) with square cells, not 400 x 400" },
		{ "a cross of unequal cells", FacesFromCross(Image(402, 300)), "a cross must be 4:3 (horizontal) or 3:4 (vertical) with square cells, not 402 x 300" },
		{ "an empty cross", FacesFromCross(Image()), "a cross must be 4:3 (horizontal) or 3:4 (vertical) with square cells, not 0 x 0" },
		{ "a 6:1.01 strip", FacesFromStrip(Image(600, 101)), "a strip must be 6:1 or 1:6 (six square faces in a row or a column), not 600 x 101" },
	};
	for (const auto& row : rows) EXPECT_EQ(row.made.error, row.error) << row.name;
}
