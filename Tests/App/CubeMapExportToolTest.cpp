// The cubemap-export program as a user runs it: exit statuses, one-line errors, the face operations, and the file
// opened by an outside reader (ImageMagick) as a cube map of six faces.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include "Common/TempDir.hpp"
#include "CubeMapExport.hpp"
#include "Image/BC.hpp"
#include "Image/Image.hpp"

using namespace kvo;
using kvo::test::ReadFileBytes;
using kvo::test::TempDir;
using kvo::test::WriteFileBytes;

namespace
{
	struct ToolRun
	{
		int status;
		std::string out;
		std::string err;
	};

	std::string Quote(const std::string& s)
	{
		std::string q = "'";
		for (const char c : s)
		{
			if (c == '\'') q += "'\\''";
			else q += c;
		}
		return q + "'";
	}

	ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& args)
	{
		std::string command = Quote(CUBEMAP_EXPORT_PATH);
		for (const auto& a : args) command += " " + Quote(a);
		command += " >" + Quote(dir.file("stdout.txt")) + " 2>" + Quote(dir.file("stderr.txt")) + " </dev/null";
		const int raw = std::system(command.c_str());
		ToolRun run{ WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileBytes(dir.file("stdout.txt")), ReadFileBytes(dir.file("stderr.txt")) };
		std::filesystem::remove(dir.file("stdout.txt"));
		std::filesystem::remove(dir.file("stderr.txt"));
		return run;
	}

	size_t Lines(const std::string& text)
	{
		return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
	}

	// Six faces with distinct, asymmetric content, so mirroring and turning show in the output.
	std::array<Image, 6> MakeFaces()
	{
		std::array<Image, 6> faces;
		for (int k = 0; k < 6; ++k)
		{
			Image image(96, 64);
			for (uint32_t y = 0; y < image.height(); ++y)
			{
				for (uint32_t x = 0; x < image.width(); ++x)
				{
					image(x, y) = Color(static_cast<uint8_t>(x * 2 + k * 30), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(k * 40), 255);
				}
			}
			faces[k] = std::move(image);
		}
		return faces;
	}

	std::vector<std::string> SaveFaces(const TempDir& dir, const std::array<Image, 6>& faces)
	{
		std::vector<std::string> paths;
		for (int k = 0; k < 6; ++k)
		{
			paths.push_back(dir.file("face" + std::to_string(k) + ".png"));
			EXPECT_TRUE(faces[k].save(FromUTF8(paths.back())));
		}
		return paths;
	}

	std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
	{
		a.insert(a.end(), b.begin(), b.end());
		return a;
	}
}

TEST(CubeMapExportToolTest, CommandLineErrors)
{
	TempDir dir;
	const auto faces = SaveFaces(dir, MakeFaces());
	const std::string out = dir.file("out.dds");
	WriteFileBytes(dir.file("garbage.png"), "this is not a picture");
	WriteFileBytes(dir.file("not-a-folder"), "x");
	WriteFileBytes(dir.file("keep.dds"), "earlier file");

	std::vector<std::string> badFace = faces;
	badFace[2] = dir.file("garbage.png");
	std::vector<std::string> missingFace = faces;
	missingFace[4] = dir.file("missing.png");

	const struct { const char* name; std::vector<std::string> args; int status; std::string errorHas; } cases[] = {
		{ "no arguments", {}, 2, "no output file" },
		{ "five faces", Concat({ "-o", out }, { faces.begin(), faces.end() - 1 }), 2, "six face files" },
		{ "size not offered", Concat({ "--size", "1000", "-o", out }, faces), 2, "--size" },
		{ "size not a number", Concat({ "--size", "big", "-o", out }, faces), 2, "--size" },
		{ "size beyond 32 bits", Concat({ "--size", "4294968320", "-o", out }, faces), 2, "--size" },
		{ "unknown face name", Concat({ "--mirror", "+W", "-o", out }, faces), 2, "+W" },
		{ "rotate without turns", Concat({ "--rotate", "1", "-o", out }, faces), 2, "K=N" },
		{ "unknown option", Concat({ "--fast", "-o", out }, faces), 2, "--fast" },
		{ "quality not offered", Concat({ "--quality", "best", "-o", out }, faces), 2, "--quality must be exact or high (got 'best')" },
		{ "quality without a value", { "-o", out, "--quality" }, 2, "--quality must be exact or high" },
		{ "missing face", Concat({ "-o", out }, missingFace), 1, "missing.png: face +Z: no such file" },
		{ "unreadable face", Concat({ "-o", out }, badFace), 1, "garbage.png: face +Y: not a picture" },
		{ "output folder is a file", Concat({ "-o", dir.file("not-a-folder/out.dds") }, faces), 1,
			"not-a-folder/out.dds: cannot create the output file: Not a directory" },
		{ "failure keeps an earlier file", Concat({ "-o", dir.file("keep.dds") }, badFace), 1, "garbage.png" },
	};
	for (const auto& c : cases)
	{
		const ToolRun run = RunTool(dir, c.args);
		EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
		EXPECT_NE(run.err.find(c.errorHas), std::string::npos) << c.name << "\n" << run.err;
		EXPECT_EQ(Lines(run.err), c.status == 2 ? 2u : 1u) << c.name << "\n" << run.err;
		EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
	}
	EXPECT_EQ(ReadFileBytes(dir.file("keep.dds")), "earlier file");

	const ToolRun help = RunTool(dir, { "--help" });
	EXPECT_EQ(help.status, 0);
	EXPECT_EQ(help.out.rfind("usage: cubemap-export", 0), 0u);
	const ToolRun version = RunTool(dir, { "--version" });
	EXPECT_EQ(version.status, 0);
	EXPECT_EQ(version.out.rfind("cubemap-export ", 0), 0u);
}

TEST(CubeMapExportToolTest, FaceOperationsMatchTheEditorsAndProgressIsReported)
{
	TempDir dir;
	auto images = MakeFaces();
	const auto faces = SaveFaces(dir, images);
	const std::string out = dir.file("out.dds");

	const ToolRun run = RunTool(dir, Concat({ "--size", "64", "--mirror", "0,+y", "--rotate", "-X=1,4=3,4=2", "-o", out }, faces));
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(Lines(run.err), 7u) << run.err;	// six faces and the closing line

	images[0].mirror();
	images[2].mirror();
	images[1].rotate90();
	images[4].rotate90();	// 3 + 2 quarter turns
	app::CubeFaces pointers{};
	for (int k = 0; k < 6; ++k) pointers[k] = &images[k];
	ASSERT_TRUE(app::ExportCubeMap(pointers, 64, FromUTF8(dir.file("expected.dds"))).ok());
	EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(dir.file("expected.dds")));

	const ToolRun quiet = RunTool(dir, Concat({ "--quiet", "--size", "32", "-o", out }, faces));
	EXPECT_EQ(quiet.status, 0);
	EXPECT_EQ(quiet.err, "");
	EXPECT_EQ(ReadFileBytes(out).size(), 3200u);
}

// --quality exact is the default's file byte for byte; --quality high writes the same layout with four-colour blocks
// that decode closer to the faces (here already at the edge length, so nothing is resampled).
TEST(CubeMapExportToolTest, HighQualityDecodesCloserAndExactIsTheDefault)
{
	TempDir dir;
	std::array<Image, 6> images = MakeFaces();
	for (Image& image : images)
	{
		image.resize(64, 64, Interpolation::Lanczos);
	}
	const auto faces = SaveFaces(dir, images);
	const std::string plain = dir.file("plain.dds"), exact = dir.file("exact.dds"), high = dir.file("high.dds");
	ASSERT_EQ(RunTool(dir, Concat({ "--quiet", "--size", "64", "-o", plain }, faces)).status, 0);
	ASSERT_EQ(RunTool(dir, Concat({ "--quiet", "--size", "64", "--quality", "exact", "-o", exact }, faces)).status, 0);
	ASSERT_EQ(RunTool(dir, Concat({ "--quiet", "--size", "64", "--quality", "high", "-o", high }, faces)).status, 0);
	const std::string plainBytes = ReadFileBytes(plain), exactBytes = ReadFileBytes(exact), highBytes = ReadFileBytes(high);
	EXPECT_EQ(exactBytes, plainBytes);
	ASSERT_EQ(highBytes.size(), app::CubeMapFileBytes(64));
	EXPECT_EQ(highBytes.substr(0, 128), exactBytes.substr(0, 128));
	EXPECT_NE(highBytes, exactBytes);

	const auto squaredError = [&](const std::string& file) {
		double sum = 0;
		for (int face = 0; face < 6; ++face)
		{
			const Image& source = images[face];
			for (uint32_t tile = 0; tile < 16 * 16; ++tile)
			{
				const auto* block = reinterpret_cast<const uint8_t*>(file.data()) + 128 + face * app::CubeFaceBytes(64) + tile * 8;
				EXPECT_GT(block[0] | block[1] << 8, block[2] | block[3] << 8) << "face " << face << " tile " << tile;
				Color decoded[16];
				bc::DecodeBC1BlockOpaque(block, decoded, 4);
				for (int k = 0; k < 16; ++k)
				{
					const Color& c = source.row(tile / 16 * 4 + k / 4)[tile % 16 * 4 + k % 4];
					const int dr = c.r - decoded[k].r, dg = c.g - decoded[k].g, db = c.b - decoded[k].b;
					sum += dr * dr + dg * dg + db * db;
				}
			}
		}
		return sum;
	};
	EXPECT_LT(squaredError(highBytes), 0.7 * squaredError(exactBytes));
}

TEST(CubeMapExportToolTest, ImageMagickReadsSixFacesWithTheirPixels)
{
	if (!std::filesystem::exists("/usr/bin/convert"))
	{
		GTEST_SKIP() << "ImageMagick is not installed";
	}
	TempDir dir;
	const auto images = MakeFaces();
	const auto faces = SaveFaces(dir, images);
	const std::string out = dir.file("cube.dds");
	ASSERT_EQ(RunTool(dir, Concat({ "--quiet", "--size", "128", "-o", out }, faces)).status, 0);

	const std::string command = "/usr/bin/convert " + Quote(out) + " " + Quote(dir.file("face-%d.ppm")) + " 2>/dev/null";
	ASSERT_EQ(std::system(command.c_str()), 0);
	for (int k = 0; k < 6; ++k)
	{
		const Image decoded(FromUTF8(dir.file("face-" + std::to_string(k) + ".ppm")));
		ASSERT_EQ(decoded.width(), 128u) << "face " << k;
		ASSERT_EQ(decoded.height(), 128u);
		Image expected = images[k];
		expected.resize(128, 128, Interpolation::Auto);
		// BC1 keeps 5:6:5 endpoints and four palette entries per tile: smooth content stays within a few levels.
		double total = 0;
		int worst = 0;
		for (uint32_t y = 0; y < 128; ++y)
		{
			for (uint32_t x = 0; x < 128; ++x)
			{
				const Color a = decoded(x, y), b = expected(x, y);
				for (const int d : { a.r - b.r, a.g - b.g, a.b - b.b })
				{
					total += std::abs(d);
					worst = std::max(worst, std::abs(d));
				}
			}
		}
		EXPECT_LT(total / (128.0 * 128 * 3), 4.0) << "face " << k;
		EXPECT_LE(worst, 24) << "face " << k;
	}
	EXPECT_FALSE(std::filesystem::exists(dir.file("face-6.ppm")));
}

TEST(CubeMapExportToolTest, RunningOutOfMemoryIsOneLineAndStatusOne)
{
#if !defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "needs AddressSanitizer's allocator, which can refuse large allocations on request; the "
		"in-process tests cover the export itself in every build";
#else
	TempDir dir;
	const auto faces = SaveFaces(dir, MakeFaces());
	WriteFileBytes(dir.file("keep.dds"), "earlier file");
	// Every allocation above 1 MiB fails: the 2 MiB of one face's blocks at 2048.
	const char* inherited = std::getenv("ASAN_OPTIONS");
	// The sanitizer's own warning about the refusal goes to a file of its own, so standard error is the tool's.
	const TempDir sanitizerLog;
	const std::string options = std::string(inherited ? inherited : "") + ":allocator_may_return_null=1:max_allocation_size_mb=1"
		+ ":log_path=" + sanitizerLog.file("asan");
	::setenv("ASAN_OPTIONS", options.c_str(), 1);
	const ToolRun run = RunTool(dir, Concat({ "--quiet", "--size", "2048", "-o", dir.file("keep.dds") }, faces));
	if (inherited) ::setenv("ASAN_OPTIONS", inherited, 1); else ::unsetenv("ASAN_OPTIONS");
	EXPECT_EQ(run.status, 1) << run.err;
	EXPECT_EQ(run.err, dir.file("keep.dds").insert(0, "cubemap-export: ") + ": out of memory\n");
	EXPECT_EQ(ReadFileBytes(dir.file("keep.dds")), "earlier file");
	size_t entries = 0;
	for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
	EXPECT_EQ(entries, 7u);	// the six faces and the kept file
#endif
}
