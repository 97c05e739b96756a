// Image file detection, the codecs' round trips, and Image's load and save paths with their messages.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include "Base/BinaryReader.hpp"
#include "Base/FileArchive.hpp"
#include "Base/MemoryWriter.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"
#include "Image/Codecs/Codec.hpp"
#include "Image/ImageDetect.hpp"
#include "CodecTestSupport.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	std::string Head(std::string bytes)
	{
		bytes.resize(16, '\0');
		return bytes;
	}
}

TEST(ImageDetectTest, FirstBytesAndNameDecide)
{
	using F = ImageFormat;
	const struct { std::string bytes; const char16_t* name; F expected; } cases[] = {
		{ Head("DDS "), u"", F::DDS },
		{ Head("\x89PNG\r\n\x1A\n"), u"", F::PNG },
		{ Head("\x89PNG\r\n\x1A\r"), u"x.png", F::Unknown },
		{ Head(std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)), u"", F::JPEG },
		{ Head(std::string("\xFF\xD8\xFF\xE1\0\x10" "Exif", 10)), u"", F::JPEG },
		// APP0 that is not JFIF, APP1 that is not Exif, and a JFIF tag behind APP1: all Unknown.
		{ Head(std::string("\xFF\xD8\xFF\xE0\0\x10JFXX", 10)), u"a.jpg", F::Unknown },
		{ Head(std::string("\xFF\xD8\xFF\xE1\0\x10http", 10)), u"a.jpg", F::Unknown },
		{ Head(std::string("\xFF\xD8\xFF\xE1\0\x10JFIF", 10)), u"", F::Unknown },
		{ Head(std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)), u"", F::JPEG2000 },
		{ Head("BM"), u"", F::BMP },
		{ Head(std::string("RIFF\0\0\0\0WEBPVP8L", 16)), u"", F::WebP },
		{ Head(std::string("RIFF\0\0\0\0WAVEfmt ", 16)), u"", F::Unknown },
		{ Head("GIF89a"), u"", F::GIF },
		{ Head(std::string("II*\0", 4)), u"", F::TIFF },
		{ Head(std::string("MM\0*", 4)), u"", F::TIFF },
		{ Head(std::string("II+\0", 4)), u"", F::Unknown },
		{ Head("P3\n1 1\n255\n"), u"", F::PPM },
		{ Head("P6\n1 1\n255\n"), u"", F::Unknown },
		{ Head("P6\n1 1\n255\n"), u"dir/Shot.PPM", F::PPM },
		{ Head("anything"), u"a.TGA", F::TGA },
		{ Head("anything"), u"a.tga.bak", F::Unknown },
		// Magic wins over the name; PPM is tested before TGA.
		{ Head("BM"), u"a.tga", F::BMP },
		{ Head("P3 1 1 255"), u"a.tga", F::PPM },
		{ Head(""), u"", F::Unknown },
	};
	for (const auto& c : cases)
	{
		MemoryReader reader = ReaderOf(c.bytes);
		EXPECT_EQ(DetectImageFormat(reader, c.name), c.expected) << ToUTF8(c.name) << " " << c.bytes;
		EXPECT_EQ(reader.getPos(), 0);
	}
	// Fifteen bytes are too few to say anything, even with a telling name.
	MemoryReader shortReader = ReaderOf(std::string("\x89PNG\r\n\x1A\n1234567", 15));
	EXPECT_EQ(DetectImageFormat(shortReader, u"a.tga"), F::Unknown);
	EXPECT_EQ(DetectImageFormat(MemoryReader(), u"a.tga"), F::Unknown);
}

TEST(ImageDetectTest, SaveFormatFromExtension)
{
	using F = ImageFormat;
	const struct { const char16_t* path; F expected; } cases[] = {
		{ u"shot.PNG", F::PNG }, { u"a.dds", F::DDS }, { u"a.jpg", F::JPEG }, { u"a.JPEG", F::JPEG }, { u"a.jp2", F::JPEG2000 },
		{ u"a.bmp", F::BMP }, { u"a.webp", F::WebP }, { u"a.gif", F::GIF }, { u"a.tif", F::TIFF }, { u"a.Tiff", F::TIFF },
		{ u"a.tga", F::TGA }, { u"a.ppm", F::PPM }, { u"shot", F::Unknown }, { u"shot.xyz", F::Unknown },
		{ u"dir.png/shot", F::Unknown }, { u"a.png.", F::Unknown }, { u"archive.tar.png", F::PNG },
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(ImageFormatFromExtension(c.path), c.expected) << ToUTF8(c.path);
	}
}

// Save by extension and load by content detection. Lossless formats give the pixels back exactly (alpha too
// where the format keeps it); lossy ones stay within the stated tolerance.
TEST(CodecRoundTripTest, SaveAndLoadEveryFormat)
{
	enum Picture { kSharp, kPalette, kSmooth };
	const struct { const char* name; bool keepsAlpha; int maxDiff; double meanDiff; Picture picture; } cases[] = {
		{ "a.png", true, 0, 0, kSharp },
		{ "a.bmp", false, 0, 0, kSharp },
		{ "a.tga", true, 0, 0, kSharp },
		{ "a.ppm", false, 0, 0, kSharp },
		{ "a.tiff", true, 0, 0, kSharp },
		{ "a.gif", true, 0, 0, kPalette },
		// Lossy formats on smooth content: JPEG quality 90 with 4:2:0 chroma; WebP quality 95 (alpha exact);
		// JPEG 2000 at rate 10 with the irreversible wavelet, whose alpha is not read back (always 255).
		{ "a.jpg", false, 8, 1.5, kSmooth },
		{ "a.webp", true, 8, 1.5, kSmooth },
		{ "a.jp2", false, 8, 1.5, kSmooth },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Image source = c.picture == kPalette ? MakePaletteImage() : (c.picture == kSmooth ? MakeSmoothImage() : MakeTestImage());
		ASSERT_TRUE(source.save(dir.filePath(c.name)));
		const Image loaded(dir.filePath(c.name));
		const Image expected = c.keepsAlpha ? source : Opaque(source);
		const Difference d = Compare(expected, loaded);
		EXPECT_TRUE(d.sameSize) << Describe(d);
		EXPECT_LE(d.maxDiff, c.maxDiff) << Describe(d);
		EXPECT_LE(d.meanDiff, c.meanDiff) << Describe(d);
	}
}

TEST(CodecRoundTripTest, LossyEncodersHonourQuality)
{
	const Image source = MakeSmoothImage(64, 48, false);
	const auto jpegError = [&](int quality) {
		MemoryReader jpeg = source.encodeJPEG(quality);
		const Difference d = Compare(source, Image(jpeg, ImageFormat::JPEG));
		EXPECT_TRUE(d.sameSize);
		return d.meanDiff;
	};
	EXPECT_LT(jpegError(100), jpegError(20));
	EXPECT_EQ(BytesOf(source.encodeJPEG(250)), BytesOf(source.encodeJPEG(100)));
	EXPECT_EQ(BytesOf(source.encodeJPEG(-5)), BytesOf(source.encodeJPEG(0)));

	// WebP at 100 is lossless, alpha and the colour under transparent pixels included.
	Image transparent = MakeTestImage(33, 17, true);
	transparent(3, 3) = Color(12, 34, 56, 0);
	MemoryWriter writer;
	ASSERT_TRUE(codec::EncodeWebP(transparent, writer, 100, 1));
	MemoryReader reader = writer.handOver();
	EXPECT_EQ(Compare(transparent, Image(reader, ImageFormat::Unknown)).maxDiff, 0);
}

TEST(CodecRoundTripTest, QuantisedGIFStaysClose)
{
	// More than 256 colours: the colour cube with ordered dithering, averaged over the picture.
	const Image source = MakeTestImage(64, 64, false);
	MemoryWriter writer;
	ASSERT_TRUE(codec::EncodeGIF(source, writer));
	MemoryReader reader = writer.handOver();
	const Image loaded(reader, ImageFormat::Unknown);
	const Difference d = Compare(source, loaded);
	EXPECT_TRUE(d.sameSize);
	// Within one step of the coarsest cube axis (255 / 5) anywhere, and a quarter of that on average.
	EXPECT_LE(d.maxDiff, 51) << Describe(d);
	EXPECT_LE(d.meanDiff, 14) << Describe(d);
}

TEST(CodecFileTest, FixedFactsOfTheOwnFormats)
{
	TempDir dir;
	// A 1 x 1 24-bit BMP has one row of 4 bytes; BMP drops alpha, TGA keeps it.
	const Image pixel(1, 1, Color(10, 20, 30, 40));
	ASSERT_TRUE(pixel.save(dir.filePath("p.bmp")));
	const std::string bmp = ReadFileBytes(dir.file("p.bmp"));
	ASSERT_EQ(bmp.size(), 58u);
	EXPECT_EQ(bmp.substr(54), std::string("\x1E\x14\x0A\0", 4));
	EXPECT_EQ(Image(dir.filePath("p.bmp"))(0, 0), Color(10, 20, 30, 255));
	ASSERT_TRUE(pixel.save(dir.filePath("p.tga")));
	EXPECT_EQ(Image(dir.filePath("p.tga"))(0, 0), Color(10, 20, 30, 40));

	// ASCII PPM as written, and a maximum other than 255 scales into 0..255.
	ASSERT_TRUE(Image(2, 1, Color(1, 2, 3)).save(dir.filePath("p.ppm")));
	EXPECT_EQ(ReadFileBytes(dir.file("p.ppm")), "P3\n2 1\n255\n1 2 3\n1 2 3\n");
	WriteFileBytes(dir.file("m.ppm"), "P3\n# comment\n1 1\n15\n15 0 7\n");
	const Image scaled(dir.filePath("m.ppm"));
	ASSERT_FALSE(scaled.isEmpty());
	EXPECT_EQ(scaled(0, 0), Color(255, 0, 119, 255));
	// A binary PPM named .ppm loads too.
	WriteFileBytes(dir.file("b.ppm"), std::string("P6\n2 1\n255\n\x01\x02\x03\xFA\xFB\xFC", 17));
	const Image binary(dir.filePath("b.ppm"));
	ASSERT_EQ(binary.width(), 2u);
	EXPECT_EQ(binary(1, 0), Color(250, 251, 252, 255));

	// TGA has no magic: recognised through its name only, never from a bare reader.
	const std::string tga = ReadFileBytes(dir.file("p.tga"));
	MemoryReader bare = ReaderOf(tga + std::string(16, '\0'));
	EXPECT_TRUE(Image(bare, ImageFormat::Unknown).isEmpty());
	bare.setPos(0);
	EXPECT_EQ(Image(bare, ImageFormat::TGA)(0, 0), Color(10, 20, 30, 40));
}

TEST(CodecFileTest, BMPVariantsTheWorldWrites)
{
	// 8-bit with a short palette and an index past it, stored top-down (negative height), with a gap before
	// the pixels that the data offset announces.
	std::string bmp(54, '\0');
	bmp[0] = 'B'; bmp[1] = 'M';
	Put32LE(bmp, 10, 54 + 8 + 4);
	Put32LE(bmp, 14, 40);
	Put32LE(bmp, 18, 3);
	Put32LE(bmp, 22, static_cast<uint32_t>(-2));
	Put16LE(bmp, 26, 1);
	Put16LE(bmp, 28, 8);
	Put32LE(bmp, 46, 2);
	bmp += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);	// red, blue
	bmp += "GAP!";
	bmp += std::string("\x00\x01\xC8\x00\x01\x00\x00\x00", 8);	// rows: red blue [200], blue red red
	MemoryReader reader = ReaderOf(bmp);
	const Image image(reader, ImageFormat::Unknown);
	ASSERT_EQ(image.width(), 3u);
	ASSERT_EQ(image.height(), 2u);
	EXPECT_EQ(image(0, 0), Color(255, 0, 0));
	EXPECT_EQ(image(1, 0), Color(0, 0, 255));
	EXPECT_EQ(image(2, 0), Color(0, 0, 0));
	EXPECT_EQ(image(0, 1), Color(0, 0, 255));

	// 32-bit bottom-up: the fourth byte is ignored.
	std::string bmp32(54, '\0');
	bmp32[0] = 'B'; bmp32[1] = 'M';
	Put32LE(bmp32, 14, 40);
	Put32LE(bmp32, 18, 1);
	Put32LE(bmp32, 22, 2);
	Put16LE(bmp32, 28, 32);
	bmp32 += std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8);
	MemoryReader reader32 = ReaderOf(bmp32);
	const Image image32(reader32, ImageFormat::BMP);
	ASSERT_EQ(image32.height(), 2u);
	EXPECT_EQ(image32(0, 0), Color(6, 5, 4, 255));
	EXPECT_EQ(image32(0, 1), Color(3, 2, 1, 255));
}

TEST(CodecFileTest, RunLengthTGA)
{
	// 3 x 2, bottom-up: a run of three red pixels, then a raw packet of three.
	std::string tga(18, '\0');
	tga[2] = 10;
	Put16LE(tga, 12, 3);
	Put16LE(tga, 14, 2);
	tga[16] = 24;
	tga += std::string("\x82\x00\x00\xFF", 4);
	tga += std::string("\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
	MemoryReader reader = ReaderOf(tga);
	const Image image(reader, ImageFormat::TGA);
	ASSERT_EQ(image.width(), 3u);
	EXPECT_EQ(image(0, 1), Color(255, 0, 0));
	EXPECT_EQ(image(0, 0), Color(3, 2, 1));
	EXPECT_EQ(image(2, 0), Color(9, 8, 7));
}

TEST(CodecFileTest, DecodersStartAtTheReadersPosition)
{
	const Image source = MakeTestImage(9, 7);
	for (const ImageFormat format : { ImageFormat::PNG, ImageFormat::BMP, ImageFormat::TGA, ImageFormat::TIFF, ImageFormat::WebP })
	{
		MemoryWriter writer;
		writer.write("prefix", 6);
		switch (format)
		{
		case ImageFormat::PNG: codec::EncodePNG(source, writer, 248); break;
		case ImageFormat::BMP: codec::EncodeBMP(source, writer); break;
		case ImageFormat::TGA: codec::EncodeTGA(source, writer); break;
		case ImageFormat::TIFF: codec::EncodeTIFF(source, writer); break;
		default: codec::EncodeWebP(source, writer, 100, 1); break;
		}
		MemoryReader reader = writer.handOver();
		reader.setPos(6);
		const Image loaded(reader, format == ImageFormat::TGA ? format : ImageFormat::Unknown);
		const Image expected = format == ImageFormat::BMP ? Opaque(source) : source;
		EXPECT_EQ(Compare(expected, loaded).maxDiff, 0) << static_cast<int>(format);
		EXPECT_TRUE(Compare(expected, loaded).sameSize) << static_cast<int>(format);
	}
}

TEST(CodecFileTest, LoadMessagesAndSaveRefusals)
{
	TempDir dir;
	LogCapture log;
	const Image missing(dir.filePath("missing.png"));
	EXPECT_TRUE(missing.isEmpty());
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"Image::Load() : ファイル\"" + dir.filePath("missing.png") + u"\" を開けませんでした。"));

	// Unknown content: the empty image and no message of its own.
	WriteFileBytes(dir.file("junk.png"), std::string(64, 'x'));
	log.clear();
	EXPECT_TRUE(Image(dir.filePath("junk.png")).isEmpty());
	EXPECT_EQ(log.count(), 0u);

	EXPECT_FALSE(Image().save(dir.filePath("empty.png")));
	EXPECT_TRUE(log.contains(LogLevel::Error, u"Image::save(\"" + dir.filePath("empty.png") + u"\"): 空のイメージは保存できません。"));
	EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));

	const Image image = MakeTestImage(5, 5);
	EXPECT_FALSE(image.save(dir.filePath("shot")));
	EXPECT_FALSE(image.save(dir.filePath("shot.xyz")));
	EXPECT_TRUE(image.save(dir.filePath("shot.xyz"), ImageFormat::PNG));
	EXPECT_EQ(Image(dir.filePath("shot.xyz")).width(), 5u);
	EXPECT_TRUE(image.save(dir.filePath("sub/folder/shot.PNG")));
	// Only the saved files remain: no temporary leftovers.
	size_t files = 0;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
	{
		files += entry.is_regular_file();
	}
	EXPECT_EQ(files, 3u);

	// A folder that cannot be created: false.
	WriteFileBytes(dir.file("plain"), "x");
	EXPECT_FALSE(image.save(dir.filePath("plain/shot.png")));
}

// A writer that takes only so many bytes, as a full disk does.
class LimitedWriter : public IWriter
{
public:
	explicit LimitedWriter(int64_t limit) : m_limit(limit) {}
	bool isOpened() const override { return true; }
	int64_t size() const override { return m_inner.size(); }
	int64_t getPos() const override { return m_inner.getPos(); }
	bool setPos(int64_t pos) override { return m_inner.setPos(pos); }
	int64_t write(const void* src, int64_t count) override
	{
		const int64_t n = std::max<int64_t>(0, std::min(count, m_limit - m_inner.getPos()));
		return m_inner.write(src, n);
	}

private:
	int64_t m_limit;
	MemoryWriter m_inner;
};

TEST(CodecFileTest, EncodersReportWritesThatFellShort)
{
	const Image image = MakeTestImage(40, 30);
	using Encode = bool (*)(const Image&, IWriter&);
	const struct { const char* name; Encode encode; } encoders[] = {
		{ "png", [](const Image& i, IWriter& w) { return codec::EncodePNG(i, w, 248); } },
		{ "jpeg", [](const Image& i, IWriter& w) { return codec::EncodeJPEG(i, w, 90); } },
		{ "jp2", [](const Image& i, IWriter& w) { return codec::EncodeJPEG2000(i, w, 10); } },
		{ "webp", [](const Image& i, IWriter& w) { return codec::EncodeWebP(i, w, 95, 1); } },
		{ "webp-lossless", [](const Image& i, IWriter& w) { return codec::EncodeWebP(i, w, 100, 1); } },
		{ "bmp", [](const Image& i, IWriter& w) { return codec::EncodeBMP(i, w); } },
		{ "tga", [](const Image& i, IWriter& w) { return codec::EncodeTGA(i, w); } },
		{ "ppm", [](const Image& i, IWriter& w) { return codec::EncodePPM(i, w); } },
		{ "gif", [](const Image& i, IWriter& w) { return codec::EncodeGIF(i, w); } },
		{ "tiff", [](const Image& i, IWriter& w) { return codec::EncodeTIFF(i, w); } },
	};
	for (const auto& e : encoders)
	{
		MemoryWriter full;
		ASSERT_TRUE(e.encode(image, full)) << e.name;
		for (const int64_t limit : { int64_t(0), int64_t(10), full.size() / 2, full.size() - 1 })
		{
			LimitedWriter writer(limit);
			EXPECT_FALSE(e.encode(image, writer)) << e.name << " limit " << limit;
		}
		LimitedWriter enough(full.size());
		EXPECT_TRUE(e.encode(image, enough)) << e.name;
	}
	EXPECT_TRUE(Image().encodePNG(248).size() == 0 && !Image().encodePNG(248).isOpened());
	EXPECT_EQ(Image().encodeJPEG(90).size(), 0);
	MemoryReader png = image.encodePNG(248);
	EXPECT_EQ(Compare(image, Image(png, ImageFormat::Unknown)).maxDiff, 0);
}

TEST(CodecFileTest, FailedSaveKeepsThePreviousFile)
{
	TempDir dir;
	const String path = dir.filePath("keep.bmp");
	const Image small = MakeTestImage(4, 4);
	ASSERT_TRUE(small.save(path));
	const std::string before = ReadFileBytes(dir.file("keep.bmp"));

	// A file-size limit stands in for a full disk: writes past it fail instead of raising the signal.
	struct rlimit saved{};
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
	struct rlimit limited = saved;
	limited.rlim_cur = 4096;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
	const bool saved512 = MakeTestImage(512, 512).save(path);
	setrlimit(RLIMIT_FSIZE, &saved);
	std::signal(SIGXFSZ, previousHandler);

	EXPECT_FALSE(saved512);
	EXPECT_EQ(ReadFileBytes(dir.file("keep.bmp")), before);
	size_t files = 0;
	for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
	EXPECT_EQ(files, 1u);
}

#ifdef KELVO_TEST_RUN_DIR
// The archive the build draws and packs for the 2D renderer: every picture loads at its size, discs are
// transparent in the corners and opaque in the middle, shadows fade to nothing at the edges.
TEST(EngineTextureArchiveTest, BuiltArchiveHoldsThePictures)
{
	const FileArchive archive(FromUTF8(KELVO_TEST_RUN_DIR "/engine/assets/engine_textures.kva"));
	ASSERT_TRUE(archive.isLoaded());
	for (const uint32_t size : { 128u, 64u, 32u, 16u, 8u, 4u })
	{
		ArchivedFileReader reader = archive.getReader(u"circle" + ToString(size) + u".png");
		const Image circle(reader, ImageFormat::Unknown);
		ASSERT_EQ(circle.width(), size);
		ASSERT_EQ(circle.height(), size);
		EXPECT_EQ(circle(size / 2, size / 2), Color(255, 255, 255, 255));
		EXPECT_LT(circle(0, 0).a, 128);
	}
	for (const uint32_t size : { 256u, 128u, 64u, 32u, 16u, 8u })
	{
		ArchivedFileReader reader = archive.getReader(u"box-shadow" + ToString(size) + u".png");
		const Image shadow(reader, ImageFormat::Unknown);
		ASSERT_EQ(shadow.width(), size);
		EXPECT_EQ(shadow(size / 2, size / 2).a, 255);
		EXPECT_LT(shadow(0, size / 2).a, 32);
		EXPECT_LT(shadow(size / 2, size - 1).a, 32);
	}
}
#endif
