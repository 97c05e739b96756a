// HDR picture files: the Radiance reader on flat and run-length rows and on damaged files, OpenEXR's channels,
// types and damaged files through its library, and the step from linear light to 8-bit sRGB.
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <limits>
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"
#include "Image/HDRFile.hpp"
#include "Image/OpenEXRFile.hpp"
#include "CodecTestSupport.hpp"
#include "HDRFixtures.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	// Keeps every row as it arrives, and checks they arrive in order.
	struct CollectedRows : IFloatRows
	{
		// next is the row the following call must start at. Nothing resets next or rgb, so one
		// object serves one read; the tests make a fresh one per case.
		uint32_t width = 0, height = 0, next = 0;
		std::vector<float> rgb;
		bool begin(uint32_t w, uint32_t h) override
		{
			width = w;
			height = h;
			return true;
		}
		// Bands may hold differing numbers of rows. The width stored by begin() gives the float
		// count, three per pixel: 2 rows of 5 pixels append 30 floats.
		void rows(uint32_t y, uint32_t count, const float* values) override
		{
			EXPECT_EQ(y, next);
			next = y + count;
			rgb.insert(rgb.end(), values, values + size_t(count) * width * 3);
		}
	};

	// The one line a refused file logs, or "" when it was read.
	template <class Read>
	std::string Refusal(Read read, CollectedRows& rows)
	{
		// The capture has to exist before the read starts, or the refusal's line would be missed.
		LogCapture log;
		const bool ok = read(rows);
		const auto lines = log.lines();
		// A successful read must log nothing and a refused one exactly one line.
		EXPECT_EQ(lines.size(), ok ? 0u : 1u);
		// "(no line)" keeps a silent refusal apart from "", which callers compare against as
		// success.
		return ok ? std::string() : (lines.empty() ? std::string("(no line)") : ToUTF8(lines[0].text));
	}

	std::string ReadRadianceBytes(const std::string& bytes, CollectedRows& rows)
	{
		MemoryReader reader = ReaderOf(bytes);
		return Refusal([&](IFloatRows& out) { return ReadRadiance(reader, out); }, rows);
	}

	std::string ReadOpenEXRFile(const std::string& path, CollectedRows& rows)
	{
		MemoryReader reader = ReaderOf(ReadFileBytes(path));
		return Refusal([&](IFloatRows& out) { return ReadOpenEXR(reader, out); }, rows);
	}

	// Pixels with runs, literal stretches, zero and extreme exponents and full mantissas.
	std::vector<RGBE> MixedPixels(uint32_t w, uint32_t h)
	{
		std::vector<RGBE> pixels;
		for (uint32_t y = 0; y < h; ++y)
		{
			for (uint32_t x = 0; x < w; ++x)
			{
				// For w = 37 the run covers columns 12 to 23. It stays constant in all four
				// channels, so the run-length writer emits it as a run in each one.
				const bool run = x >= w / 3 && x < 2 * w / 3;	// a third of each row repeats one pixel
				// Outside the run the exponent is 0 at multiples of 7, 255 at the remaining
				// multiples of 11, and 100 to 159 elsewhere. At w = 37 that puts 0 in columns 0,
				// 7, 28 and 35, and 255 in columns 11 and 33.
				const uint8_t e = run ? uint8_t(120 + y) : (x % 7 == 0 ? 0 : x % 11 == 0 ? 255 : uint8_t(100 + (x * 13 + y) % 60));
				pixels.push_back({ uint8_t(run ? 200 : x * 29 + y), uint8_t(run ? 17 : 255 - x), uint8_t(run ? 255 : x * 7), e });
			}
		}
		return pixels;
	}
}

TEST(HDRFileTest, RadianceFlatAndRunLengthRowsGiveTheStoredValues)
{
	std::vector<RGBE> narrow = MixedPixels(5, 2);
	// A run-length row starts with 2, 2 and the width as high and low byte, so 2, 2, 0, 5 even
	// names the right width of 5. Only the rule about narrow rows tells the two forms apart.
	narrow[0] = { 2, 2, 0, 5 };	// looks like a run-length row's start, but rows under 8 pixels are always flat
	// The substr(46) in the last case drops the generated header: 11 bytes for the first line, 23
	// for FORMAT, 1 for the blank line and 11 for "-Y 4 +X 37". Changing that picture's digits or
	// the default header changes this number. The header put in its place has no FORMAT line, and
	// the file must still be read.
	const struct { const char* name; uint32_t w, h; std::vector<RGBE> pixels; std::string file; } cases[] = {
		{ "flat rows", 37, 4, MixedPixels(37, 4), RadianceFile(37, 4, MixedPixels(37, 4), false) },
		{ "run-length rows", 37, 4, MixedPixels(37, 4), RadianceFile(37, 4, MixedPixels(37, 4), true) },
		{ "run-length rows of 300 (runs and stretches at their longest)", 300, 2, MixedPixels(300, 2),
			RadianceFile(300, 2, MixedPixels(300, 2), true) },
		{ "a 5-pixel row that starts like a run-length row", 5, 2, narrow, RadianceFile(5, 2, narrow, false) },
		{ "#?RGBE, other variables and CRLF line ends", 37, 4, MixedPixels(37, 4),
			"#?RGBE\r\nEXPOSURE=2.0\r\n# made by hand\r\n\r\n-Y 4 +X 37\r\n" + RadianceFile(37, 4, MixedPixels(37, 4), true).substr(46) },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		CollectedRows rows;
		ASSERT_EQ(ReadRadianceBytes(c.file, rows), "");
		ASSERT_EQ(rows.width, c.w);
		ASSERT_EQ(rows.height, c.h);
		// The size is settled before the loop below indexes rgb.
		ASSERT_EQ(rows.rgb.size(), size_t(c.w) * c.h * 3);
		for (size_t i = 0; i < c.pixels.size(); ++i)
		{
			for (int k = 0; k < 3; ++k)
			{
				// Exact equality holds because the value is a mantissa plus one half, scaled by a
				// power of two, which a float stores without rounding here: mantissa 200 under
				// exponent 136 is 200.5. Exponent 0 gives 0 whatever the mantissas are.
				ASSERT_EQ(rows.rgb[i * 3 + k], RGBEValue(c.pixels[i][k], c.pixels[i][3])) << "pixel " << i << " channel " << k;
			}
		}
	}
}

TEST(HDRFileTest, DamagedRadianceFilesAreRefusedWithOneLine)
{
	const std::vector<RGBE> pixels = MixedPixels(16, 3);
	const std::string good = RadianceFile(16, 3, pixels, true);
	const std::string flat = RadianceFile(16, 3, pixels, false);
	// Offset of the first row's bytes: four of row start (2, 2, width high, width low), then the
	// red channel, whose first count is at body + 4.
	const size_t body = good.find("+X 16\n") + 6;
	std::string widthMismatch = good, zeroRun = good, longRun = good;
	widthMismatch[body + 3] = 15;
	zeroRun[body + 4] = 0;
	// Counts above 128 mean a run of count - 128, so this asks for 17 pixels in a row of 16. The
	// original count there was 5, a literal stretch up to the run at column 5.
	longRun[body + 4] = char(128 + 17);
	const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
	// Whole log lines are compared, so rewording a message means changing it here. Rows are
	// counted from 0, which makes row 2 of 3 the last. 4294967297 is 2^32 + 1 and would wrap to a
	// valid width of 1. The oversized picture carries no pixels, so its size must be refused
	// before the missing data is noticed.
	const struct { const char* name; std::string bytes; std::string line; } cases[] = {
		{ "an empty file", "", "Radiance picture: no #?RADIANCE or #?RGBE line" },
		{ "another program's mark", "#?SOMETHING\n\n-Y 1 +X 1\n\0\0\0\0", "Radiance picture: no #?RADIANCE or #?RGBE line" },
		{ "a header without its end", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", "Radiance picture: the header has no end" },
		{ "an endless header", "#?RADIANCE\n" + std::string(70000, 'x'), "Radiance picture: the header has no end" },
		{ "XYZ pixels", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n\0\0\0\0", "Radiance picture: pixel format '32-bit_rle_xyze' is not 32-bit_rle_rgbe" },
		{ "no resolution line", header, "Radiance picture: the resolution line is missing" },
		{ "rows bottom to top", header + "+Y 3 +X 16\n", "Radiance picture: orientation '+Y 3 +X 16' is not supported (only \"-Y height +X width\")" },
		{ "columns first", header + "-X 16 +Y 3\n", "Radiance picture: orientation '-X 16 +Y 3' is not supported (only \"-Y height +X width\")" },
		{ "a negative size", header + "-Y -3 +X 16\n", "Radiance picture: orientation '-Y -3 +X 16' is not supported (only \"-Y height +X width\")" },
		{ "no rows", header + "-Y 0 +X 16\n", "Radiance picture: 16 x 0 is outside 1 to 8192 a side" },
		{ "16384 x 8192 (refused before any row is made)", header + "-Y 8192 +X 16384\n", "Radiance picture: 16384 x 8192 is outside 1 to 8192 a side" },
		{ "a size beyond 32 bits", header + "-Y 1 +X 4294967297\n", "Radiance picture: orientation '-Y 1 +X 4294967297' is not supported (only \"-Y height +X width\")" },
		{ "run-length rows cut short", good.substr(0, good.size() - 5), "Radiance picture: truncated at row 2 of 3" },
		{ "flat rows cut short", flat.substr(0, flat.size() - 1), "Radiance picture: truncated at row 2 of 3" },
		{ "a run-length row of another width", widthMismatch, "Radiance picture: row 0 is 15 pixels wide in a picture 16 wide" },
		{ "a stretch of length 0", zeroRun, "Radiance picture: row 0 is damaged: a run of length 0" },
		{ "a run past the row's end", longRun, "Radiance picture: row 0 is damaged: a run goes past the row's end" },
	};
	for (const auto& c : cases)
	{
		CollectedRows rows;
		EXPECT_EQ(ReadRadianceBytes(c.bytes, rows), c.line) << c.name;
	}
}

TEST(HDRFileTest, LinearLightBecomesRoundedSRGBWithEverythingOutsideClamped)
{
	const float inf = std::numeric_limits<float>::infinity();
	// NaN has no order, so clamping by comparison alone need not send it to 0; it is listed for
	// that reason. 0.5 gives 0.7354 x 255 = 187.5 and a little more, hence 188.
	const struct { float linear; int code; } cases[] = {
		{ std::nanf(""), 0 }, { -inf, 0 }, { -1.0f, 0 }, { -0.0f, 0 }, { 0.0f, 0 }, { 1e-30f, 0 },
		{ 0.5f, 188 }, { 0.18f, 118 }, { 1.0f, 255 }, { 1.5f, 255 }, { 3e38f, 255 }, { inf, 255 },
	};
	for (const auto& c : cases) EXPECT_EQ(int(LinearToSRGB8(c.linear)), c.code) << c.linear;
	// Everywhere else: the transfer function, rounded; evenly spaced values, and values a step of 0.01 % apart from
	// 2^-14 up, where the low codes lie close together.
	const auto expected = [](float v) {
		const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(double(v), 1 / 2.4) - 0.055;
		return int(std::lround(s * 255));
	};
	for (int i = 0; i <= 200000; ++i)
	{
		const float v = float(i) / 200000.0f;
		ASSERT_EQ(int(LinearToSRGB8(v)), expected(v)) << v;
	}
	for (double v = std::ldexp(1.0, -14); v < 1; v *= 1.0001)
	{
		ASSERT_EQ(int(LinearToSRGB8(float(v))), expected(float(v))) << v;
	}

	// The exposure multiplies before the step.
	SRGBImageRows image(-2);
	ASSERT_TRUE(image.begin(2, 1));
	// Exposure -2 divides by 4: 2, 4 and 8 become 0.5, 1 and 2, which give 188, 255 and 255. NaN
	// and the infinities pass through the scaling unchanged and end at 0, 0 and 255.
	const float row[6] = { 2.0f, 4.0f, 8.0f, std::nanf(""), -inf, inf };
	image.rows(0, 1, row);
	const Image picture = image.take();
	EXPECT_EQ(picture(0, 0), Color(188, 255, 255, 255));
	EXPECT_EQ(picture(1, 0), Color(0, 0, 255, 255));
}

TEST(HDRFileTest, OpenEXRChannelsAndPixelTypesReadAsLinearRGB)
{
	TempDir dir;
	const float inf = std::numeric_limits<float>::infinity();
	const int w = 70, h = 130;	// more rows than one band
	std::vector<float> rgb;
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
			for (int c = 0; c < 3; ++c) rgb.push_back(float((x * 3 + c * 5 + y) % 64) / 8.0f - 1.0f);	// exact in half
	// Indices 0, 4 and 8 are the red of pixel 0, the green of pixel 1 and the blue of pixel 2, so
	// the three channels each carry one special value.
	rgb[0] = std::nanf("");
	rgb[4] = inf;
	rgb[8] = -inf;
	// With x0 = -9 and y0 = 40 the window spans columns -9 to 60 and rows 40 to 169. The reader
	// must still report 70 x 130 and number its rows from 0.
	const struct { const char* name; std::string channels; Imf::PixelType type; int x0, y0; } cases[] = {
		{ "RGBA half", "RGBA", Imf::HALF, 0, 0 },
		{ "RGB float", "RGB", Imf::FLOAT, 0, 0 },
		{ "Y half", "Y", Imf::HALF, 0, 0 },
		{ "RGB float, the data window away from the origin", "RGB", Imf::FLOAT, -9, 40 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = dir.file("picture.exr");
		WriteOpenEXR(path, w, h, rgb, c.channels, c.type, c.x0, c.y0);
		CollectedRows rows;
		ASSERT_EQ(ReadOpenEXRFile(path, rows), "");
		ASSERT_EQ(rows.width, uint32_t(w));
		ASSERT_EQ(rows.height, uint32_t(h));
		ASSERT_EQ(rows.rgb.size(), rgb.size());
		for (size_t i = 0; i < rgb.size(); ++i)
		{
			// The Y file stores only the red values and must read back as grey, so all three
			// channels expect their pixel's red: i = 4 looks at index 3.
			const float expected = c.channels == "Y" ? rgb[i - i % 3] : rgb[i];
			// NaN compares unequal even to itself, so it needs its own check.
			if (std::isnan(expected)) ASSERT_TRUE(std::isnan(rows.rgb[i])) << i;
			else ASSERT_EQ(rows.rgb[i], expected) << i;
		}
	}
}

TEST(HDRFileTest, DamagedOpenEXRFilesAreRefusedWithOneLine)
{
	TempDir dir;
	const int w = 64, h = 64;
	const std::vector<float> rgb(size_t(w) * h * 3, 0.25f);
	WriteOpenEXR(dir.file("good.exr"), w, h, rgb, "RGB", Imf::HALF);
	WriteOpenEXR(dir.file("alpha.exr"), 4, 4, std::vector<float>(48, 1.0f), "A", Imf::HALF);
	const std::string good = ReadFileBytes(dir.file("good.exr"));
	// The data window (box2i: min x, min y, max x, max y) made 16384 wide; the library's header check must refuse it
	// before it makes tables as large as the window says.
	std::string wide = good;
	// The explicit length 17 keeps the zero bytes inside the name and type; the further 4 skip the
	// attribute's size field and land on min x.
	const size_t window = wide.find(std::string("dataWindow\0box2i\0", 17)) + 17 + 4;
	ASSERT_LT(window, 200u);
	// Max x lies 8 bytes after min x. The bounds are inclusive, so 16383 with min x 0 means 16384
	// columns.
	Put32LE(wide, window + 8, 16383);
	std::string scrambled = good;
	// Starting at 8 leaves the magic number and version intact, so the damage is met in the
	// header's attributes. The mapping changes every byte it touches, as b * 7 + 3 never equals b
	// modulo 256.
	for (size_t i = 8; i < 300 && i < scrambled.size(); ++i) scrambled[i] = char(scrambled[i] * 7 + 3);
	const struct { const char* name; std::string bytes; } cases[] = {
		{ "only the magic number", good.substr(0, 4) },
		{ "cut in the header", good.substr(0, 60) },
		{ "cut half way", good.substr(0, good.size() / 2) },
		{ "cut in the pixels", good.substr(0, good.size() - 40) },
		{ "a scrambled header", scrambled },
		{ "wider than 8192", wide },
		{ "no colour channel", ReadFileBytes(dir.file("alpha.exr")) },
	};
	for (const auto& c : cases)
	{
		WriteFileBytes(dir.file("bad.exr"), c.bytes);
		CollectedRows rows;
		const std::string line = ReadOpenEXRFile(dir.file("bad.exr"), rows);
		// Only the prefix is fixed, leaving the wording after it free. A file read without
		// complaint gives "", which fails here too.
		EXPECT_EQ(line.rfind("OpenEXR picture: ", 0), 0u) << c.name << ": " << line;
	}
}
