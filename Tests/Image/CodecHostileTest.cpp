// Damaged and hostile files for every decoder: each must give the empty image (no crash, no access outside a
// buffer; the sanitizer build checks the latter), and damage that leaves a usable picture must give exactly it.
#include <functional>
#include <zlib.h>
#include <gtest/gtest.h>
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"
#include "Image/Codecs/Codec.hpp"
#include "CodecTestSupport.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	// The format alone can't tell two entries apart, since lossy and lossless WebP share one, so
	// failure messages print the name.
	struct Encoded
	{
		const char* name;
		ImageFormat format;
		std::string bytes;
	};

	// One entry per encoder, WebP twice: quality 95 and 100. HostileHeadersGiveTheEmptyImage picks
	// its PNG, JPEG, JPEG 2000 and TIFF bytes out of this list by format, so a second entry of one
	// of those four would silently replace the first there.
	std::vector<Encoded> EncodeAll(const Image& image)
	{
		return {
			{ "png", ImageFormat::PNG, EncodeToBytes([&](IWriter& w) { return codec::EncodePNG(image, w, 248); }) },
			{ "jpeg", ImageFormat::JPEG, EncodeToBytes([&](IWriter& w) { return codec::EncodeJPEG(image, w, 90); }) },
			{ "jp2", ImageFormat::JPEG2000, EncodeToBytes([&](IWriter& w) { return codec::EncodeJPEG2000(image, w, 10); }) },
			{ "webp", ImageFormat::WebP, EncodeToBytes([&](IWriter& w) { return codec::EncodeWebP(image, w, 95, 1); }) },
			{ "webp-lossless", ImageFormat::WebP, EncodeToBytes([&](IWriter& w) { return codec::EncodeWebP(image, w, 100, 1); }) },
			{ "bmp", ImageFormat::BMP, EncodeToBytes([&](IWriter& w) { return codec::EncodeBMP(image, w); }) },
			{ "tga", ImageFormat::TGA, EncodeToBytes([&](IWriter& w) { return codec::EncodeTGA(image, w); }) },
			{ "ppm", ImageFormat::PPM, EncodeToBytes([&](IWriter& w) { return codec::EncodePPM(image, w); }) },
			{ "gif", ImageFormat::GIF, EncodeToBytes([&](IWriter& w) { return codec::EncodeGIF(image, w); }) },
			{ "tiff", ImageFormat::TIFF, EncodeToBytes([&](IWriter& w) { return codec::EncodeTIFF(image, w); }) },
		};
	}

	// Takes the format from the caller, unlike the loads by file path in the last test.
	Image Load(const std::string& bytes, ImageFormat format)
	{
		MemoryReader reader = ReaderOf(bytes);
		return Image(reader, format);
	}

	// A PNG chunk's CRC after its data was changed, so the damage reaches the size checks and not the CRC check.
	void FixPNGChunkCRC(std::string& png, size_t chunkStart, uint32_t dataLength)
	{
		// The CRC covers the chunk's four-byte type and its data but not the length field, hence
		// the start at +4 and the four extra bytes.
		const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunkStart + 4), dataLength + 4);
		// The CRC follows length (4), type (4) and data: for the header chunk at 8 with 13 data
		// bytes that is byte 29.
		Put32BE(png, chunkStart + 8 + dataLength, static_cast<uint32_t>(crc));
	}

	// The signature takes bytes 0 to 7 and the header chunk comes first, its length at 8 and its
	// type at 12, so width and height are at 16 and 20. The string is taken by value, which lets
	// one encoded file serve many cases.
	std::string PNGWithSize(std::string png, uint32_t w, uint32_t h)
	{
		Put32BE(png, 16, w);
		Put32BE(png, 20, h);
		FixPNGChunkCRC(png, 8, 13);
		return png;
	}

	// Needs a baseline file, whose frame marker is FF C0; a progressive one has FF C2. After the
	// marker come a two-byte length and one byte of precision, then the height before the width.
	std::string WithSOFSize(std::string jpeg, uint32_t w, uint32_t h)
	{
		const size_t sof = jpeg.find("\xFF\xC0");
		EXPECT_NE(sof, std::string::npos);
		Put16BE(jpeg, sof + 5, h);
		Put16BE(jpeg, sof + 7, w);
		return jpeg;
	}

	// Finds the SIZ marker, FF 51. Its length and capability fields take two bytes each, so the
	// grid's width lies at +6 and its height at +10, both 32 bits wide. The tile sizes behind them
	// keep their old values.
	std::string WithSIZSize(std::string jp2, uint32_t w, uint32_t h)
	{
		const size_t siz = jp2.find("\xFF\x51");
		EXPECT_NE(siz, std::string::npos);
		Put32BE(jp2, siz + 6, w);
		Put32BE(jp2, siz + 10, h);
		return jp2;
	}

	// Our TIFF writer puts short or long width and height entries in the first directory.
	std::string WithTIFFSize(std::string tiff, uint32_t w, uint32_t h)
	{
		// Bytes 4 to 7 hold the directory's offset, lowest byte first. Each char goes through
		// uint8_t because a negative one would smear sign bits over the higher bytes, and the top
		// byte is widened before its shift so that it can't overflow an int.
		const uint32_t ifd = static_cast<uint8_t>(tiff[4]) | (static_cast<uint8_t>(tiff[5]) << 8) | (static_cast<uint8_t>(tiff[6]) << 16)
			| (static_cast<uint32_t>(static_cast<uint8_t>(tiff[7])) << 24);
		const uint32_t count = static_cast<uint8_t>(tiff[ifd]) | (static_cast<uint8_t>(tiff[ifd + 1]) << 8);
		for (uint32_t i = 0; i < count; ++i)
		{
			// The directory opens with a two-byte count, then entries of 12 bytes: tag (2), type
			// (2), count (4), value (4).
			const size_t entry = ifd + 2 + i * 12;
			const uint32_t tag = static_cast<uint8_t>(tiff[entry]) | (static_cast<uint8_t>(tiff[entry + 1]) << 8);
			// 256 is the width tag, 257 the height tag.
			if (tag == 256 || tag == 257)
			{
				// A short entry holds 16 bits only, so without the change of type a size such as
				// 0xFFFFFFFF could not be stated.
				Put16LE(tiff, entry + 2, 4);	// LONG
				Put32LE(tiff, entry + 8, tag == 256 ? w : h);
			}
		}
		return tiff;
	}

	// Lossless WebP header with a stated size and no image data behind it.
	std::string VP8LHeader(uint32_t w, uint32_t h)
	{
		std::string s = "RIFF\0\0\0\0WEBPVP8L\0\0\0\0";
		s.resize(20);
		// Each side is stored less one in 14 bits, width lowest. 16384 becomes 0x3FFF, the largest
		// that fits, and 0 can't be expressed, which is why WebP has no zero-size case.
		const uint32_t bits = (w - 1) | ((h - 1) << 14);
		s += '\x2F';
		s += std::string(4, '\0');
		Put32LE(s, 21, bits);
		s += std::string(16, '\0');
		Put32LE(s, 4, static_cast<uint32_t>(s.size() - 8));
		Put32LE(s, 16, static_cast<uint32_t>(s.size() - 20));
		return s;
	}

	// A 14-byte file header and a 40-byte info header, with the pixel data stated to start at 54;
	// palette and pixels are for the caller to append. A negative height means rows stored top to
	// bottom. infoSize changes only the stated size, never the bytes laid out, so 12 claims the
	// old core header over the same 54 bytes.
	std::string BMPHeader(int32_t w, int32_t h, uint16_t bits, uint32_t compression = 0, uint32_t infoSize = 40)
	{
		std::string s(54, '\0');
		s[0] = 'B';
		s[1] = 'M';
		Put32LE(s, 10, 54);
		Put32LE(s, 14, infoSize);
		Put32LE(s, 18, static_cast<uint32_t>(w));
		Put32LE(s, 22, static_cast<uint32_t>(h));
		Put16LE(s, 26, 1);
		Put16LE(s, 28, bits);
		Put32LE(s, 30, compression);
		return s;
	}

	// Type 2 is plain true colour, 10 its run-length form and 1 colour-mapped. idLength is only
	// stated: no id bytes are added, so 255 points past the end of a short file.
	std::string TGAHeader(uint32_t w, uint32_t h, uint8_t depth, uint8_t type = 2, uint8_t idLength = 0)
	{
		std::string s(18, '\0');
		s[0] = static_cast<char>(idLength);
		s[2] = static_cast<char>(type);
		Put16LE(s, 12, w);
		Put16LE(s, 14, h);
		s[16] = static_cast<char>(depth);
		return s;
	}

	// The signature and the seven-byte screen descriptor make 13 bytes, followed by the palette,
	// so rest starts at byte 19. It must bring its own frames and the closing semicolon.
	std::string GIFScreen(uint32_t w, uint32_t h, std::string rest)
	{
		std::string s = "GIF89a";
		s += std::string(7, '\0');
		Put16LE(s, 6, w);
		Put16LE(s, 8, h);
		s[10] = '\x80';	// global colour table of two entries
		// Red and blue, with no black among them, so a black pixel can't have come from this
		// palette. The length is passed because the literal holds zero bytes, at which it would
		// otherwise end.
		return s + std::string("\xFF\x00\x00\x00\x00\xFF", 6) + rest;
	}
}

TEST(CodecHostileTest, TruncatedFilesGiveTheEmptyImage)
{
	// Neither side is a multiple of 8, so the JPEG ends in partly filled blocks.
	const Image source = MakeTestImage(37, 23);
	for (const Encoded& e : EncodeAll(source))
	{
		// The whole file must load first, or the empty images below would prove nothing about the
		// cuts.
		ASSERT_FALSE(Load(e.bytes, e.format).isEmpty()) << e.name;
		const size_t size = e.bytes.size();
		// The fixed cuts fall among signatures and headers: 8 leaves exactly a PNG signature, 17
		// is one byte short of a TGA header, 30 ends inside the BMP headers. The two fractions
		// reach into the body. Each cut must be below the file's size, since substr would
		// otherwise return the whole, loadable file.
		for (const size_t cut : { size_t(0), size_t(1), size_t(8), size_t(17), size_t(30), size * 2 / 5, size * 3 / 4 })
		{
			EXPECT_TRUE(Load(e.bytes.substr(0, cut), e.format).isEmpty()) << e.name << " cut at " << cut << " of " << size;
		}
	}
}

TEST(CodecHostileTest, HostileHeadersGiveTheEmptyImage)
{
	// Many cases below keep the true 16 or 8 for one side, so that only the other is at fault.
	const Image source = MakeTestImage(16, 8);
	std::string png, jpeg, jp2, tiff;
	for (const Encoded& e : EncodeAll(source))
	{
		if (e.format == ImageFormat::PNG) png = e.bytes;
		if (e.format == ImageFormat::JPEG) jpeg = e.bytes;
		if (e.format == ImageFormat::JPEG2000) jp2 = e.bytes;
		if (e.format == ImageFormat::TIFF) tiff = e.bytes;
	}
	// One row of 16 pixels at 24 bits: 48 bytes, a multiple of 4, so a BMP row needs no padding. A
	// header stating 16 x 1 is therefore fully backed by data, and such a case can fail only
	// through the field it damages; 16 x 2 would need 96 bytes.
	const std::string pixels24 = std::string(16 * 3, '\x7F');
	// In the TGA packets the top bit marks a run and the low seven bits hold the count less one:
	// 0x84 is a run of 5 for a 4-pixel image, 0x02 is 3 raw pixels for 2, and 0x03 promises 4 raw
	// pixels with two bytes behind it. In the wide GIF frame, 60 EA is 60000, lowest byte first.
	const struct { const char* what; std::string bytes; ImageFormat format; } cases[] = {
		{ "png width 0", PNGWithSize(png, 0, 8), ImageFormat::PNG },
		{ "png height 0", PNGWithSize(png, 16, 0), ImageFormat::PNG },
		{ "png width 9000", PNGWithSize(png, 9000, 8), ImageFormat::PNG },
		{ "png 2^31 - 1 square", PNGWithSize(png, 0x7FFFFFFF, 0x7FFFFFFF), ImageFormat::PNG },
		{ "png larger than its data", PNGWithSize(png, 16, 400), ImageFormat::PNG },
		{ "png damaged CRC", [&] { std::string s = png; s[29] ^= 1; return s; }(), ImageFormat::PNG },
		{ "jpeg width 0", WithSOFSize(jpeg, 0, 8), ImageFormat::JPEG },
		{ "jpeg height 9000", WithSOFSize(jpeg, 16, 9000), ImageFormat::JPEG },
		{ "jpeg 65535 square", WithSOFSize(jpeg, 65535, 65535), ImageFormat::JPEG },
		{ "jpeg larger than its data", WithSOFSize(jpeg, 16, 400), ImageFormat::JPEG },
		{ "jp2 width 9000", WithSIZSize(jp2, 9000, 8), ImageFormat::JPEG2000 },
		{ "jp2 2^32 - 1 square", WithSIZSize(jp2, 0xFFFFFFFF, 0xFFFFFFFF), ImageFormat::JPEG2000 },
		{ "jp2 width 0", WithSIZSize(jp2, 0, 8), ImageFormat::JPEG2000 },
		{ "webp 9000 x 10", VP8LHeader(9000, 10), ImageFormat::WebP },
		{ "webp 16384 square", VP8LHeader(16384, 16384), ImageFormat::WebP },
		{ "webp without data", VP8LHeader(16, 8), ImageFormat::WebP },
		{ "tiff width 0", WithTIFFSize(tiff, 0, 8), ImageFormat::TIFF },
		{ "tiff width 9000", WithTIFFSize(tiff, 9000, 8), ImageFormat::TIFF },
		{ "tiff 2^32 - 1 square", WithTIFFSize(tiff, 0xFFFFFFFF, 0xFFFFFFFF), ImageFormat::TIFF },
		{ "tiff larger than its data", WithTIFFSize(tiff, 16, 4000), ImageFormat::TIFF },
		{ "bmp width 0", BMPHeader(0, 1, 24) + pixels24, ImageFormat::BMP },
		{ "bmp height 0", BMPHeader(16, 0, 24) + pixels24, ImageFormat::BMP },
		{ "bmp width 9000", BMPHeader(9000, 1, 24) + pixels24, ImageFormat::BMP },
		{ "bmp height -9000", BMPHeader(16, -9000, 24) + pixels24, ImageFormat::BMP },
		{ "bmp height INT_MIN", BMPHeader(16, INT32_MIN, 24) + pixels24, ImageFormat::BMP },
		{ "bmp negative width", BMPHeader(-16, 1, 24) + pixels24, ImageFormat::BMP },
		{ "bmp 8192 square, one row", BMPHeader(8192, 8192, 24) + pixels24, ImageFormat::BMP },
		{ "bmp rows missing", BMPHeader(16, 2, 24) + pixels24, ImageFormat::BMP },
		{ "bmp 16 bits", BMPHeader(16, 1, 16) + pixels24, ImageFormat::BMP },
		{ "bmp RLE8", BMPHeader(16, 1, 8, 1) + pixels24, ImageFormat::BMP },
		{ "bmp core header", BMPHeader(16, 1, 24, 0, 12) + pixels24, ImageFormat::BMP },
		{ "bmp palette of 300", [&] { std::string s = BMPHeader(4, 1, 8); Put32LE(s, 46, 300); return s + std::string(1300, '\0'); }(), ImageFormat::BMP },
		{ "bmp data offset past the end", [&] { std::string s = BMPHeader(16, 1, 24); Put32LE(s, 10, 0xFFFFFFF0); return s + pixels24; }(), ImageFormat::BMP },
		{ "bmp wrong magic", "XM" + (BMPHeader(16, 1, 24) + pixels24).substr(2), ImageFormat::BMP },
		{ "tga width 0", TGAHeader(0, 1, 24) + pixels24, ImageFormat::TGA },
		{ "tga width 9000", TGAHeader(9000, 1, 24) + pixels24, ImageFormat::TGA },
		{ "tga 65535 square", TGAHeader(65535, 65535, 32) + pixels24, ImageFormat::TGA },
		{ "tga 16 bits", TGAHeader(16, 1, 16) + pixels24, ImageFormat::TGA },
		{ "tga 8 bits", TGAHeader(16, 1, 8) + pixels24, ImageFormat::TGA },
		{ "tga data short", TGAHeader(16, 2, 24) + pixels24, ImageFormat::TGA },
		{ "tga id past the end", TGAHeader(16, 1, 24, 2, 255) + pixels24, ImageFormat::TGA },
		{ "tga colour map past the end", [&] { std::string s = TGAHeader(16, 1, 24); s[1] = 1; Put16LE(s, 5, 65535); s[7] = 32; return s + pixels24; }(), ImageFormat::TGA },
		{ "tga run past the image", TGAHeader(4, 1, 24, 10) + std::string("\x84\x01\x02\x03", 4), ImageFormat::TGA },
		{ "tga raw packet past the image", TGAHeader(2, 1, 24, 10) + std::string("\x02", 1) + std::string(9, '\x05'), ImageFormat::TGA },
		{ "tga run-length data short", TGAHeader(4, 1, 24, 10) + std::string("\x03\x01\x02", 3), ImageFormat::TGA },
		{ "tga run-length 8192 square from 4 bytes", TGAHeader(8192, 8192, 24, 10) + std::string("\xFF\x01\x02\x03", 4), ImageFormat::TGA },
		{ "tga colour-mapped", TGAHeader(4, 1, 24, 1) + std::string(12, '\x01'), ImageFormat::TGA },
		{ "ppm maxval 65535", "P3\n1 1\n65535\n1 2 3\n", ImageFormat::PPM },
		{ "ppm maxval 0", "P3\n1 1\n0\n0 0 0\n", ImageFormat::PPM },
		{ "ppm width 0", "P3\n0 1\n255\n", ImageFormat::PPM },
		{ "ppm width 9000", "P3\n9000 1\n255\n1 2 3\n", ImageFormat::PPM },
		{ "ppm negative height", "P3\n1 -1\n255\n1 2 3\n", ImageFormat::PPM },
		{ "ppm overflowing width", "P3\n99999999999999999999999 1\n255\n1 2 3\n", ImageFormat::PPM },
		{ "ppm pixel missing", "P3\n2 1\n255\n1 2 3\n4 5\n", ImageFormat::PPM },
		{ "ppm letters", "P3\n1 1\n255\n1 two 3\n", ImageFormat::PPM },
		{ "ppm no size", "P3\n# only a comment\n", ImageFormat::PPM },
		{ "ppm 8192 square without data", "P3\n8192 8192\n255\n1 2 3\n", ImageFormat::PPM },
		{ "ppm binary short", "P6\n2 2\n255\n\x01\x02\x03", ImageFormat::PPM },
		{ "ppm greyscale magic", "P2\n1 1\n255\n1\n", ImageFormat::PPM },
		{ "gif screen 0 x 0", GIFScreen(0, 0, ""), ImageFormat::GIF },
		{ "gif screen 9000 wide", GIFScreen(9000, 1, ""), ImageFormat::GIF },
		{ "gif without frames", GIFScreen(2, 1, ";"), ImageFormat::GIF },
		{ "gif frame without data", GIFScreen(2, 1, std::string("\x2C\0\0\0\0\x02\0\x01\0\0\x02", 11)), ImageFormat::GIF },
		{ "gif frame 60000 wide", GIFScreen(2, 1, std::string("\x2C\0\0\0\0\x60\xEA\x01\0\0\x02\x02\xDC\x0A\0;", 16)), ImageFormat::GIF },
	};
	for (const auto& c : cases)
	{
		EXPECT_TRUE(Load(c.bytes, c.format).isEmpty()) << c.what;
	}
}

TEST(CodecHostileTest, DamageThatLeavesAPictureIsContained)
{
	// A GIF whose pixels index past its two-colour palette: they come out opaque black, read from nowhere else.
	// LZW codes (3 bits): clear, 3, 3, end of information.
	const std::string gif = GIFScreen(2, 1, std::string("\x2C\0\0\0\0\x02\0\x01\0\0\x02\x02\xDC\x0A\0;", 16));
	// Read from the lowest bit, DC 0A gives the codes 4 (clear), 3, 3 and 5 (end). Index 3 is
	// valid for the stated code size of 2 bits, but the palette has only entries 0 and 1.
	const Image fromGIF = Load(gif, ImageFormat::GIF);
	// Fatal on failure, because the pixels read next exist only if the picture has its size.
	ASSERT_EQ(fromGIF.width(), 2u);
	EXPECT_EQ(fromGIF(0, 0), Color(0, 0, 0, 255));
	EXPECT_EQ(fromGIF(1, 0), Color(0, 0, 0, 255));

	// A frame partly outside the logical screen is clipped to it.
	const std::string outside = GIFScreen(1, 1, std::string("\x2C\0\0\0\0\x02\0\x01\0\0\x02\x02\xDC\x0A\0;", 16));
	// The same frame, two pixels wide, on a 1 x 1 screen: the picture takes the screen's width and
	// the second pixel has no place in it.
	const Image clipped = Load(outside, ImageFormat::GIF);
	ASSERT_EQ(clipped.width(), 1u);

	// A BMP of 8 bits whose indices pass its palette of two.
	std::string bmp = BMPHeader(3, 1, 8);
	// Byte 46 is the count of palette colours used; left at 0 it would mean all 256 for 8 bits.
	Put32LE(bmp, 46, 2);
	bmp += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8) + std::string("\x00\x01\xFF\x00", 4);
	const Image fromBMP = Load(bmp, ImageFormat::BMP);
	ASSERT_EQ(fromBMP.width(), 3u);
	// The third pixel's index is 0xFF, far past the two entries. They are red and blue, so black
	// shows that neither was used.
	EXPECT_EQ(fromBMP(2, 0), Color(0, 0, 0, 255));

	// Wrong content behind a right extension: detection by content, and the name-only formats refuse.
	TempDir dir;
	// The bytes match no signature. TGA has none to check, and read as its header they state a
	// colour-mapped picture of 257 x 257, far more than 64 bytes can hold.
	const std::string junk(64, '\x01');
	for (const char* name : { "a.png", "a.jpg", "a.gif", "a.tga", "a.ppm", "a.bmp", "a.webp", "a.tiff", "a.jp2" })
	{
		WriteFileBytes(dir.file(name), junk);
		EXPECT_TRUE(Image(dir.filePath(name)).isEmpty()) << name;
	}
	// The opposite case: a valid BMP under a PNG name must load, so the content has to win over
	// the extension.
	const std::string bmpFile = EncodeToBytes([&](IWriter& w) { return codec::EncodeBMP(MakeTestImage(4, 4), w); });
	WriteFileBytes(dir.file("really-a-bmp.png"), bmpFile);
	EXPECT_EQ(Image(dir.filePath("really-a-bmp.png")).width(), 4u);
}
