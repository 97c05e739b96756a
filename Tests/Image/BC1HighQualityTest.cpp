// The high-quality BC1 encoder: its PSNR against libsquish's cluster fit (the outside reference, linked into this
// test only) and against frozen floors per test picture, edge blocks each checked as a valid four-colour block within
// its bound, and the same bytes on every instruction set and thread count. Errors are measured through the engine's
// own decoder (5:6:5 expanded without bit replication, entries (2a + b + 1) / 3), as a GPU decodes.
#include <gtest/gtest.h>
#include <squish.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "Common/BC1Hardware.hpp"
#include "Base/LittleEndian.hpp"
#include "Base/String.hpp"
#include "Image/BC.hpp"
#include "Image/Image.hpp"
#include "Image/SyntheticImages.hpp"

using namespace kvo;
using namespace kvo::test;
using kvo::bc::BC1Quality;

namespace
{
	using Blocks = std::vector<uint8_t>;

	Blocks Encode(const Image& image, const BC1Quality quality, const uint32_t threads = 1,
		const bc::BC1Encoder encoder = bc::BC1Encoder::Auto)
	{
		Blocks out(image.num_pixels() / 2);
		bc::EncodeBC1Image(image.data(), image.width(), image.height(), out.data(), 8, { encoder, threads, quality });
		return out;
	}

	// libsquish's cluster fit with its default, uniform channel weights (its best PSNR over RGB), block by block.
	Blocks EncodeSquish(const Image& image)
	{
		Blocks out(image.num_pixels() / 2);
		uint8_t* block = out.data();
		for (uint32_t ty = 0; ty < image.height(); ty += 4)
		{
			for (uint32_t tx = 0; tx < image.width(); tx += 4, block += 8)
			{
				uint8_t rgba[64];
				for (int k = 0; k < 16; ++k)
				{
					const Color& c = image.row(ty + k / 4)[tx + k % 4];
					rgba[4 * k] = c.r;
					rgba[4 * k + 1] = c.g;
					rgba[4 * k + 2] = c.b;
					rgba[4 * k + 3] = 255;
				}
				squish::Compress(rgba, block, squish::kDxt1 | squish::kColourClusterFit);
			}
		}
		return out;
	}

	// Squared error over r, g, b of the decoded blocks.
	double SquaredError(const Image& image, const Blocks& blocks, const bool replicated = true)
	{
		double sum = 0;
		const uint8_t* block = blocks.data();
		for (uint32_t ty = 0; ty < image.height(); ty += 4)
		{
			for (uint32_t tx = 0; tx < image.width(); tx += 4, block += 8)
			{
				Color decoded[16];
				if (replicated)
				{
					test::DecodeBC1Hardware(block, decoded);
				}
				else
				{
					bc::DecodeBC1BlockOpaque(block, decoded, 4);
				}
				for (int k = 0; k < 16; ++k)
				{
					const Color& c = image.row(ty + k / 4)[tx + k % 4];
					const int dr = c.r - decoded[k].r, dg = c.g - decoded[k].g, db = c.b - decoded[k].b;
					sum += dr * dr + dg * dg + db * db;
				}
			}
		}
		return sum;
	}

	double PSNR(const Image& image, const Blocks& blocks, const bool replicated = true)
	{
		const double mse = SquaredError(image, blocks, replicated) / (3.0 * double(image.num_pixels()));
		return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
	}

	// Every block of the four-colour kind.
	int ThreeColourBlocks(const Blocks& blocks)
	{
		int count = 0;
		for (size_t i = 0; i < blocks.size(); i += 8)
		{
			count += GetU16LE(&blocks[i]) <= GetU16LE(&blocks[i + 2]);
		}
		return count;
	}

	// Smooth colour ramps in several directions and speeds, the content where 5:6:5 quantisation dominates.
	Image Ramps(const uint32_t size)
	{
		Image image(size, size);
		for (uint32_t y = 0; y < size; ++y)
		{
			for (uint32_t x = 0; x < size; ++x)
			{
				const double u = double(x) / (size - 1), v = double(y) / (size - 1);
				image(x, y) = Color(uint8_t(std::lround(255 * u)), uint8_t(std::lround(40 + 170 * v * v)),
					uint8_t(std::lround(127.5 + 127.5 * std::sin(6.0 * (u + 0.5 * v)))), 255);
			}
		}
		return image;
	}

	// Sensor-like grain: +-24 around a slow colour change.
	Image Grain(const uint32_t size, const uint64_t seed)
	{
		Image image = NoiseImage(size, size, seed);
		for (uint32_t y = 0; y < size; ++y)
		{
			for (uint32_t x = 0; x < size; ++x)
			{
				Color& c = image(x, y);
				const auto add = [](const int base, const uint8_t n) { return uint8_t(std::clamp(base + n % 49 - 24, 0, 255)); };
				c = Color(add(100 + int(x / 4), c.r), add(120, c.g), add(160 - int(y / 4), c.b), 255);
			}
		}
		return image;
	}

	Image Textured()
	{
		return Image(FromUTF8(std::string(KELVO_TEST_SOURCE_DIR) + "/Graphics/Goldens/textured.png"));
	}
}

// The floors are this encoder's PSNR when it last gained, less 0.02 dB (noise and grain: when it was written, where it
// now lies 0.01 dB lower): a change that loses quality fails here even where libsquish is far behind.
TEST(BC1HighQualityTest, ReachesTheClusterFitReferenceAndItsFrozenFloorOnEveryTestPicture)
{
	struct Case
	{
		const char* name;
		Image image;
		double floor;
	};
	const Case cases[] = {
		{ "photographic 512", PhotographicImage(512, 512, 2024), 42.05 },
		{ "rendered scene (textured.png)", Textured(), 43.00 },
		{ "smooth ramps 256", Ramps(256), 45.97 },
		{ "uniform noise 256", NoiseImage(256, 256, 7), 13.77 },
		{ "grain 256", Grain(256, 11), 27.91 },
	};
	std::printf("%-32s %9s %9s %9s   (decoded by the engine: %s, %s, %s)\n", "picture", "exact", "squish",
		"high", "exact", "squish", "high");
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		ASSERT_FALSE(c.image.isEmpty());
		const Blocks high = Encode(c.image, BC1Quality::High);
		const Blocks exactBlocks = Encode(c.image, BC1Quality::Exact);
		const Blocks squishBlocks = EncodeSquish(c.image);
		const double exact = PSNR(c.image, exactBlocks);
		const double squish = PSNR(c.image, squishBlocks);
		const double ours = PSNR(c.image, high);
		std::printf("%-32s %9.3f %9.3f %9.3f   %6.3f %6.3f %6.3f\n", c.name, exact, squish, ours,
			PSNR(c.image, exactBlocks, false), PSNR(c.image, squishBlocks, false), PSNR(c.image, high, false));
		EXPECT_GE(ours, squish - 0.05);
		EXPECT_GE(ours, c.floor);
		EXPECT_GT(ours, exact);
		EXPECT_EQ(ThreeColourBlocks(high), 0);
	}
}

// Blocks with a known best, decoded as hardware does: flat tiles of every 5:6:5 colour decode exactly; flat tiles of
// any other colour decode within 1 per channel (the 2:1 mixes of replicated levels leave no larger gap); two 5:6:5
// colours decode exactly; a ramp along one channel is no worse than the exact encoder. Every block is a
// four-colour block.
TEST(BC1HighQualityTest, EdgeBlocksDecodeWithinTheirBoundsAsFourColourBlocks)
{
	struct Tile
	{
		std::string name;
		std::array<Color, 16> pixels;
		int32_t bound;	// largest squared error per pixel; -1: no worse than the exact encoder
	};
	std::vector<Tile> tiles;
	const auto flat = [&](const std::string& name, const Color c, const int32_t bound) {
		Tile t{ name, {}, bound };
		t.pixels.fill(c);
		tiles.push_back(t);
	};
	const auto flatBound = [](const Color) { return 1 + 1 + 1; };
	// The colour a 5:6:5 word decodes to.
	const auto colourOf = [](const uint32_t word) {
		const uint32_t r = word >> 11, g = (word >> 5) & 0x3F, b = word & 0x1F;
		return Color(uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2)), 255);
	};
	for (uint32_t word = 0; word < 65536; ++word)
	{
		flat("5:6:5 word " + std::to_string(word), colourOf(word), 0);
	}
	flat("black", Color(0, 0, 0, 255), 0);
	flat("white", Color(255, 255, 255, 255), 0);
	for (int v = 0; v < 256; ++v)
	{
		flat("grey " + std::to_string(v), Color(uint8_t(v), uint8_t(v), uint8_t(v), 255),
			flatBound(Color(uint8_t(v), uint8_t(v), uint8_t(v), 255)));
	}
	TestRandom random(5);
	for (int i = 0; i < 2000; ++i)
	{
		const uint32_t v = random.next();
		const Color c(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255);
		flat("colour " + std::to_string(v & 0xFFFFFF), c, flatBound(c));
	}
	for (int i = 0; i < 500; ++i)
	{
		const uint32_t a = random.next(), b = random.next();
		const Color ca = colourOf(a & 0xFFFF), cb = colourOf(b & 0xFFFF);
		Tile t{ "two colours " + std::to_string(i), {}, 0 };
		for (int k = 0; k < 16; ++k)
		{
			t.pixels[k] = (k * 7 + i) % 3 == 0 ? ca : cb;
		}
		tiles.push_back(t);
	}
	for (int channel = 0; channel < 3; ++channel)
	{
		for (const int span : { 17, 8, 3, 1 })
		{
			Tile t{ "ramp of channel " + std::to_string(channel) + " step " + std::to_string(span), {}, -1 };
			for (int k = 0; k < 16; ++k)
			{
				uint8_t rgb[3] = { 90, 140, 200 };
				rgb[channel] = uint8_t(std::min(255, 20 + span * k));
				t.pixels[k] = Color(rgb[0], rgb[1], rgb[2], 255);
			}
			tiles.push_back(t);
		}
	}

	const auto error = [](const Tile& t, const uint8_t* block) {
		Color decoded[16];
		test::DecodeBC1Hardware(block, decoded);
		int32_t worst = 0, sum = 0;
		for (int k = 0; k < 16; ++k)
		{
			const int dr = t.pixels[k].r - decoded[k].r, dg = t.pixels[k].g - decoded[k].g, db = t.pixels[k].b - decoded[k].b;
			worst = std::max(worst, dr * dr + dg * dg + db * db);
			sum += dr * dr + dg * dg + db * db;
		}
		return std::pair(worst, sum);
	};
	int failures = 0;
	for (const Tile& t : tiles)
	{
		uint8_t block[8];
		bc::EncodeBC1BlockHighQuality(t.pixels.data(), 4, block);
		const auto [worst, sum] = error(t, block);
		bool ok = GetU16LE(block) > GetU16LE(block + 2);
		if (t.bound >= 0)
		{
			ok = ok && worst <= t.bound;
		}
		else
		{
			uint8_t exact[8];
			bc::EncodeBC1BlockReference(t.pixels.data(), 4, exact);
			ok = ok && sum <= error(t, exact).second;
		}
		if (!ok && ++failures <= 10)
		{
			ADD_FAILURE() << t.name << ": worst squared error " << worst << " (bound " << t.bound << "), colour0 "
						  << GetU16LE(block) << ", colour1 " << GetU16LE(block + 2);
		}
	}
	EXPECT_EQ(failures, 0);
}

// The baseline, AVX2 and widest (AVX-512 where the CPU has it) builds, the whole-image path on one and two threads and
// the single-block entry give the same bytes; 100 x 60 leaves a partial group of tiles at the end of each row, and
// its copy with a flat band gives groups of flat blocks only and groups where they sit beside others.
TEST(BC1HighQualityTest, SameBytesOnEveryInstructionSetThreadCountAndEntryPoint)
{
	Image banded = PhotographicImage(100, 60, 3);
	for (uint32_t y = 8; y < 40; ++y)
	{
		for (uint32_t x = 4 * (y / 8); x < 100; ++x)
		{
			banded(x, y) = Color(200, 117, 31, 255);
		}
	}
	for (const Image& image : { PhotographicImage(100, 60, 3), banded, NoiseImage(256, 256, 9) })
	{
		const Blocks reference = Encode(image, BC1Quality::High, 1, bc::BC1Encoder::Reference);
		EXPECT_EQ(Encode(image, BC1Quality::High, 1), reference);
		EXPECT_EQ(Encode(image, BC1Quality::High, 1, bc::BC1Encoder::AVX2), reference);
		EXPECT_EQ(Encode(image, BC1Quality::High, 2), reference);
		Blocks single(reference.size());
		for (uint32_t ty = 0; ty < image.height() / 4; ++ty)
		{
			for (uint32_t tx = 0; tx < image.width() / 4; ++tx)
			{
				bc::EncodeBC1BlockHighQuality(image.row(4 * ty) + 4 * tx, image.width(),
					&single[(ty * (image.width() / 4) + tx) * 8]);
			}
		}
		EXPECT_EQ(single, reference);
	}
}
