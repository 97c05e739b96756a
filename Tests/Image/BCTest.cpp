// Block codecs: BC1 colour blocks against hand-computed vectors, the block decoders, BC2/BC3 alpha, and the
// vectorised BC1 encoders against the scalar reference over whole images.
#include <gtest/gtest.h>
#include <array>
#include <vector>
#include "Image/BC.hpp"
#include "Image/SyntheticImages.hpp"

using namespace kvo;
using namespace kvo::test;
using kvo::bc::BC1Encoder;
using kvo::bc::IsAvailable;

namespace
{
	using Block = std::array<uint8_t, 8>;

	// A 4 x 4 tile whose rows are each one colour.
	struct RowTile
	{
		const char* name;
		Color rows[4];
		Block expected;
	};

	// Worked through by hand from the encoding rules (endpoints, palette, index choice, 5:6:5, swap).
	const RowTile kBC1Vectors[] = {
		// Flat: all ranges 0, c0 = c1 = 0xF800, split by the green bit.
		{ "red", { { 255, 0, 0 }, { 255, 0, 0 }, { 255, 0, 0 }, { 255, 0, 0 } },
			{ 0x20, 0xF8, 0x00, 0xF8, 0, 0, 0, 0 } },
		{ "white", { { 255, 255, 255 }, { 255, 255, 255 }, { 255, 255, 255 }, { 255, 255, 255 } },
			{ 0xFF, 0xFF, 0xDF, 0xFF, 0, 0, 0, 0 } },
		{ "black", { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, { 0x20, 0, 0, 0, 0, 0, 0, 0 } },
		{ "alpha is ignored", { { 255, 0, 0, 0 }, { 255, 0, 0, 17 }, { 255, 0, 0, 128 }, { 255, 0, 0, 255 } },
			{ 0x20, 0xF8, 0x00, 0xF8, 0, 0, 0, 0 } },
		// 255 and 250 quantise alike: the green-bit split keeps the indices 0 and 1 as chosen.
		{ "equal after quantising", { { 255, 0, 0 }, { 255, 0, 0 }, { 250, 0, 0 }, { 250, 0, 0 } },
			{ 0x20, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x55, 0x55 } },
		// Green principal: e0 = (0,200,0) -> 0x0640 < e1 = (100,0,0) -> 0x6000, so swapped and indices XOR 1.
		{ "swapped endpoints", { { 0, 200, 0 }, { 0, 200, 0 }, { 100, 0, 0 }, { 100, 0, 0 } },
			{ 0x00, 0x60, 0x40, 0x06, 0x55, 0x55, 0x00, 0x00 } },
		// g and b both range 100: g is principal, b fitted to 50 at g = 100 (b principal would give other ends).
		{ "green and blue tie", { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 100, 0 }, { 0, 100, 100 } },
			{ 0x26, 0x03, 0x00, 0x00, 0x55, 0x55, 0xAA, 0x00 } },
		{ "red and green tie", { { 0, 0, 0 }, { 0, 0, 0 }, { 100, 0, 0 }, { 100, 100, 0 } },
			{ 0x80, 0x61, 0x00, 0x00, 0x55, 0x55, 0xAA, 0x00 } },
		// Least-squares green at r = 255 is 301.3 (clamped to 255) and at r = 0 is 22.98 (truncated to 22).
		{ "fit clamped and truncated", { { 0, 0, 0 }, { 0, 0, 0 }, { 128, 255, 0 }, { 255, 255, 0 } },
			{ 0xE0, 0xFF, 0xA0, 0x00, 0x55, 0x55, 0xAA, 0x00 } },
	};

	Image TileImage(const RowTile& tile, uint32_t repeat)
	{
		Image image(4 * repeat, 4);
		for (uint32_t y = 0; y < 4; ++y)
		{
			for (uint32_t x = 0; x < 4 * repeat; ++x)
			{
				image(x, y) = tile.rows[y];
			}
		}
		return image;
	}

	std::vector<BC1Encoder> AvailableEncoders()
	{
		std::vector<BC1Encoder> encoders;
		for (const BC1Encoder e : { BC1Encoder::Reference, BC1Encoder::SSE41, BC1Encoder::AVX2 })
		{
			if (IsAvailable(e))
			{
				encoders.push_back(e);
			}
		}
		return encoders;
	}

	const char* Name(BC1Encoder e)
	{
		return e == BC1Encoder::AVX2 ? "AVX2" : e == BC1Encoder::SSE41 ? "SSE4.1" : "reference";
	}

	std::vector<uint8_t> ReferenceBlocks(const Image& image, size_t blockStride)
	{
		std::vector<uint8_t> out(image.num_pixels() / 16 * blockStride, 0xCD);
		size_t i = 0;
		for (uint32_t ty = 0; ty < image.height(); ty += 4)
		{
			for (uint32_t tx = 0; tx < image.width(); tx += 4, ++i)
			{
				bc::EncodeBC1BlockReference(image.row(ty) + tx, image.width(), out.data() + i * blockStride);
			}
		}
		return out;
	}

	// Tiles built to hit the encoder's corners: flat tiles, two colours, equal ranges in two or three channels,
	// near-flat tiles that quantise to equal endpoints, and few-valued tiles full of equal palette distances.
	Image TrickyTilesImage(uint32_t width, uint32_t height, uint64_t seed)
	{
		TestRandom random(seed);
		Image image(width, height);
		for (uint32_t ty = 0; ty < height; ty += 4)
		{
			for (uint32_t tx = 0; tx < width; tx += 4)
			{
				const uint32_t kind = random.below(5);
				const Color base(uint8_t(random.next()), uint8_t(random.next()), uint8_t(random.next()));
				const Color other(uint8_t(random.next()), uint8_t(random.next()), uint8_t(random.next()));
				for (uint32_t k = 0; k < 16; ++k)
				{
					Color c = base;
					switch (kind)
					{
					case 1:
						c = random.below(2) ? base : other;
						break;
					case 2:
					{
						// Channels sharing the range 0..255 (two of them, or all three).
						const uint8_t v[3] = { uint8_t(random.next()), uint8_t(random.next()), uint8_t(random.next()) };
						c = Color(k == 0 ? 0 : k == 1 ? 255 : v[0], k == 0 ? 255 : k == 1 ? 0 : v[1],
							base.b > 128 ? (k == 2 ? 0 : k == 3 ? 255 : v[2]) : base.b);
						break;
					}
					case 3:
						c = Color(uint8_t(std::min(255u, base.r + random.below(4))), base.g, uint8_t(base.b | random.below(8)));
						break;
					case 4:
					{
						const uint8_t levels[3] = { 0, 85, 170 };
						c = Color(levels[random.below(3)], levels[random.below(3)], levels[random.below(3)]);
						break;
					}
					default:
						break;
					}
					c.a = uint8_t(random.next());
					image(tx + k % 4, ty + k / 4) = c;
				}
			}
		}
		return image;
	}
}

TEST(BCTest, BC1BlocksMatchHandComputedVectors)
{
	for (const RowTile& tile : kBC1Vectors)
	{
		SCOPED_TRACE(tile.name);
		const Image single = TileImage(tile, 1);
		Block block{};
		bc::EncodeBC1BlockReference(single.data(), 4, block.data());
		EXPECT_EQ(block, tile.expected);

		// Eight copies in a row, so that each vectorised encoder takes the tile in every lane.
		const Image row = TileImage(tile, 8);
		for (const BC1Encoder encoder : AvailableEncoders())
		{
			std::vector<uint8_t> out(64);
			bc::EncodeBC1Image(row.data(), row.width(), 4, out.data(), 8, { encoder, 1 });
			for (int i = 0; i < 8; ++i)
			{
				EXPECT_TRUE(std::equal(tile.expected.begin(), tile.expected.end(), out.begin() + 8 * i))
					<< Name(encoder) << " lane " << i;
			}
		}
	}
}

TEST(BCTest, BC1DecodesBothPaletteModes)
{
	const struct
	{
		const char* name;
		Block block;
		Color expected[4];	// pixels 0..3, whose indices are 0, 1, 2, 3
	} cases[] = {
		// No bit replication: red 0xF800 is 248, not 255.
		{ "four colours", { 0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0 },
			{ { 248, 252, 248 }, { 0, 0, 0 }, { 165, 168, 165 }, { 83, 84, 83 } } },
		{ "three colours and black", { 0x00, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0 },
			{ { 0, 0, 0 }, { 248, 0, 0 }, { 124, 0, 0 }, { 0, 0, 0 } } },
		{ "equal endpoints are three-colour", { 0x00, 0xF8, 0x00, 0xF8, 0xE4, 0, 0, 0 },
			{ { 248, 0, 0 }, { 248, 0, 0 }, { 248, 0, 0 }, { 0, 0, 0 } } },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Image image(4, 4, Color(1, 2, 3, 77));
		bc::DecodeBC1Block(c.block.data(), image.data(), 4);
		for (int k = 0; k < 4; ++k)
		{
			EXPECT_EQ(image(k, 0), Color(c.expected[k].r, c.expected[k].g, c.expected[k].b, 77)) << "pixel " << k;
		}
		// Indices 0 elsewhere; alpha is never touched.
		EXPECT_EQ(image(3, 3), Color(c.expected[0].r, c.expected[0].g, c.expected[0].b, 77));
	}
}

TEST(BCTest, BC2AlphaLevelsRoundToNearestSeventeenth)
{
	Image tile(4, 4);
	for (uint32_t a = 0; a < 256; a += 16)
	{
		// Sixteen consecutive alphas per tile cover all 256 values over the loop.
		for (uint32_t k = 0; k < 16; ++k)
		{
			tile(k % 4, k / 4) = Color(0, 0, 0, uint8_t(a + k));
		}
		Block block{};
		bc::EncodeBC2AlphaBlock(tile.data(), 4, block.data());
		for (uint32_t k = 0; k < 16; ++k)
		{
			const uint32_t level = (block[2 * (k / 4) + (k % 4) / 2] >> (4 * (k % 2))) & 0xF;
			EXPECT_EQ(level, (2 * (a + k) + 17) / 34) << "alpha " << a + k;
		}
		Image decoded(4, 4, Color(9, 9, 9, 9));
		bc::DecodeBC2AlphaBlock(block.data(), decoded.data(), 4);
		for (uint32_t k = 0; k < 16; ++k)
		{
			EXPECT_EQ(decoded(k % 4, k / 4), Color(9, 9, 9, uint8_t((2 * (a + k) + 17) / 34 * 17)));
		}
	}
	tile = Image(4, 4, Color(0, 0, 0, 0));
	tile(0, 0).a = 8;
	tile(1, 0).a = 9;
	tile(2, 0).a = 255;
	Block block{};
	bc::EncodeBC2AlphaBlock(tile.data(), 4, block.data());
	EXPECT_EQ(block[0], 0x10);	// 8 -> 0 in the low nibble, 9 -> 1 in the high
	EXPECT_EQ(block[1], 0x0F);	// 255 -> 15
}

TEST(BCTest, BC3AlphaBlocks)
{
	const auto encode = [](auto alphaOf) {
		Image tile(4, 4);
		for (uint32_t k = 0; k < 16; ++k)
		{
			tile(k % 4, k / 4) = Color(0, 0, 0, uint8_t(alphaOf(k)));
		}
		Block block{};
		bc::EncodeBC3AlphaBlock(tile.data(), 4, block.data());
		return block;
	};
	// Flat tiles still use the eight-value mode: opaque as 255/254 with code 0, transparent as 1/0 with code 1.
	EXPECT_EQ(encode([](uint32_t) { return 255; }), (Block{ 0xFF, 0xFE, 0, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(encode([](uint32_t) { return 0; }), (Block{ 0x01, 0x00, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24 }));

	// 0, 17, ..., 255: step p = (7a + 127) / 255 is 0 0 1 1 2 2 ... 7 7; decoding gives p * 255 / 7.
	const Block ramp = encode([](uint32_t k) { return 17 * k; });
	EXPECT_EQ(ramp[0], 255);
	EXPECT_EQ(ramp[1], 0);
	Image decoded(4, 4, Color(5, 6, 7, 0));
	bc::DecodeBC3AlphaBlock(ramp.data(), decoded.data(), 4);
	for (uint32_t k = 0; k < 16; ++k)
	{
		EXPECT_EQ(decoded(k % 4, k / 4), Color(5, 6, 7, uint8_t(k / 2 * 255 / 7))) << "pixel " << k;
	}

	// The six-value mode (alpha0 <= alpha1) is decoded too: codes 0..7 of 10/60 with codes 6 and 7 fixed.
	const Block sixValues = { 10, 60, 0x88, 0xC6, 0xFA, 0, 0, 0 };	// pixels 0..7 take codes 0..7
	bc::DecodeBC3AlphaBlock(sixValues.data(), decoded.data(), 4);
	const uint8_t expected[8] = { 10, 60, 20, 30, 40, 50, 0, 255 };
	for (uint32_t k = 0; k < 8; ++k)
	{
		EXPECT_EQ(decoded(k % 4, k / 4).a, expected[k]) << "code " << k;
	}
}

TEST(BCTest, EveryEncoderMatchesTheReferenceOnWholeImages)
{
	struct Case
	{
		const char* name;
		Image image;
	};
	Case cases[] = {
		{ "noise 256x64", NoiseImage(256, 64, 1) },
		{ "gradient 512x128", GradientImage(512, 128) },
		{ "photographic 1024x256", PhotographicImage(1024, 256, 7) },
		{ "tricky tiles 512x512", TrickyTilesImage(512, 512, 3) },
		{ "flat 64x16", Image(64, 16, Color(12, 200, 99)) },
		// Rows whose tile count leaves a remainder after groups of 8 and of 4, and a single tile.
		{ "noise 60x12", NoiseImage(60, 12, 5) },
		{ "tricky 44x8", TrickyTilesImage(44, 8, 9) },
		{ "noise 4x4", NoiseImage(4, 4, 11) },
	};
	for (const Case& c : cases)
	{
		for (const size_t stride : { size_t(8), size_t(16) })
		{
			const std::vector<uint8_t> expected = ReferenceBlocks(c.image, stride);
			for (const BC1Encoder encoder : AvailableEncoders())
			{
				for (const uint32_t threads : { 1u, 2u, 3u })
				{
					std::vector<uint8_t> out(expected.size(), 0xCD);
					bc::EncodeBC1Image(c.image.data(), c.image.width(), c.image.height(), out.data(), stride,
						{ encoder, threads });
					EXPECT_TRUE(out == expected) << c.name << ", " << Name(encoder) << ", " << threads
												 << " threads, stride " << stride;
				}
			}
		}
	}
}

TEST(BCTest, RoundTripStaysCloseOnSmoothContent)
{
	// A gross fault in endpoint order or index packing shows as large errors; BC1 on a gradient stays small.
	const Image image = GradientImage(64, 64);
	std::vector<uint8_t> blocks(image.num_pixels() / 2);
	bc::EncodeBC1Image(image.data(), 64, 64, blocks.data(), 8);
	Image decoded(64, 64, Color(0, 0, 0));
	for (uint32_t i = 0; i < 256; ++i)
	{
		bc::DecodeBC1Block(blocks.data() + 8 * i, decoded.row(i / 16 * 4) + i % 16 * 4, 64);
	}
	int worst = 0;
	for (size_t i = 0; i < image.num_pixels(); ++i)
	{
		worst = std::max({ worst, std::abs(image.data()[i].r - decoded.data()[i].r),
			std::abs(image.data()[i].g - decoded.data()[i].g), std::abs(image.data()[i].b - decoded.data()[i].b) });
	}
	EXPECT_LE(worst, 16);	// 5:6:5 truncation alone costs up to 7
}
