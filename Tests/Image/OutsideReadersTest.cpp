// Files we write, read by programs nobody here wrote (Pillow, ImageMagick, libjpeg-turbo's djpeg), and files they
// write, read by us: the same pixels, exactly for lossless formats, within the stated tolerance for lossy ones.
// The programs are called by their Debian paths; a missing program skips its part.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <gtest/gtest.h>
#include "Common/TempDir.hpp"
#include "CodecTestSupport.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	constexpr const char* kPython = "/usr/bin/python3";
	constexpr const char* kConvert = "/usr/bin/convert";
	constexpr const char* kDjpeg = "/usr/bin/djpeg";
	constexpr const char* kCjpeg = "/usr/bin/cjpeg";

	// X_OK asks whether the current user may execute the file, so a program that is missing and
	// one that may not be run both count as not installed.
	bool Installed(const char* program) { return ::access(program, X_OK) == 0; }

	bool PillowInstalled()
	{
		// The interpreter can be present without the module, so an import is tried and its exit
		// status decides. The path check stands first, so && starts no shell when Python itself is
		// missing.
		return Installed(kPython) && std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
	}

	bool RunQuietly(const std::string& command)
	{
		// system() gives 0 when the shell ends with status 0; a non-zero exit, a command that
		// isn't found and a crash all come back as false. What the program printed is thrown away,
		// so a failing case has to be run by hand to see its message.
		return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
	}

	// Single quotes keep spaces and the brackets of "[0]" from the shell. The text must hold no
	// single quote itself, as that would end the quoting early.
	std::string Quote(const std::string& s) { return "'" + s + "'"; }

	// Writes a raw RGBA dump ("width height\n" then the bytes) of any picture Pillow reads (first frame).
	const char* kPillowRead =
		"import sys\n"
		"from PIL import Image\n"
		"im = Image.open(sys.argv[1]); im.load(); im = im.convert('RGBA')\n"
		"open(sys.argv[2], 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\n";

	// Saves raw RGBA bytes in a format: argv raw width height out mode [key=value...].
	const char* kPillowWrite =
		"import sys\n"
		"from PIL import Image\n"
		"w, h = int(sys.argv[2]), int(sys.argv[3])\n"
		"im = Image.frombytes('RGBA', (w, h), open(sys.argv[1], 'rb').read())\n"
		"if sys.argv[5] != 'RGBA': im = im.convert(sys.argv[5])\n"
		"opts = {}\n"
		"for kv in sys.argv[6:]:\n"
		"    k, v = kv.split('=')\n"
		"    opts[k] = (v == 'True') if v in ('True', 'False') else int(v)\n"
		"im.save(sys.argv[4], **opts)\n";

	// Reads back what kPillowRead writes: "2 1\n" followed by 8 bytes becomes a picture of 2 x 1.
	// A dump that doesn't fit its own header gives an empty Image, which the caller's comparison
	// then reports as a wrong size.
	Image FromDump(const std::string& dump)
	{
		// Just the first newline ends the header; the pixel bytes after it may contain the value
		// 10 as well.
		const size_t newline = dump.find('\n');
		if (newline == std::string::npos) return Image();
		unsigned w = 0, h = 0;
		// The exact length is required before the memcpy below, which would otherwise read past
		// the dump. For "64 40\n" the newline is at 5, so a dump of 10246 bytes leaves 10240,
		// which is 64 * 40 * 4. The size_t cast widens the product before it can overflow.
		if (std::sscanf(dump.c_str(), "%u %u", &w, &h) != 2 || dump.size() - newline - 1 != size_t(w) * h * 4) return Image();
		Image image(w, h);
		std::memcpy(image.data(), dump.data() + newline + 1, size_t(w) * h * 4);
		return image;
	}

	// A raw dump has no header, so the caller supplies the size and the byte count is checked
	// against it: 64 x 40 needs 10240 bytes.
	Image FromRaw(const std::string& raw, uint32_t w, uint32_t h)
	{
		if (raw.size() != size_t(w) * h * 4) return Image();
		Image image(w, h);
		std::memcpy(image.data(), raw.data(), raw.size());
		return image;
	}

	// Relies on a Color being four bytes in the order R, G, B, A and on rows without padding,
	// because both outside programs are told to expect just that.
	std::string RawOf(const Image& image)
	{
		return std::string(reinterpret_cast<const char*>(image.data()), image.num_pixels() * 4);
	}

	// Holds one temporary directory with the two scripts and the files exchanged. The working
	// files have fixed names (pillow.dump, magick.raw, source.raw) and are overwritten by the next
	// call, so calls on one object must not overlap.
	struct Outside
	{
		TempDir dir;
		Outside()
		{
			// The scripts go to files so that their quotes and newlines don't have to pass through
			// the shell.
			WriteFileBytes(dir.file("read.py"), kPillowRead);
			WriteFileBytes(dir.file("write.py"), kPillowWrite);
		}

		Image pillowRead(const std::string& file)
		{
			const std::string out = dir.file("pillow.dump");
			// Without this, a program that ends with status 0 but writes nothing would hand back
			// the picture of the previous call.
			std::remove(out.c_str());
			if (!RunQuietly(std::string(kPython) + " " + Quote(dir.file("read.py")) + " " + Quote(file) + " " + Quote(out))) return Image();
			return FromDump(ReadFileBytes(out));
		}

		// The size is needed here, unlike in pillowRead, because the output is bare samples.
		Image magickRead(const std::string& file, uint32_t w, uint32_t h)
		{
			const std::string out = dir.file("magick.raw");
			std::remove(out.c_str());
			// "[0]" takes the first frame, so that a file with several doesn't yield several
			// pictures of bytes. "-depth 8" fixes one byte a channel, and the "RGBA:" prefix names
			// the output format, which the file's extension doesn't tell.
			if (!RunQuietly(std::string(kConvert) + " " + Quote(file + "[0]") + " -depth 8 " + Quote("RGBA:" + out))) return Image();
			return FromRaw(ReadFileBytes(out), w, h);
		}

		// Mode is the Pillow mode the picture is converted to before saving. Options is left
		// unquoted on purpose: the shell splits it at spaces into the key=value arguments the
		// script loops over, and an empty string adds none.
		std::string pillowWrite(const Image& image, const std::string& name, const std::string& mode, const std::string& options)
		{
			WriteFileBytes(dir.file("source.raw"), RawOf(image));
			const std::string out = dir.file(name);
			EXPECT_TRUE(RunQuietly(std::string(kPython) + " " + Quote(dir.file("write.py")) + " " + Quote(dir.file("source.raw")) + " "
				+ std::to_string(image.width()) + " " + std::to_string(image.height()) + " " + Quote(out) + " " + mode + " " + options)) << name;
			// The path is returned even after a failed run; the EXPECT has recorded the failure by
			// then and the caller goes on to its comparison.
			return out;
		}

		// The name may start with a format prefix for convert. The prefix steers the writing and
		// isn't part of the file name, so the returned path leaves it out.
		std::string magickWrite(const Image& image, const std::string& name, const std::string& options)
		{
			WriteFileBytes(dir.file("source.raw"), RawOf(image));
			const std::string out = dir.file(name);
			const size_t colon = name.find(':');
			// The prefix has to precede the whole path, not just the last part: "BMP3:im.bmp" has
			// its colon at 4, so "BMP3:" is put before the directory's path of im.bmp.
			const std::string target = colon == std::string::npos ? out : name.substr(0, colon + 1) + dir.file(name.substr(colon + 1));
			// Raw input describes neither its size nor its depth, so both settings must come
			// before it on the command line. The options follow the input and so act on the loaded
			// picture and on the writing.
			EXPECT_TRUE(RunQuietly(std::string(kConvert) + " -size " + std::to_string(image.width()) + "x" + std::to_string(image.height())
				+ " -depth 8 " + Quote("RGBA:" + dir.file("source.raw")) + " " + options + " " + Quote(target))) << name;
			return colon == std::string::npos ? out : dir.file(name.substr(colon + 1));
		}
	};

	// The tables pair kSharp with exact comparisons, kPalette with GIF, which holds at most 256
	// colours a frame, and kSmooth with the lossy cases that have a tolerance.
	enum Picture { kSharp, kPalette, kSmooth };

	Image PictureOf(Picture p)
	{
		return p == kPalette ? MakePaletteImage() : (p == kSmooth ? MakeSmoothImage() : MakeTestImage());
	}

	// With both limits at 0 the pictures must be equal. The checks are EXPECTs, so one bad format
	// doesn't hide the results of the formats after it.
	void ExpectClose(const Image& expected, const Image& actual, bool compareAlpha, int maxDiff, double meanDiff, const std::string& what)
	{
		const Difference d = Compare(expected, actual, compareAlpha);
		EXPECT_TRUE(d.sameSize) << what;
		EXPECT_LE(d.maxDiff, maxDiff) << what << ": " << Describe(d);
		EXPECT_LE(d.meanDiff, meanDiff) << what << ": " << Describe(d);
	}
}

// What we save, in every format, read by Pillow and ImageMagick (and JPEG by djpeg).
TEST(OutsideReadersTest, OurFilesOpenElsewhere)
{
	const bool pillow = PillowInstalled();
	const bool magick = Installed(kConvert);
	if (!pillow && !magick) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
	// Where keepsAlpha is false, the source is made opaque before comparing. Leaving compareAlpha
	// on in such a row still checks that the reader fills in full alpha.
	const struct { const char* name; Picture picture; bool keepsAlpha; bool compareAlpha; int maxDiff; double meanDiff; } cases[] = {
		{ "ours.png", kSharp, true, true, 0, 0 },
		{ "ours.bmp", kSharp, false, true, 0, 0 },
		{ "ours.tga", kSharp, true, true, 0, 0 },
		{ "ours.ppm", kSharp, false, true, 0, 0 },
		{ "ours.tiff", kSharp, true, true, 0, 0 },
		{ "ours.gif", kPalette, true, true, 0, 0 },
		{ "ours.webp", kSmooth, true, true, 8, 1.5 },
		{ "ours.jpg", kSmooth, false, true, 8, 1.5 },
		// Other readers do read our alpha component, which the rate setting compresses too: colour only.
		{ "ours.jp2", kSmooth, false, false, 8, 1.5 },
	};
	Outside outside;
	for (const auto& c : cases)
	{
		const Image source = PictureOf(c.picture);
		const std::string file = outside.dir.file(c.name);
		// An ASSERT, since without the file there is nothing for the outside programs to read.
		ASSERT_TRUE(source.save(FromUTF8(file))) << c.name;
		const Image expected = c.keepsAlpha ? source : Opaque(source);
		if (pillow) ExpectClose(expected, outside.pillowRead(file), c.compareAlpha, c.maxDiff, c.meanDiff, std::string("Pillow reading ") + c.name);
		if (magick) ExpectClose(expected, outside.magickRead(file, source.width(), source.height()), c.compareAlpha, c.maxDiff, c.meanDiff,
			std::string("ImageMagick reading ") + c.name);
	}

	if (Installed(kDjpeg))
	{
		// The source is compared as it is, alpha included, though neither JPEG nor PPM carries
		// alpha, so it has to be opaque from the start.
		const Image source = MakeSmoothImage(64, 40, false);
		const std::string jpeg = outside.dir.file("ours-for-djpeg.jpg");
		ASSERT_TRUE(source.save(FromUTF8(jpeg)));
		const std::string ppm = outside.dir.file("djpeg.ppm");
		ASSERT_TRUE(RunQuietly(std::string(kDjpeg) + " -pnm -outfile " + Quote(ppm) + " " + Quote(jpeg)));
		// The PPM comes back through our own loader. PPM stores samples exactly, so the whole
		// tolerance is there for the JPEG step.
		ExpectClose(source, Image(FromUTF8(ppm)), true, 8, 1.5, "djpeg reading ours.jpg");
	}
}

// What Pillow, ImageMagick and cjpeg write, loaded here.
TEST(OutsideReadersTest, TheirFilesOpenHere)
{
	const bool pillow = PillowInstalled();
	const bool magick = Installed(kConvert);
	if (!pillow && !magick) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
	Outside outside;
	// Shared by both tables, but mode differs in meaning: for Pillow it is the mode to save in,
	// for ImageMagick it is empty or "flip" and isn't passed to the program. Options are written
	// in each program's own syntax.
	struct Case { const char* name; Picture picture; bool keepsAlpha; bool compareAlpha; int maxDiff; double meanDiff; const char* mode; const char* options; };
	const Case pillowCases[] = {
		{ "pil.png", kSharp, true, true, 0, 0, "RGBA", "" },
		{ "pil.bmp", kSharp, false, true, 0, 0, "RGB", "" },
		{ "pil.tga", kSharp, true, true, 0, 0, "RGBA", "" },
		{ "pil-rle.tga", kSharp, true, true, 0, 0, "RGBA", "compression=tga_rle" },
		{ "pil.ppm", kSharp, false, true, 0, 0, "RGB", "" },
		{ "pil.tiff", kSharp, true, true, 0, 0, "RGBA", "" },
		{ "pil.gif", kPalette, true, true, 0, 0, "RGBA", "" },
		{ "pil.webp", kSharp, true, true, 0, 0, "RGBA", "lossless=True" },
		{ "pil.jpg", kSmooth, false, true, 8, 1.5, "RGB", "quality=95" },
		{ "pil.jp2", kSharp, false, true, 0, 0, "RGB", "" },	// Pillow's default is the reversible wavelet
	};
	if (pillow)
	{
		for (const Case& c : pillowCases)
		{
			const Image source = PictureOf(c.picture);
			// The script turns a value into a boolean or an integer, so int('tga_rle') would raise
			// an error. That case takes the branch below instead, where this string isn't used.
			const std::string options = std::string(c.options).find("tga_rle") != std::string::npos ? "" : c.options;
			std::string file;
			if (std::string(c.options).find("tga_rle") != std::string::npos)
			{
				// Pillow takes the compression as a string: pass it through a tiny script of its own.
				WriteFileBytes(outside.dir.file("source.raw"), RawOf(source));
				file = outside.dir.file(c.name);
				// The shell sees one double-quoted argument, which leaves single quotes free for
				// the Python strings inside it.
				ASSERT_TRUE(RunQuietly(std::string(kPython) + " -c \"from PIL import Image; Image.frombytes('RGBA', (" + std::to_string(source.width())
					+ "," + std::to_string(source.height()) + "), open('" + outside.dir.file("source.raw") + "','rb').read()).save('" + file
					+ "', compression='tga_rle')\""));
			}
			else
			{
				file = outside.pillowWrite(source, c.name, c.mode, options);
			}
			ExpectClose(c.keepsAlpha ? source : Opaque(source), Image(FromUTF8(file)), c.compareAlpha, c.maxDiff, c.meanDiff,
				std::string("reading Pillow's ") + c.name);
		}
	}
	const Case magickCases[] = {
		{ "im.png", kSharp, true, true, 0, 0, "", "" },
		{ "BMP3:im.bmp", kSharp, false, true, 0, 0, "", "-alpha off" },
		// ImageMagick 6 stores the top row first but marks its TGA files bottom-up; Pillow reads them as we do,
		// upside down, so the expected picture is the flipped source (mode "flip").
		{ "im.tga", kSharp, true, true, 0, 0, "flip", "" },
		{ "im-rle.tga", kSharp, true, true, 0, 0, "flip", "-compress RLE" },
		{ "im.ppm", kSharp, false, true, 0, 0, "", "" },
		{ "im-plain.ppm", kSharp, false, true, 0, 0, "", "-compress none" },
		{ "im.tiff", kSharp, true, true, 0, 0, "", "" },
		{ "im.gif", kPalette, true, true, 0, 0, "", "" },
		{ "im.webp", kSharp, true, true, 0, 0, "", "-define webp:lossless=true" },
		{ "im.jpg", kSmooth, false, true, 8, 1.5, "", "-quality 95" },
		{ "im.jp2", kSmooth, false, true, 8, 1.5, "", "-alpha off" },
	};
	if (magick)
	{
		for (const Case& c : magickCases)
		{
			const Image source = PictureOf(c.picture);
			// The returned path has lost a prefix such as "BMP3:", so it can be opened directly
			// below.
			const std::string file = outside.magickWrite(source, c.name, c.options);
			Image expected = c.keepsAlpha ? source : Opaque(source);
			if (std::string(c.mode) == "flip")
			{
				// Stops at half the height, since going on would swap the rows back. With 5 rows,
				// 0 and 4 and then 1 and 3 change places, and row 2 stays.
				for (uint32_t y = 0; y < expected.height() / 2; ++y)
				{
					std::swap_ranges(expected.row(y), expected.row(y) + expected.width(), expected.row(expected.height() - 1 - y));
				}
			}
			ExpectClose(expected, Image(FromUTF8(file)), c.compareAlpha, c.maxDiff, c.meanDiff,
				std::string("reading ImageMagick's ") + c.name);
		}
	}
	if (Installed(kCjpeg))
	{
		// Opaque for the same reason as in the djpeg part. The PPM handed over is exact, so the
		// differences measured are those of the JPEG step at quality 95.
		const Image source = MakeSmoothImage(64, 40, false);
		const std::string ppm = outside.dir.file("for-cjpeg.ppm");
		ASSERT_TRUE(source.save(FromUTF8(ppm)));
		const std::string jpeg = outside.dir.file("cjpeg.jpg");
		ASSERT_TRUE(RunQuietly(std::string(kCjpeg) + " -quality 95 -outfile " + Quote(jpeg) + " " + Quote(ppm)));
		ExpectClose(source, Image(FromUTF8(jpeg)), true, 8, 1.5, "reading cjpeg's JPEG");
	}
}
