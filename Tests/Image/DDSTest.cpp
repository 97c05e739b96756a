// DDS container: the header the encoder writes, block layout, the encoder's refusals, and the decoder's dispatch
// over a table of small hand-made (and hostile) headers.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "Base/MemoryWriter.hpp"
#include "Common/LogCapture.hpp"
#include "Image/BC.hpp"
#include "Image/DDS.hpp"
#include "Image/SyntheticImages.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	// Says that cube maps can't be loaded; the tests look this text up in the captured log, so it
	// has to follow the decoder's wording.
	const char16_t kCubeMapMessage[] = u"ddsIO::Decode() : CubeMap は読み込めません。";
	// Asks for a width and height in multiples of 4 when saving in a BC format; only the encoder
	// logs it, as the decoder turns such sizes down silently.
	const char16_t kNotMultipleOf4Message[] =
		u"Image を DDS の BC(DXT) 形式で保存するには、縦横の解像度を 4 の倍数にしてください。";

	// Packs the first character into the lowest byte, so "DXT1" becomes 0x31545844 and lies in a
	// little-endian file in reading order. The [5] admits only four characters plus the
	// terminator. The last character is widened to uint32_t before its shift, which keeps a high
	// byte out of int's sign bit.
	constexpr uint32_t FourCC(const char (&t)[5])
	{
		return uint8_t(t[0]) | (uint8_t(t[1]) << 8) | (uint8_t(t[2]) << 16) | (uint32_t(uint8_t(t[3])) << 24);
	}

	// Copies with memcpy, so the offset needs no alignment, and reads in host byte order. Nothing
	// is bounds-checked: callers assert the file size first.
	uint32_t WordAt(const uint8_t* bytes, size_t offset)
	{
		uint32_t v;
		std::memcpy(&v, bytes + offset, 4);
		return v;
	}

	// Filled by position in the tables below, so the field order matters: { 4, 4, fourCC, 0, 0, 0,
	// 0xFE00 } reaches caps2 only by passing bitCount and both masks. The defaults describe a 4 x
	// 4 picture.
	struct Header
	{
		uint32_t width = 4, height = 4, fourCC = 0, bitCount = 0;
		uint32_t redMask = 0, blueMask = 0, caps2 = 0;
	};

	// A file: the 128 header bytes, then `data`.
	std::vector<uint8_t> MakeFile(const Header& h, const std::vector<uint8_t>& data = {})
	{
		// Zero-filled, so every header word that isn't put below, the green and alpha masks among
		// them, reads as 0.
		std::vector<uint8_t> file(128 + data.size(), 0);
		std::copy(data.begin(), data.end(), file.begin() + 128);
		const auto put = [&](size_t offset, uint32_t v) { std::memcpy(file.data() + offset, &v, 4); };
		// Stored little-endian, these bytes spell "DDS ".
		put(0, 0x20534444);
		put(4, 124);
		put(8, 0x1007);
		put(12, h.height);
		put(16, h.width);
		put(76, 32);
		// The flags follow from fourCC alone, so a case with a bit count and a nonzero fourCC
		// still gets 0x4.
		put(80, h.fourCC ? 0x4 : 0x41);
		put(84, h.fourCC);
		put(88, h.bitCount);
		put(92, h.redMask);
		put(100, h.blueMask);
		put(108, 0x1000);
		put(112, h.caps2);
		return file;
	}

	// A refused file comes back as the empty image, so callers check the width before they touch a
	// pixel.
	Image DecodeBytes(std::vector<uint8_t> bytes)
	{
		MemoryReader reader(std::move(bytes));
		return ddsIO::Decode(reader);
	}

	// Copies the bytes out, because callers pass the temporary reader that encodeDDS returns and
	// keep using the result after it is gone.
	std::vector<uint8_t> Bytes(const MemoryReader& reader)
	{
		return std::vector<uint8_t>(reader.data(), reader.data() + reader.size());
	}

	// Takes only the first `capacity` bytes, like a full disk.
	class ShortWriter : public IWriter
	{
	public:
		// Capacity counts from the start of the output, header included.
		explicit ShortWriter(int64_t capacity) : m_capacity(capacity) {}
		bool isOpened() const override { return true; }
		int64_t size() const override { return m_size; }
		int64_t getPos() const override { return m_size; }
		bool setPos(int64_t) override { return false; }
		int64_t write(const void*, int64_t count) override
		{
			// m_size never passes m_capacity, so the difference can't go negative; once full, each
			// further write returns 0. With capacity 100, a first write of 128 bytes returns 100.
			const int64_t taken = std::min(count, m_capacity - m_size);
			m_size += taken;
			return taken;
		}

	private:
		int64_t m_capacity;
		int64_t m_size = 0;
	};
}

// Encodes one 8 x 4 picture in each format and compares header words at fixed offsets. The data
// sizes follow from its 32 pixels or two 4 x 4 tiles: 32 * 4 = 128 bytes uncompressed, 2 * 8 = 16
// for BC1, 2 * 16 = 32 for BC2 and BC3.
TEST(DDSTest, EncoderWritesTheHeaderFieldByField)
{
	const Image image(8, 4, Color(1, 2, 3, 4));
	const struct
	{
		DDSFormat format;
		// The pitch is 8 * 4 = 32 bytes per row when uncompressed and 0 for block formats, whose
		// masks are all zero too.
		uint32_t pitch, pixelFlags, fourCC, bitCount, masks[4];
		size_t dataBytes;
	} cases[] = {
		{ DDSFormat::Uncompressed, 32, 0x41, 0, 32, { 0xFF, 0xFF00, 0xFF0000, 0xFF000000 }, 128 },
		{ DDSFormat::BC1, 0, 0x5, FourCC("DXT1"), 0, {}, 16 },
		{ DDSFormat::BC2, 0, 0x5, FourCC("DXT3"), 0, {}, 32 },
		{ DDSFormat::BC3, 0, 0x5, FourCC("DXT5"), 0, {}, 32 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(int(c.format));
		const std::vector<uint8_t> file = Bytes(image.encodeDDS(c.format));
		// Must stop the test on a mismatch, since WordAt below reads through a raw pointer.
		ASSERT_EQ(file.size(), 128 + c.dataBytes);
		const uint8_t* f = file.data();
		EXPECT_EQ(WordAt(f, 0), 0x20534444u);
		EXPECT_EQ(WordAt(f, 4), 124u);
		EXPECT_EQ(WordAt(f, 8), 0x1007u);
		EXPECT_EQ(WordAt(f, 12), 4u);	// height
		EXPECT_EQ(WordAt(f, 16), 8u);	// width
		EXPECT_EQ(WordAt(f, 20), c.pitch);
		EXPECT_EQ(WordAt(f, 76), 32u);
		EXPECT_EQ(WordAt(f, 80), c.pixelFlags);
		EXPECT_EQ(WordAt(f, 84), c.fourCC);
		EXPECT_EQ(WordAt(f, 88), c.bitCount);
		for (int m = 0; m < 4; ++m)
		{
			EXPECT_EQ(WordAt(f, 92 + 4 * m), c.masks[m]);
		}
		EXPECT_EQ(WordAt(f, 108), 0x1000u);
		// Depth, mip count, the reserved words and caps2..4 are all zero.
		for (const size_t offset : { 24, 28, 32, 72, 112, 116, 120, 124 })
		{
			EXPECT_EQ(WordAt(f, offset), 0u) << "offset " << offset;
		}
	}
}

// Rebuilds each block with the single-block encoders and expects identical bytes in the file, so
// all three formats must share the same colour block as the reference encoder's.
TEST(DDSTest, BlockLayoutPutsAlphaBeforeColour)
{
	const Image image = NoiseImage(8, 8, 21);
	const std::vector<uint8_t> bc2 = Bytes(image.encodeDDS(DDSFormat::BC2));
	const std::vector<uint8_t> bc3 = Bytes(image.encodeDDS(DDSFormat::BC3));
	const std::vector<uint8_t> bc1 = Bytes(image.encodeDDS(DDSFormat::BC1));
	ASSERT_EQ(bc2.size(), 128u + 64);
	ASSERT_EQ(bc3.size(), 128u + 64);
	ASSERT_EQ(bc1.size(), 128u + 32);
	for (uint32_t tile = 0; tile < 4; ++tile)
	{
		// Tiles run left to right, then down: tile 3 starts at row 4, column 4. The 8 passed to
		// the encoders is the row stride in pixels.
		const Color* topLeft = image.row(tile / 2 * 4) + tile % 2 * 4;
		uint8_t colour[8], alpha2[8], alpha3[8];
		bc::EncodeBC1BlockReference(topLeft, 8, colour);
		bc::EncodeBC2AlphaBlock(topLeft, 8, alpha2);
		bc::EncodeBC3AlphaBlock(topLeft, 8, alpha3);
		EXPECT_EQ(std::memcmp(bc1.data() + 128 + 8 * tile, colour, 8), 0) << tile;
		EXPECT_EQ(std::memcmp(bc2.data() + 128 + 16 * tile, alpha2, 8), 0) << tile;
		// In the 16-byte formats colour fills the second half of a block: for tile 3 it starts at
		// 136 + 48 = 184 and ends at 192, the end of the file.
		EXPECT_EQ(std::memcmp(bc2.data() + 136 + 16 * tile, colour, 8), 0) << tile;
		EXPECT_EQ(std::memcmp(bc3.data() + 128 + 16 * tile, alpha3, 8), 0) << tile;
		EXPECT_EQ(std::memcmp(bc3.data() + 136 + 16 * tile, colour, 8), 0) << tile;
	}
}

TEST(DDSTest, BlockFormatsNeedSizesInMultiplesOfFour)
{
	LogCapture log;
	const Image image(6, 4, Color(1, 2, 3));
	for (const DDSFormat format : { DDSFormat::BC1, DDSFormat::BC2, DDSFormat::BC3 })
	{
		MemoryWriter writer;
		EXPECT_FALSE(ddsIO::Encode(image, writer, format));
		// The size check has to come before the header is written, so a refusal leaves the output
		// untouched.
		EXPECT_EQ(writer.size(), 0);
	}
	EXPECT_EQ(log.count(), 3u);
	EXPECT_TRUE(log.contains(LogLevel::Fail, kNotMultipleOf4Message));
	// Here the height is the bad side. It runs after the count above, so anything it logs can't
	// disturb the expected three.
	EXPECT_FALSE(Image(4, 6).encodeDDS(DDSFormat::BC1).isOpened());

	MemoryWriter writer;
	EXPECT_TRUE(ddsIO::Encode(image, writer, DDSFormat::Uncompressed));
	EXPECT_EQ(writer.size(), 128 + 6 * 4 * 4);
}

TEST(DDSTest, EncodeDDSSizesAndRefusals)
{
	// 256 * 256 tiles of 8 bytes make 524288.
	EXPECT_EQ(Image(1024, 1024, Color(9, 8, 7)).encodeDDS(DDSFormat::BC1).size(), 128 + 524288);
	const MemoryReader empty = Image().encodeDDS(DDSFormat::BC1);
	EXPECT_FALSE(empty.isOpened());
	EXPECT_EQ(empty.size(), 0);

	// True only when the writer took every byte: a short write in the header or in the data is a failure.
	const Image image(8, 8, Color(1, 2, 3));
	// BC1 needs 128 + 4 * 8 = 160 bytes here, so the capacities stop inside the header, right
	// after it, and one byte short of the end. Uncompressed needs 384, so all of them are too
	// small for it as well.
	for (const int64_t capacity : { 0, 100, 128, 128 + 31 })
	{
		ShortWriter writer(capacity);
		EXPECT_FALSE(ddsIO::Encode(image, writer, DDSFormat::BC1)) << capacity;
		ShortWriter raw(capacity);
		EXPECT_FALSE(ddsIO::Encode(image, raw, DDSFormat::Uncompressed)) << capacity;
	}
	ShortWriter enough(128 + 32);
	EXPECT_TRUE(ddsIO::Encode(image, enough, DDSFormat::BC1));
}

TEST(DDSTest, RoundTrips)
{
	const Image image = NoiseImage(12, 8, 4);
	const Image raw = DecodeBytes(Bytes(image.encodeDDS(DDSFormat::Uncompressed)));
	ASSERT_EQ(raw.width(), 12u);
	ASSERT_EQ(raw.height(), 8u);
	EXPECT_EQ(std::memcmp(raw.data(), image.data(), 12 * 8 * 4), 0);

	// Block formats decode to what the block decoders make of the encoder's blocks; DXT1 alpha is opaque.
	for (const DDSFormat format : { DDSFormat::BC1, DDSFormat::BC2, DDSFormat::BC3 })
	{
		SCOPED_TRACE(int(format));
		const std::vector<uint8_t> file = Bytes(image.encodeDDS(format));
		const Image decoded = DecodeBytes(file);
		ASSERT_EQ(decoded.width(), 12u);
		ASSERT_EQ(decoded.height(), 8u);
		const size_t blockBytes = format == DDSFormat::BC1 ? 8 : 16;
		// Starts opaque because BC1 has no alpha block to decode.
		Image expected(12, 8, Color(0, 0, 0, 255));
		for (uint32_t tile = 0; tile < 6; ++tile)
		{
			const uint8_t* block = file.data() + 128 + tile * blockBytes;
			// Three tiles per row: tile 4 starts at row 4, column 4.
			Color* topLeft = expected.row(tile / 3 * 4) + tile % 3 * 4;
			if (format == DDSFormat::BC2)
			{
				bc::DecodeBC2AlphaBlock(block, topLeft, 12);
			}
			if (format == DDSFormat::BC3)
			{
				bc::DecodeBC3AlphaBlock(block, topLeft, 12);
			}
			// Colour is the last 8 bytes of a block: offset 0 in BC1, offset 8 behind the alpha in
			// BC2 and BC3.
			bc::DecodeBC1Block(block + blockBytes - 8, topLeft, 12);
		}
		EXPECT_EQ(std::memcmp(decoded.data(), expected.data(), 12 * 8 * 4), 0);
	}
}

TEST(DDSTest, HostileHeadersAreRefusedOrDecodedWithinBounds)
{
	// Sixteen bytes hold one DXT3 or DXT5 block, or two DXT1 blocks.
	const std::vector<uint8_t> tile(16, 0);
	const std::vector<uint8_t> pixels(4 * 4 * 4, 0x11);
	// Short pixel data alone is no ground for refusal, as the cut DXT5 case shows, so the
	// oversized cases fail on their dimensions; 8196 is even a multiple of 4. An unknown FourCC
	// falls back to the bit count, yet 113, 36, 34 and ATI2 are refused despite a bit count of 32.
	const struct
	{
		const char* name;
		std::vector<uint8_t> file;
		uint32_t width, height;	// 0 x 0: the empty image
		// Null means that nothing at all may be logged.
		const char16_t* message;
	} cases[] = {
		{ "no bytes", {}, 0, 0, nullptr },
		{ "header cut after the width", [] { auto f = MakeFile({ 4, 4, FourCC("DXT1") }); f.resize(20); return f; }(),
			0, 0, nullptr },
		{ "header cut after 10 bytes", [] { auto f = MakeFile({ 4, 4, 0, 32 }); f.resize(10); return f; }(), 0, 0,
			nullptr },
		{ "DXT1 zero width", MakeFile({ 0, 4, FourCC("DXT1") }, tile), 0, 0, nullptr },
		{ "DXT5 zero height", MakeFile({ 4, 0, FourCC("DXT5") }, tile), 0, 0, nullptr },
		{ "32-bit zero size", MakeFile({ 0, 0, 0, 32 }), 0, 0, nullptr },
		{ "DXT1 width 8196", MakeFile({ 8196, 4, FourCC("DXT1") }, tile), 0, 0, nullptr },
		{ "DXT3 height 2^32-4", MakeFile({ 4, 0xFFFFFFFC, FourCC("DXT3") }, tile), 0, 0, nullptr },
		{ "32-bit width 8193", MakeFile({ 8193, 1, 0, 32 }, pixels), 0, 0, nullptr },
		{ "24-bit height 2^31", MakeFile({ 1, 0x80000000, 0, 24 }, pixels), 0, 0, nullptr },
		{ "DXT1 6 x 4", MakeFile({ 6, 4, FourCC("DXT1") }, tile), 0, 0, nullptr },
		{ "DXT3 4 x 6", MakeFile({ 4, 6, FourCC("DXT3") }, tile), 0, 0, nullptr },
		{ "DXT5 2 x 2", MakeFile({ 2, 2, FourCC("DXT5") }, tile), 0, 0, nullptr },
		{ "DXT1 4 x 4", MakeFile({ 4, 4, FourCC("DXT1") }, tile), 4, 4, nullptr },
		{ "DXT5 8 x 4, data cut short", MakeFile({ 8, 4, FourCC("DXT5") }, tile), 8, 4, nullptr },
		{ "cube map", MakeFile({ 4, 4, FourCC("DXT1"), 0, 0, 0, 0xFE00 }, tile), 0, 0, kCubeMapMessage },
		{ "cube map flag alone", MakeFile({ 4, 4, 0, 32, 0, 0, 0x200 }, pixels), 0, 0, kCubeMapMessage },
		{ "float format 113", MakeFile({ 4, 4, 113, 32 }, pixels), 0, 0, nullptr },
		{ "16-bit integer format 36", MakeFile({ 4, 4, 36, 32 }, pixels), 0, 0, nullptr },
		{ "format 34", MakeFile({ 4, 4, 34, 32 }, pixels), 0, 0, nullptr },
		{ "ATI1", MakeFile({ 4, 4, FourCC("ATI1") }, tile), 0, 0, nullptr },
		{ "ATI2", MakeFile({ 4, 4, FourCC("ATI2"), 32 }, pixels), 0, 0, nullptr },
		{ "unknown FourCC, no bit count", MakeFile({ 4, 4, FourCC("DX10") }, pixels), 0, 0, nullptr },
		{ "unknown FourCC, 32-bit", MakeFile({ 4, 4, FourCC("BC7 "), 32 }, pixels), 4, 4, nullptr },
		{ "bit count 0", MakeFile({ 4, 4, 0, 0 }, pixels), 0, 0, nullptr },
		{ "bit count 8", MakeFile({ 4, 4, 0, 8 }, pixels), 0, 0, nullptr },
		{ "bit count 16", MakeFile({ 4, 4, 0, 16 }, pixels), 0, 0, nullptr },
		{ "bit count 24", MakeFile({ 4, 4, 0, 24 }, pixels), 4, 4, nullptr },
		{ "bit count 32", MakeFile({ 4, 4, 0, 32 }, pixels), 4, 4, nullptr },
		{ "bit count 32, 10:10:10:2", MakeFile({ 4, 4, 0, 32, 0x3FF00000 }, pixels), 0, 0, nullptr },
		{ "bit count 48", MakeFile({ 4, 4, 0, 48 }, pixels), 0, 0, nullptr },
		{ "bit count 2^32-1", MakeFile({ 4, 4, 0, 0xFFFFFFFF }, pixels), 0, 0, nullptr },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Created anew for each case, so the counts below cover one decode only.
		LogCapture log;
		const Image image = DecodeBytes(c.file);
		EXPECT_EQ(image.width(), c.width);
		EXPECT_EQ(image.height(), c.height);
		EXPECT_EQ(image.isEmpty(), c.width == 0);
		if (c.message)
		{
			EXPECT_EQ(log.count(), 1u);
			EXPECT_TRUE(log.contains(LogLevel::Fail, c.message));
		}
		else
		{
			EXPECT_EQ(log.count(), 0u);
		}
	}
}

TEST(DDSTest, ShortDataDecodesAsZeros)
{
	// DXT1, two tiles, only the first block present: the second reads as black, alpha stays opaque.
	const std::vector<uint8_t> red = { 0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0 };
	const Image dxt1 = DecodeBytes(MakeFile({ 8, 4, FourCC("DXT1") }, red));
	ASSERT_EQ(dxt1.width(), 8u);
	// The block's first colour is 0xF800, red 31 in five bits, and all indices are 0. Red widens
	// by a plain shift, 31 * 8 = 248, not to 255.
	EXPECT_EQ(dxt1(0, 0), Color(248, 0, 0, 255));
	EXPECT_EQ(dxt1(7, 3), Color(0, 0, 0, 255));

	// DXT5: the missing block is alpha 0 as well.
	const Image dxt5 = DecodeBytes(MakeFile({ 8, 4, FourCC("DXT5") }, { 200, 100, 0, 0, 0, 0, 0, 0 }));
	ASSERT_EQ(dxt5.width(), 8u);
	// The eight bytes are only the first tile's alpha half: endpoints 200 and 100 with zero
	// indices, which pick the first endpoint.
	EXPECT_EQ(dxt5(0, 0).a, 200);
	EXPECT_EQ(dxt5(7, 3), Color(0, 0, 0, 0));

	// 24-bit, a short second row: it keeps what the row buffer held from the first.
	const Image rgb = DecodeBytes(MakeFile({ 2, 2, 0, 24 }, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
	ASSERT_EQ(rgb.width(), 2u);
	EXPECT_EQ(rgb(0, 0), Color(3, 2, 1, 255));
	EXPECT_EQ(rgb(1, 0), Color(6, 5, 4, 255));
	EXPECT_EQ(rgb(0, 1), Color(9, 8, 7, 255));
	// The second row puts 7, 8, 9 over the first half of the six-byte buffer; 4, 5, 6 remain and,
	// stored blue first, read as (6, 5, 4).
	EXPECT_EQ(rgb(1, 1), Color(6, 5, 4, 255));

	// 32-bit, cut short: the rest is zero rather than whatever memory held.
	const Image rgba = DecodeBytes(MakeFile({ 2, 1, 0, 32 }, { 1, 2, 3, 4, 5 }));
	ASSERT_EQ(rgba.width(), 2u);
	// The blue mask is 0 here, which leaves the stored order unswapped.
	EXPECT_EQ(rgba(0, 0), Color(1, 2, 3, 4));
	EXPECT_EQ(rgba(1, 0), Color(5, 0, 0, 0));
}

// Decodes the same four bytes under different masks: blue at 0xFF0000 keeps their order, blue at
// 0xFF swaps the first and third, and alpha stays fourth.
TEST(DDSTest, ThirtyTwoBitChannelOrderFollowsTheBlueMask)
{
	const std::vector<uint8_t> bytes = { 10, 20, 30, 40 };
	EXPECT_EQ(DecodeBytes(MakeFile({ 1, 1, 0, 32, 0xFF, 0xFF0000 }, bytes))(0, 0), Color(10, 20, 30, 40));
	EXPECT_EQ(DecodeBytes(MakeFile({ 1, 1, 0, 32, 0xFF0000, 0xFF }, bytes))(0, 0), Color(30, 20, 10, 40));
	// A blue mask doesn't make up for a bit count of 0.
	EXPECT_EQ(DecodeBytes(MakeFile({ 1, 1, 0, 0, 0, 0xFF }, bytes)).isEmpty(), true);
}
