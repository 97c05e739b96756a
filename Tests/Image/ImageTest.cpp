// Image construction and size rules.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "Base/CpuFeatures.hpp"
#include "Image/Halve/HalveKernels.hpp"
#include "Image/Halving.hpp"
#include "Image/Image.hpp"

using namespace kvo;

TEST(ImageTest, InvalidSizesGiveTheEmptyImage)
{
	const struct { uint32_t w, h; bool valid; } cases[] = {
		{ 8193, 10, false }, { 0, 5, false }, { 10, 8193, false }, { 8192, 1, true }, { 1, 1, true },
	};
	for (const auto& c : cases)
	{
		const Image image(c.w, c.h, Color(1, 2, 3, 4));
		EXPECT_EQ(!image.isEmpty(), c.valid) << c.w << "x" << c.h;
		EXPECT_EQ(image.width(), c.valid ? c.w : 0u);
		EXPECT_EQ(image.num_pixels(), c.valid ? size_t(c.w) * c.h : 0u);
	}
}

TEST(ImageTest, MoveLeavesTheSourceEmpty)
{
	Image a(4, 3, Color(9, 9, 9));
	const Image b(std::move(a));
	EXPECT_TRUE(a.isEmpty());
	EXPECT_EQ(a.width(), 0u);
	EXPECT_EQ(a.height(), 0u);
	EXPECT_EQ(b.width(), 4u);
	EXPECT_EQ(b(3, 2), Color(9, 9, 9));
}

namespace
{
	// Pixel (x, y) of a w x h test picture: distinct in every channel.
	Color Marker(uint32_t x, uint32_t y) { return Color(uint8_t(x), uint8_t(y), uint8_t(x * 16 + y), uint8_t(200 + x)); }

	Image Marked(uint32_t w, uint32_t h)
	{
		Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
		{
			for (uint32_t x = 0; x < w; ++x)
			{
				image(x, y) = Marker(x, y);
			}
		}
		return image;
	}

	bool SamePixels(const Image& a, const Image& b)
	{
		return a.width() == b.width() && a.height() == b.height()
			&& std::equal(a.data(), a.data() + a.num_pixels(), b.data());
	}
}

TEST(ImageTest, AssignRefillsOnlyOnASizeChange)
{
	Image image(4, 4, Color(1, 1, 1));
	image.assign(4, 4, Color(255, 0, 0));
	EXPECT_EQ(image(3, 3), Color(1, 1, 1));
	Image small(2, 2, Color(1, 1, 1));
	small.assign(4, 4, Color(255, 0, 0));
	EXPECT_TRUE(SamePixels(small, Image(4, 4, Color(255, 0, 0))));
	small.assign(0, 4, Color(255, 0, 0));
	EXPECT_TRUE(small.isEmpty());
}

TEST(ImageTest, SwapRBMirrorAndRotate)
{
	Image swapped = Marked(3, 2);
	swapped.swapRB();
	EXPECT_EQ(swapped(2, 1), Color(Marker(2, 1).b, Marker(2, 1).g, Marker(2, 1).r, Marker(2, 1).a));

	Image mirrored = Marked(3, 2);
	mirrored.mirror();
	EXPECT_EQ(mirrored(0, 1), Marker(2, 1));
	EXPECT_EQ(mirrored(1, 0), Marker(1, 0));
	const Image column = Marked(1, 5);
	Image mirroredColumn = column;
	EXPECT_TRUE(SamePixels(mirroredColumn.mirror(), column));

	// Quarter turn clockwise: (x, y) goes to (oldHeight - 1 - y, x).
	Image rotated = Marked(3, 2);
	rotated.rotate90();
	ASSERT_EQ(rotated.width(), 2u);
	ASSERT_EQ(rotated.height(), 3u);
	for (uint32_t y = 0; y < 2; ++y)
	{
		for (uint32_t x = 0; x < 3; ++x)
		{
			EXPECT_EQ(rotated(1 - y, x), Marker(x, y));
		}
	}
	EXPECT_EQ(rotated(1, 0), Marker(0, 0));	// old top-left ends top-right
	// Large enough to cross the tiles the rotation works in; four turns give the start back.
	const Image large = Marked(131, 70);
	Image turned = large;
	turned.rotate90().rotate90().rotate90().rotate90();
	EXPECT_TRUE(SamePixels(turned, large));

	Image empty;
	EXPECT_TRUE(empty.swapRB().mirror().rotate90().resize(5, 5, Interpolation::Linear).isEmpty());
}

TEST(ImageTest, ColorFromColorF)
{
	const struct { double in; uint8_t out; } cases[] = {
		{ -0.5, 0 }, { 0.0, 0 }, { 0.5, 128 }, { 0.499, 127 }, { 1.0, 255 }, { 1.5, 255 }, { 0.001, 0 }, { 0.002, 1 },
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(Color(ColorF(c.in, c.in, c.in, c.in)), Color(c.out, c.out, c.out, c.out)) << c.in;
	}
	EXPECT_EQ(Color(ColorF(1.0, 0.0, -3.0, 2.0)), Color(255, 0, 0, 255));
}

TEST(ImageTest, AutoInterpolationFollowsTheScale)
{
	const struct { uint32_t w, h, W, H; Interpolation expected; } cases[] = {
		{ 512, 512, 1024, 1024, Interpolation::Lanczos },
		{ 4096, 4096, 1024, 1024, Interpolation::Area },
		{ 600, 600, 300, 300, Interpolation::Lanczos },
		{ 601, 601, 300, 300, Interpolation::Lanczos },	// 601 / 2 is 300
		{ 602, 602, 300, 300, Interpolation::Area },
		{ 100, 100, 1000, 49, Interpolation::Area },	// one axis below half
		{ 100, 100, 100, 50, Interpolation::Lanczos },
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(Image::ResolveAuto(c.w, c.h, c.W, c.H), c.expected) << c.w << " -> " << c.W << "x" << c.H;
	}

	// Auto gives exactly what the chosen kernel gives.
	const Image source = Marked(40, 30);
	Image automatic, chosen;
	source.resizeTo(automatic, 15, 10, Interpolation::Auto);
	source.resizeTo(chosen, 15, 10, Interpolation::Area);
	EXPECT_TRUE(SamePixels(automatic, chosen));
	source.resizeTo(automatic, 25, 20, Interpolation::Auto);
	source.resizeTo(chosen, 25, 20, Interpolation::Lanczos);
	EXPECT_TRUE(SamePixels(automatic, chosen));
}

TEST(ImageTest, ResizeClampsTheTargetAndCopiesAtTheSameSize)
{
	Image image(4, 4, Color(10, 20, 30, 40));
	image.resize(0, 20000, Interpolation::Nearest);
	EXPECT_EQ(image.width(), 1u);
	EXPECT_EQ(image.height(), 8192u);
	EXPECT_EQ(image(0, 8191), Color(10, 20, 30, 40));

	const Image source = Marked(5, 3);
	Image destination(2, 2, Color(0, 0, 0));
	source.resizeTo(destination, 5, 3, Interpolation::Cubic);
	EXPECT_TRUE(SamePixels(destination, source));
	// Nearest 2x enlargement: every source pixel appears as a 2 x 2 square; the source is untouched.
	source.resizeTo(destination, 10, 6, Interpolation::Nearest);
	EXPECT_EQ(destination(9, 5), Marker(4, 2));
	EXPECT_EQ(destination(2, 1), Marker(1, 0));
	EXPECT_TRUE(SamePixels(source, Marked(5, 3)));
	Image().resizeTo(destination, 4, 4, Interpolation::Linear);
	EXPECT_TRUE(destination.isEmpty());
}

TEST(ImageTest, FitToKeepsTheAspectRatio)
{
	const struct { uint32_t w, h; int32_t maxW, maxH; bool scaleUp; uint32_t W, H; } cases[] = {
		{ 1000, 500, 256, 256, true, 256, 128 },
		{ 500, 1000, 256, 256, true, 128, 256 },
		{ 100, 50, 256, 256, false, 100, 50 },	// no enlargement
		{ 100, 50, 256, 256, true, 256, 128 },
		{ 3000, 2, 300, 300, true, 300, 1 },	// at least 1
	};
	for (const auto& c : cases)
	{
		Image destination;
		Image(c.w, c.h, Color(1, 2, 3)).fitTo(destination, c.maxW, c.maxH, c.scaleUp, Interpolation::Linear);
		EXPECT_EQ(destination.width(), c.W) << c.w << "x" << c.h;
		EXPECT_EQ(destination.height(), c.H) << c.w << "x" << c.h;
	}
}

TEST(ImageTest, HalvedSamplesBilinearlyInSinglePrecision)
{
	EXPECT_TRUE(Image().halved().isEmpty());
	EXPECT_TRUE(SamePixels(Marked(1, 1).halved(), Marked(1, 1)));
	// 3 x 1: sx = 2, only the first column is sampled.
	EXPECT_TRUE(SamePixels(Marked(3, 1).halved(), Image(1, 1, Marker(0, 0))));
	// 5 x 5: the four corners.
	const Image corners = Marked(5, 5).halved();
	ASSERT_EQ(corners.width(), 2u);
	EXPECT_EQ(corners(0, 0), Marker(0, 0));
	EXPECT_EQ(corners(1, 0), Marker(4, 0));
	EXPECT_EQ(corners(0, 1), Marker(0, 4));
	EXPECT_EQ(corners(1, 1), Marker(4, 4));
	// 7 x 1 -> 3 x 1: sx = 3, fx 0, 3, 6 fall on pixels; 8 x 2 -> 4 x 1: sx = 7/3, so x = 2.333.. blends
	// pixels 2 and 3 (values 20 and 30 give 23.33, truncated to 23); alpha is filtered alike.
	Image ramp(8, 2);
	for (uint32_t x = 0; x < 8; ++x)
	{
		ramp(x, 0) = ramp(x, 1) = Color(uint8_t(10 * x), 0, 255, uint8_t(10 * x));
	}
	const Image half = ramp.halved();
	ASSERT_EQ(half.width(), 4u);
	ASSERT_EQ(half.height(), 1u);
	EXPECT_EQ(half(1, 0), Color(23, 0, 255, 23));
	EXPECT_EQ(half(3, 0), Color(70, 0, 255, 70));
}

TEST(ImageTest, HalvingAPowerOfTwoHeightBlendsRowsTwoJAndTwoJPlusOneIntoRowJ)
{
	// What lets a mip chain be made from bands of rows: no result row reaches outside its own pair.
	for (uint32_t height = 2; height <= kMaxImageSize; height *= 2)
	{
		const Halving halving(4, height);
		for (uint32_t j = 0; j < halving.height(); ++j)
		{
			const Halving::SourceRows rows = halving.sourceRows(j);
			ASSERT_TRUE(rows.first >= 2 * j && rows.second <= 2 * j + 1) << "height " << height << ", row " << j;
		}
	}
}

TEST(ImageTest, HalvedRowsAreTheSameBytesOnTheVectorPaths)
{
	struct VectorRow
	{
		const char* name;
		bool available;
		halve::detail::RowFn row;
	};
	const VectorRow rows[] = {
		{ "AVX2", cpu::HasAVX2(), halve::detail::RowAVX2 },
		{ "AVX-512", cpu::HasAVX512(), halve::detail::RowAVX512 },
	};
	if (!cpu::HasAVX2())
	{
		GTEST_SKIP() << "no AVX2 on this processor";
	}
	// Odd widths leave a last pixel for the portable tail, widths past a multiple of 16 one for the AVX2 row after
	// the AVX-512 one; the weights run through 0..1 as halving's do. The columns are consecutive (an even width
	// halved: four or sixteen outputs per load) or, as a width of 2w + 1 halves, step by more than two now and then,
	// breaking the runs of consecutive ones. The channels run through the byte values, alpha above 127 included.
	for (const bool consecutive : { true, false })
	for (const uint32_t w : { 1u, 2u, 7u, 16u, 33u, 64u, 1001u })
	{
		Image source(2 * w + 1, 2);
		for (uint32_t x = 0; x < source.width(); ++x)
		{
			source(x, 0) = Color(uint8_t(x * 37), uint8_t(255 - x * 11), uint8_t(x * x), uint8_t(x * 7 + 3));
			source(x, 1) = Color(uint8_t(x * 5 + 100), uint8_t(x * 13), uint8_t(255 - x), uint8_t(x * 29));
		}
		std::vector<uint32_t> columns(2 * w);
		std::vector<float> weights(w);
		for (uint32_t i = 0; i < w; ++i)
		{
			const uint32_t x0 = consecutive ? 2 * i : std::min(i * 2 * w / std::max(w - 1, 1u), 2 * w);
			columns[2 * i] = x0;
			columns[2 * i + 1] = std::min(x0 + 1, 2 * w);
			weights[i] = float(i % 97) / 96.0f;
		}
		const auto* row0 = reinterpret_cast<const uint8_t*>(source.row(0));
		const auto* row1 = reinterpret_cast<const uint8_t*>(source.row(1));
		for (const float ty : { 0.0f, 0.3333333f, 0.999f })
		{
			std::vector<uint8_t> portable(4 * size_t(w));
			halve::detail::RowPortable(row0, row1, columns.data(), weights.data(), ty, portable.data(), 0, w);
			for (const VectorRow& row : rows)
			{
				if (!row.available)
				{
					continue;
				}
				std::vector<uint8_t> vector(4 * size_t(w));
				row.row(row0, row1, columns.data(), weights.data(), ty, vector.data(), 0, w);
				EXPECT_EQ(portable, vector) << row.name << ", width " << w << ", ty " << ty
					<< (consecutive ? "" : ", columns with gaps");
			}
		}
	}
}
