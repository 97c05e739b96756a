// Lanczos-4 resampler against cv::resize (INTER_LANCZOS4) on noise and on photograph-like pictures, for upscales,
// mild downscales and degenerate sizes, with both the vector and the portable kernels; bands against whole images;
// the power-of-two area reduction against INTER_AREA.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>
#include "Image/Image.hpp"
#include "Image/Resample.hpp"

using namespace kvo;

namespace
{
	std::vector<Color> Noise(uint32_t w, uint32_t h, uint32_t seed)
	{
		std::mt19937 rng(seed);
		std::vector<Color> pixels(size_t(w) * h);
		for (Color& c : pixels)
		{
			const uint32_t v = rng();
			c = Color(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24));
		}
		return pixels;
	}

	// Smooth gradients, value noise at two scales (film-grain-like detail), and hard-edged shapes with full-range
	// steps, where the kernel's negative lobes overshoot and the 8-bit saturation has to agree.
	std::vector<Color> Photo(uint32_t w, uint32_t h, uint32_t seed)
	{
		std::mt19937 rng(seed);
		const uint32_t grid = 16;
		std::vector<float> lattice(grid * grid * 4);
		for (float& v : lattice)
			v = std::uniform_real_distribution<float>(-40, 40)(rng);
		auto smooth = [&](float u, float v, int c) {
			u *= grid - 1, v *= grid - 1;
			const int i = std::min(int(u), int(grid) - 2), j = std::min(int(v), int(grid) - 2);
			const float fu = u - i, fv = v - j;
			auto at = [&](int a, int b) { return lattice[((b * grid) + a) * 4 + c]; };
			return (at(i, j) * (1 - fu) + at(i + 1, j) * fu) * (1 - fv) + (at(i, j + 1) * (1 - fu) + at(i + 1, j + 1) * fu) * fv;
		};
		std::normal_distribution<float> grain(0, 6);
		std::vector<Color> pixels(size_t(w) * h);
		for (uint32_t y = 0; y < h; ++y)
			for (uint32_t x = 0; x < w; ++x)
			{
				const float u = w > 1 ? float(x) / (w - 1) : 0, v = h > 1 ? float(y) / (h - 1) : 0;
				float ch[4] = { 40 + 170 * u, 60 + 150 * v, 200 - 120 * u * v, 255 };
				for (int c = 0; c < 4; ++c)
					ch[c] += smooth(u, v, c) + grain(rng);
				const float dx = u - 0.6f, dy = v - 0.4f;
				if (dx * dx + dy * dy < 0.04f)                       // a white disc
					ch[0] = ch[1] = ch[2] = 255;
				if (u > 0.15f && u < 0.3f && v > 0.5f && v < 0.9f)  // a black bar on transparent ground
					ch[0] = ch[1] = ch[2] = ch[3] = 0;
				if ((x / 3 + y / 3) % 2 == 0 && u > 0.8f && v > 0.8f)  // a fine checker at the corner
					ch[0] = ch[3] = 255;
				Color& p = pixels[size_t(y) * w + x];
				p = Color(uint8_t(std::clamp(ch[0], 0.f, 255.f)), uint8_t(std::clamp(ch[1], 0.f, 255.f)),
					uint8_t(std::clamp(ch[2], 0.f, 255.f)), uint8_t(std::clamp(ch[3], 0.f, 255.f)));
			}
		return pixels;
	}

	std::vector<Color> OpenCV(const std::vector<Color>& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
	{
		std::vector<Color> dst(size_t(dw) * dh);
		const cv::Mat in(int(sh), int(sw), CV_8UC4, const_cast<Color*>(src.data()));
		cv::Mat out(int(dh), int(dw), CV_8UC4, dst.data());
		cv::resize(in, out, out.size(), 0, 0, cv::INTER_LANCZOS4);
		return dst;
	}

	int MaxDiff(const std::vector<Color>& a, const std::vector<Color>& b)
	{
		const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
		const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
		int worst = 0;
		for (size_t i = 0; i < a.size() * 4; ++i)
			worst = std::max(worst, std::abs(pa[i] - pb[i]));
		return worst;
	}

	struct SizePair { uint32_t sw, sh, dw, dh; };
	std::ostream& operator<<(std::ostream& os, const SizePair& p)
	{
		return os << p.sw << "x" << p.sh << "->" << p.dw << "x" << p.dh;
	}

	const SizePair kPairs[] = {
		{ 512, 512, 4096, 4096 },  // the cube map's largest export
		{ 512, 512, 1024, 1024 },
		{ 512, 512, 300, 300 },    // the mildest downscale still sent to Lanczos
		{ 600, 600, 1024, 1024 },
		{ 601, 601, 300, 300 },    // a halving whose scale is not a power of two
		{ 7, 7, 13, 13 },          // every tap near a border
		{ 1, 1, 5, 5 },
		{ 5, 1, 9, 3 },
		{ 1, 7, 4, 2 },
		{ 333, 257, 517, 129 },    // odd widths leave vector tails in both passes
		{ 100, 90, 9, 700 },       // far beyond a halving on one axis
		{ 3, 2, 8192, 1 },
	};

	class ResampleAgainstOpenCV : public testing::TestWithParam<SizePair> {};
}

TEST_P(ResampleAgainstOpenCV, MatchesCvResize)
{
	const SizePair p = GetParam();
	for (resample::Isa limit : { resample::Isa::AVX512, resample::Isa::AVX2, resample::Isa::Portable })
	{
		const resample::Lanczos4Plan plan(p.sw, p.sh, p.dw, p.dh, limit);
		if (plan.isa() != limit)
			continue;  // the CPU lacks it; its kernels are not run here
		if (limit == resample::Isa::Portable && size_t(p.dw) * p.dh > 2'000'000)
			continue;  // same arithmetic as in the smaller cases; the largest would only cost time
		const char* const isaName[] = { "Portable", "AVX2", "AVX512" };
		for (int picture = 0; picture < 2; ++picture)
		{
			const std::vector<Color> src = picture == 0 ? Noise(p.sw, p.sh, 7) : Photo(p.sw, p.sh, 11);
			std::vector<Color> ours(size_t(p.dw) * p.dh);
			plan.resampleRows(src.data(), ours.data(), 0, p.dh);
			// The product allows ±1, but the integer arithmetic is OpenCV's own, so anything but the same bytes
			// means a tap, a border or the rounding went wrong (a missing rounding half stays within ±1).
			const int diff = MaxDiff(ours, OpenCV(src, p.sw, p.sh, p.dw, p.dh));
			const std::string name = std::string(picture == 0 ? "noise" : "photo") + isaName[int(limit)];
			EXPECT_EQ(diff, 0) << name;
			RecordProperty(name, diff);
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResampleAgainstOpenCV, testing::ValuesIn(kPairs));

// Bands recompute their first horizontal rows on their own, cursors reuse them; the output of either, and of
// threads, must be the whole image's.
TEST(ResampleTest, BandsCursorsAndThreadsGiveTheWholeImage)
{
	const SizePair pairs[] = { { 512, 512, 1024, 1024 }, { 333, 257, 517, 129 }, { 600, 600, 300, 300 }, { 7, 7, 13, 13 } };
	for (const SizePair& p : pairs)
	{
		SCOPED_TRACE(testing::Message() << p);
		const std::vector<Color> src = Photo(p.sw, p.sh, 3);
		const resample::Lanczos4Plan plan(p.sw, p.sh, p.dw, p.dh);
		std::vector<Color> whole(size_t(p.dw) * p.dh);
		plan.resampleRows(src.data(), whole.data(), 0, p.dh);

		std::mt19937 rng(5);
		std::vector<Color> banded(whole.size(), Color(1, 2, 3, 4));
		for (uint32_t y = 0; y < p.dh;)
		{
			const uint32_t end = std::min<uint32_t>(p.dh, y + 1 + rng() % 37);  // bands of 1..37 rows, cutting upscale groups
			plan.resampleRows(src.data(), banded.data() + size_t(y) * p.dw, y, end);
			y = end;
		}
		EXPECT_TRUE(banded == whole);

		// A cursor keeps horizontal rows between bands: in order, backwards, and after a jump it must not reuse a stale one.
		resample::Lanczos4Cursor cursor(plan, src.data());
		std::vector<Color> walked(whole.size(), Color(1, 2, 3, 4));
		const uint32_t band = 1 + p.dh / 5;
		for (uint32_t y = 0; y < p.dh; y += band)
			cursor.resampleRows(walked.data() + size_t(y) * p.dw, y, y + band);
		EXPECT_TRUE(walked == whole) << "in order";
		std::fill(walked.begin(), walked.end(), Color(1, 2, 3, 4));
		for (uint32_t y = (p.dh - 1) / band * band;; y -= band)
		{
			cursor.resampleRows(walked.data() + size_t(y) * p.dw, y, y + band);
			if (y == 0)
				break;
		}
		EXPECT_TRUE(walked == whole) << "backwards";

		for (unsigned threads : { 2u, 3u })
		{
			std::vector<Color> threaded(whole.size(), Color(1, 2, 3, 4));
			resample::Lanczos4(src.data(), p.sw, p.sh, threaded.data(), p.dw, p.dh, threads);
			EXPECT_TRUE(threaded == whole) << threads << " threads";
		}
	}
}

// Image::resizeTo takes its own area reduction for power-of-two ratios from 4 to 16; the bytes must be OpenCV's
// INTER_AREA ones, rounding included (noise reaches every remainder of the sums, exact halves among them).
TEST(ResampleTest, AreaReductionByPowersOfTwoEqualsOpenCVsArea)
{
	const struct { uint32_t sw, sh, dw, dh, factor; } cases[] = {
		{ 64, 64, 16, 16, 4 }, { 1024, 512, 128, 64, 8 }, { 512, 1024, 32, 64, 16 }, { 2048, 2048, 512, 512, 4 },
		{ 4100, 8, 1025, 2, 4 },
		// Pairs left to OpenCV: a halving, a ratio of three, ratios that differ between the axes, a ratio of 32.
		{ 256, 256, 128, 128, 0 }, { 96, 96, 32, 32, 0 }, { 256, 256, 64, 32, 0 }, { 1024, 1024, 32, 32, 0 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " -> " << c.dw << " x " << c.dh);
		EXPECT_EQ(resample::FastAreaFactor(c.sw, c.sh, c.dw, c.dh), c.factor);
		for (const auto& pixels : { Noise(c.sw, c.sh, c.sw + c.dw), Photo(c.sw, c.sh, 7) })
		{
			Image source(c.sw, c.sh);
			std::copy(pixels.begin(), pixels.end(), source.data());
			Image reduced;
			source.resizeTo(reduced, int32_t(c.dw), int32_t(c.dh), Interpolation::Area);
			std::vector<Color> expected(size_t(c.dw) * c.dh);
			cv::resize(cv::Mat(int(c.sh), int(c.sw), CV_8UC4, source.data()), cv::Mat(int(c.dh), int(c.dw), CV_8UC4, expected.data()),
				cv::Size(int(c.dw), int(c.dh)), 0, 0, cv::INTER_AREA);
			ASSERT_EQ(reduced.width(), c.dw);
			EXPECT_EQ(MaxDiff(std::vector<Color>(reduced.data(), reduced.data() + reduced.num_pixels()), expected), 0);
		}
	}
}
