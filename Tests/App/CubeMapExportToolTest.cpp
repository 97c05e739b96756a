// The cubemap-export program as a user runs it: exit statuses, one-line errors, the face operations, the file
// opened by outside readers (ImageMagick, OpenImageIO, three.js's DDSLoader through Node.js) as a cube map of six
// faces with every level, and large faces (the file, a failing face, peak memory).
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "Common/BC1Hardware.hpp"
#include "Common/TempDir.hpp"
#include "CubeMapExport.hpp"
#include "Image/BC.hpp"
#include "Image/HDRFile.hpp"
#include "Image/HDRFixtures.hpp"
#include "Image/Image.hpp"
#include "Image/SyntheticImages.hpp"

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

	// Six square faces laid out as a vertical cross (the -Z cell half turned), saved as cross.png, and as a 6:1
	// strip, saved as strip.png.
	void SaveLayouts(const TempDir& dir, const std::array<Image, 6>& faces)
	{
		const uint32_t e = faces[0].width();
		Image cross(3 * e, 4 * e, Color(0, 0, 0, 255)), strip(6 * e, e);
		const uint32_t cell[6][2] = { { 2, 1 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 }, { 1, 3 } };
		for (int k = 0; k < 6; ++k)
		{
			for (uint32_t y = 0; y < e; ++y)
			{
				for (uint32_t x = 0; x < e; ++x)
				{
					const bool halfTurn = k == 5;
					cross(cell[k][0] * e + (halfTurn ? e - 1 - x : x), cell[k][1] * e + (halfTurn ? e - 1 - y : y)) = faces[k](x, y);
					strip(k * e + x, y) = faces[k](x, y);
				}
			}
		}
		EXPECT_TRUE(cross.save(FromUTF8(dir.file("cross.png"))));
		EXPECT_TRUE(strip.save(FromUTF8(dir.file("strip.png"))));
	}

	// A 2:1 panorama of smooth colours, saved as panorama.png.
	void SavePanorama(const TempDir& dir)
	{
		Image panorama(256, 128);
		for (uint32_t y = 0; y < 128; ++y)
			for (uint32_t x = 0; x < 256; ++x) panorama(x, y) = Color(uint8_t(x), uint8_t(y * 2), 90, 255);
		EXPECT_TRUE(panorama.save(FromUTF8(dir.file("panorama.png"))));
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
		{ "an attached value not offered", Concat({ "--size=1000", "-o", out }, faces), 2, "--size must be one of" },
		{ "an attached empty value", Concat({ "--output=", "-o", out }, faces), 2, "-o needs a file name" },
		{ "a value attached to a flag", Concat({ "--quiet=yes", "-o", out }, faces), 2, "option '--quiet' takes no value" },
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
	// The same options with their values attached give the same file.
	const std::string attached = dir.file("attached.dds");
	ASSERT_EQ(RunTool(dir, Concat({ "--size=64", "--mirror=0,+y", "--rotate=-X=1,4=3,4=2", "--output=" + attached }, faces)).status, 0);
	EXPECT_EQ(ReadFileBytes(attached), ReadFileBytes(out));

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
				test::DecodeBC1Hardware(block, decoded);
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

// Large faces: the faces load on threads of their own while the earlier ones are compressed; the file must be the
// one the face-after-face export makes, a failing face must end the run at once, and memory must hold only the
// faces in flight. The 4096 x 4096 pictures are made once for the suite.
namespace
{
	class CubeMapExportLargeFacesTest : public testing::Test
	{
	protected:
		static void SetUpTestSuite()
		{
			s_dir = new TempDir;
			// Made small and enlarged: a picture of this size made pixel by pixel takes long in instrumented builds.
			Image large = test::PhotographicImage(1024, 1024, 7);
			large.resize(4096, 4096, Interpolation::Lanczos);
			ASSERT_TRUE(large.save(FromUTF8(s_dir->file("large.png"))));
			ASSERT_TRUE(large.save(FromUTF8(s_dir->file("large.jpg"))));
			// The same file cut in half: it fails in the middle of its pixels, not at its first bytes.
			const std::string png = ReadFileBytes(s_dir->file("large.png"));
			WriteFileBytes(s_dir->file("cut.png"), png.substr(0, png.size() / 2));
			WriteFileBytes(s_dir->file("garbage.png"), "this is not a picture");
		}
		static void TearDownTestSuite()
		{
			delete s_dir;
			s_dir = nullptr;
		}
		static std::string File(const std::string& name) { return s_dir->file(name); }

		static TempDir* s_dir;
	};
	TempDir* CubeMapExportLargeFacesTest::s_dir = nullptr;

	// One run of the tool with its standard error read as it comes: when each line arrived, when the program
	// ended, and its peak memory (wait4's resource use of that child alone).
	struct TimedRun
	{
		int status = -1;
		std::vector<std::pair<double, std::string>> lines;	// seconds since the start, text
		double exitSeconds = 0;
		long peakKiB = 0;
	};

	TimedRun RunTimed(const std::vector<std::string>& args)
	{
		using Clock = std::chrono::steady_clock;
		TimedRun run;
		int pipeFds[2];
		if (::pipe(pipeFds) != 0)
		{
			ADD_FAILURE() << "pipe";
			return run;
		}
		std::vector<std::string> argv = { CUBEMAP_EXPORT_PATH };
		argv.insert(argv.end(), args.begin(), args.end());
		std::vector<char*> cargv;
		for (auto& a : argv) cargv.push_back(a.data());
		cargv.push_back(nullptr);
		const auto start = Clock::now();
		const pid_t pid = ::fork();
		if (pid == 0)
		{
			::dup2(pipeFds[1], 2);
			::close(pipeFds[0]);
			::close(pipeFds[1]);
			const int null = ::open("/dev/null", O_RDWR);
			::dup2(null, 0);
			::dup2(null, 1);
			::execv(cargv[0], cargv.data());
			::_exit(127);
		}
		::close(pipeFds[1]);
		std::string pending;
		char buffer[4096];
		while (true)
		{
			const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
			if (n < 0 && errno == EINTR) continue;
			if (n <= 0) break;
			const double at = std::chrono::duration<double>(Clock::now() - start).count();
			pending.append(buffer, static_cast<size_t>(n));
			for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
			{
				run.lines.emplace_back(at, pending.substr(0, end));
				pending.erase(0, end + 1);
			}
		}
		::close(pipeFds[0]);
		int raw = 0;
		struct rusage usage{};
		if (::wait4(pid, &raw, 0, &usage) == pid)
		{
			run.exitSeconds = std::chrono::duration<double>(Clock::now() - start).count();
			run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
			run.peakKiB = usage.ru_maxrss;
		}
		return run;
	}

	// Faces loaded one after the other and exported in this process: the file the tool must write.
	std::string SequentialExport(const TempDir& dir, const std::vector<std::string>& files, const uint32_t edge,
		const std::array<bool, 6>& mirror, const std::array<int, 6>& turns)
	{
		std::array<Image, 6> images, loaded;
		app::CubeFaces faces{};
		for (int k = 0; k < 6; ++k)
		{
			// A file named again is loaded once (the result is the same picture).
			const auto same = std::find(files.begin(), files.begin() + k, files[k]) - files.begin();
			images[k] = same < k ? loaded[same] : Image(FromUTF8(files[k]));
			loaded[k] = images[k];
			if (mirror[k]) images[k].mirror();
			for (int t = 0; t < turns[k]; ++t) images[k].rotate90();
			faces[k] = &images[k];
		}
		const std::string path = dir.file("sequential.dds");
		EXPECT_TRUE(app::ExportCubeMap(faces, edge, FromUTF8(path)).ok());
		std::string bytes = ReadFileBytes(path);
		std::filesystem::remove(path);
		return bytes;
	}

	// Most the tool may hold: (loaders + 1) decoded e x e faces, plus the program, its libraries and the export's
	// buffers (at most 48 MiB together for a 1024 export of 4096 faces). AddressSanitizer's shadow and quarantine
	// make any bound meaningless there.
	long PeakBoundKiB(const uint32_t faceEdge)
	{
#if defined(__SANITIZE_ADDRESS__)
		(void)faceEdge;
		return LONG_MAX;
#else
		const long faceKiB = static_cast<long>(faceEdge) * faceEdge * 4 / 1024;
		return static_cast<long>(app::FaceLoaderCount(0) + 1) * faceKiB + 48 * 1024;
#endif
	}
}

TEST_F(CubeMapExportLargeFacesTest, TheFileIsTheFaceAfterFaceExportsForEveryFormatAndSize)
{
	TempDir dir;
	// Small faces of every format, of different sizes (TGA is known by its name only).
	const char* small[6] = { "a.png", "b.jpg", "c.bmp", "d.tga", "e.webp", "f.dds" };
	std::vector<std::string> smallFiles;
	for (int k = 0; k < 6; ++k)
	{
		smallFiles.push_back(dir.file(small[k]));
		ASSERT_TRUE(test::PhotographicImage(160 + 40 * k, 300 - 20 * k, 20 + k).save(FromUTF8(smallFiles.back()))) << small[k];
	}
	const std::vector<std::string> pngs(6, File("large.png")), jpegs(6, File("large.jpg"));
	// One picture made into six different faces by the face operations, so a face written in the wrong place shows.
	const std::array<bool, 6> mirror = { false, true, false, true, false, true };
	const std::array<int, 6> turns = { 0, 0, 1, 2, 3, 1 };
	const std::vector<std::string> operations = { "--mirror", "1,3,5", "--rotate", "2=1,3=2,4=3,5=1" };
	const struct { const char* name; std::vector<std::string> files; uint32_t edge; } cases[] = {
		{ "4096 PNG to 1024 (reduced by area)", pngs, 1024 },
		{ "4096 PNG to 4096 (kept)", pngs, 4096 },
		{ "4096 JPEG to 1024", jpegs, 1024 },
		{ "small faces of every format to 512 (enlarged)", smallFiles, 512 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string out = dir.file("out.dds");
		const ToolRun run = RunTool(dir, Concat(Concat({ "--quiet", "--size", std::to_string(c.edge), "-o", out }, operations), c.files));
		ASSERT_EQ(run.status, 0) << run.err;
		const std::string expected = SequentialExport(dir, c.files, c.edge, mirror, turns);
		ASSERT_EQ(expected.size(), app::CubeMapFileBytes(c.edge));
		EXPECT_TRUE(ReadFileBytes(out) == expected);
	}
}

TEST_F(CubeMapExportLargeFacesTest, AFailingFaceEndsTheRunAtOnceAndWritesNothing)
{
	TempDir dir;
	const std::string keep = dir.file("keep.dds");
	WriteFileBytes(keep, "earlier file");
	const struct { int face; std::string file; std::string reason; std::string out; } cases[] = {
		{ 0, File("garbage.png"), "face +X: not a picture", dir.file("new.dds") },
		{ 3, File("cut.png"), "face -Y: not a picture", keep },
		{ 5, File("garbage.png"), "face -Z: not a picture", dir.file("new.dds") },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE("failing face " + std::to_string(c.face));
		std::vector<std::string> files(6, File("large.png"));
		files[c.face] = c.file;
		const TimedRun run = RunTimed(Concat({ "--size", "1024", "-o", c.out }, files));
		EXPECT_EQ(run.status, 1);
		// The faces before the failing one may be reported done; then the one line naming it, and nothing after.
		ASSERT_FALSE(run.lines.empty());
		const auto& [failedAt, line] = run.lines.back();
		EXPECT_EQ(line.rfind("cubemap-export: " + c.file + ": " + c.reason, 0), 0u) << line;
		EXPECT_LE(run.lines.size(), static_cast<size_t>(c.face) + 1);
		EXPECT_LT(run.exitSeconds - failedAt, 1.0) << "the other faces were not stopped";
		EXPECT_LE(run.peakKiB, PeakBoundKiB(4096));
		EXPECT_FALSE(std::filesystem::exists(dir.file("new.dds")));
		EXPECT_EQ(ReadFileBytes(keep), "earlier file");
		size_t entries = 0;
		for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
		EXPECT_EQ(entries, 1u) << "a temporary file was left";
	}
}

TEST_F(CubeMapExportLargeFacesTest, MemoryHoldsOnlyTheFacesInFlight)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer's shadow and quarantine make the resident memory meaningless";
#endif
	TempDir dir;
	const std::vector<std::string> files(6, File("large.png"));
	const TimedRun run = RunTimed(Concat({ "--quiet", "--size", "1024", "-o", dir.file("out.dds") }, files));
	ASSERT_EQ(run.status, 0);
	// All six faces at once would be 6 x 64 MiB.
	EXPECT_LE(run.peakKiB, PeakBoundKiB(4096)) << app::FaceLoaderCount(0) << " loaders";
	std::printf("peak resident memory: %ld MiB (bound %ld MiB, %u loaders)\n", run.peakKiB / 1024, PeakBoundKiB(4096) / 1024,
		app::FaceLoaderCount(0));
}

TEST(CubeMapExportToolTest, LayoutPicturesExportAsTheirFacesWouldWithEveryFaceOperation)
{
	TempDir dir;
	// Square faces of 48 laid out as a vertical cross (the -Z cell half turned) and a 6:1 strip: each must give
	// the file of the six faces given one by one, with the same mirroring, turning and size.
	std::array<Image, 6> faces = MakeFaces();
	for (Image& face : faces) face.resize(48, 48, Interpolation::Nearest);
	SaveLayouts(dir, faces);
	const std::vector<std::string> operations = { "--quiet", "--size", "64", "--mirror", "1,+Z", "--rotate", "-Y=1" };
	const std::string byFiles = dir.file("files.dds");
	ASSERT_EQ(RunTool(dir, Concat(Concat(operations, { "-o", byFiles }), SaveFaces(dir, faces))).status, 0);
	for (const char* layout : { "cross", "strip" })
	{
		const std::string out = dir.file(std::string(layout) + ".dds");
		const ToolRun run = RunTool(dir, Concat(operations, { "-o", out, std::string("--from-") + layout, dir.file(std::string(layout) + ".png") }));
		ASSERT_EQ(run.status, 0) << layout << ": " << run.err;
		EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(byFiles)) << layout;
	}

	// A panorama is sampled at the output size: a file of that size.
	SavePanorama(dir);
	const std::string skyDDS = dir.file("sky.dds");
	ASSERT_EQ(RunTool(dir, { "--quiet", "--size", "32", "--mirror", "0", "-o", skyDDS, "--from-panorama", dir.file("panorama.png") }).status, 0);
	EXPECT_EQ(ReadFileBytes(skyDDS).size(), app::CubeMapFileBytes(32));

	// Wrong shapes, unreadable pictures and conflicting options: one line, status 1 or 2, an existing file kept.
	ASSERT_TRUE(Image(300, 200).save(FromUTF8(dir.file("wide.png"))));
	WriteFileBytes(dir.file("broken.png"), "\x89PNG\r\n\x1a\n not really");
	WriteFileBytes(dir.file("keep.dds"), "old bytes");
	WriteFileBytes(dir.file("empty.png"), "");
	ASSERT_TRUE(Image(1, 1).save(FromUTF8(dir.file("pixel.png"))));
	const std::string sky = test::RadianceFile(20, 10, std::vector<test::RGBE>(200, { 128, 64, 32, 129 }), true);
	WriteFileBytes(dir.file("sky.hdr"), sky);
	WriteFileBytes(dir.file("cut.hdr"), sky.substr(0, sky.size() - 3));
	WriteFileBytes(dir.file("upside-down.hdr"), std::string(sky).replace(sky.find("-Y 10"), 5, "+Y 10"));
	WriteFileBytes(dir.file("huge.hdr"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8192 +X 16384\n" + std::string(64, '\x7f'));
	test::WriteOpenEXR(dir.file("square.exr"), 8, 8, std::vector<float>(192, 0.5f), "RGB", Imf::HALF);
	test::WriteOpenEXR(dir.file("sky.exr"), 64, 32, std::vector<float>(64 * 32 * 3, 0.5f), "RGB", Imf::FLOAT);
	const std::string skyEXR = ReadFileBytes(dir.file("sky.exr"));
	WriteFileBytes(dir.file("cut.exr"), skyEXR.substr(0, skyEXR.size() - 20));
	const std::string keep = dir.file("keep.dds");
	// An output that is one of the pictures, by its name or through a link.
	const std::vector<std::string> faceFiles = SaveFaces(dir, faces);
	ASSERT_EQ(::symlink(faceFiles[2].c_str(), dir.file("alias.png").c_str()), 0);
	const std::string panoramaBytes = ReadFileBytes(dir.file("panorama.png")), faceBytes = ReadFileBytes(faceFiles[2]);
	const struct
	{
		const char* name;
		std::vector<std::string> args;
		int status;
		std::string line;
	} cases[] = {
		{ "the output is the panorama", { "-o", dir.file("panorama.png"), "--from-panorama", dir.file("panorama.png") }, 2,
			"the output file " + dir.file("panorama.png") + " is also the input picture " + dir.file("panorama.png") +
				"; writing it would destroy that picture" },
		{ "the output is a link to a face", Concat({ "-o", dir.file("alias.png") }, faceFiles), 2,
			"the output file " + dir.file("alias.png") + " is also the input picture " + faceFiles[2] + "; writing it would destroy that picture" },
		{ "a 3:2 panorama", { "-o", keep, "--from-panorama", dir.file("wide.png") }, 1,
			dir.file("wide.png") + ": a panorama must be twice as wide as it is high (2:1), not 300 x 200" },
		{ "a cross of the wrong shape", { "-o", keep, "--from-cross", dir.file("wide.png") }, 1,
			dir.file("wide.png") + ": a cross must be 4:3 (horizontal) or 3:4 (vertical) with square cells, not 300 x 200" },
		{ "a strip of the wrong shape", { "-o", keep, "--from-strip", dir.file("wide.png") }, 1,
			dir.file("wide.png") + ": a strip must be 6:1 or 1:6 (six square faces in a row or a column), not 300 x 200" },
		{ "a damaged picture", { "-o", keep, "--from-panorama", dir.file("broken.png") }, 1,
			dir.file("broken.png") + ": not a picture this program can read, or damaged" },
		{ "a missing picture", { "-o", keep, "--from-cross", dir.file("none.png") }, 1, dir.file("none.png") + ": no such file" },
		{ "six files and a layout", Concat({ "-o", keep, "--from-panorama", dir.file("panorama.png") }, SaveFaces(dir, faces)), 2,
			"face files and a layout picture (--from-...) cannot be given together" },
		{ "two layouts", { "-o", keep, "--from-cross", dir.file("cross.png"), "--from-strip", dir.file("strip.png") }, 2,
			"only one of --from-panorama, --from-cross and --from-strip may be given" },
		{ "an empty file", { "-o", keep, "--from-panorama", dir.file("empty.png") }, 1,
			dir.file("empty.png") + ": not a picture this program can read, or damaged" },
		{ "a 1-pixel panorama", { "-o", keep, "--from-panorama", dir.file("pixel.png") }, 1,
			dir.file("pixel.png") + ": a panorama must be twice as wide as it is high (2:1), not 1 x 1" },
		{ "a truncated HDR panorama", { "-o", keep, "--from-panorama", dir.file("cut.hdr") }, 1,
			dir.file("cut.hdr") + ": Radiance picture: truncated at row 9 of 10" },
		{ "an HDR panorama stored bottom up", { "-o", keep, "--from-panorama", dir.file("upside-down.hdr") }, 1,
			dir.file("upside-down.hdr") + ": Radiance picture: orientation '+Y 10 +X 20' is not supported (only \"-Y height +X width\")" },
		{ "a 16384 x 8192 HDR panorama", { "-o", keep, "--from-panorama", dir.file("huge.hdr") }, 1,
			dir.file("huge.hdr") + ": Radiance picture: 16384 x 8192 is outside 1 to 8192 a side" },
		{ "a truncated EXR panorama", { "-o", keep, "--from-panorama", dir.file("cut.exr") }, 1, dir.file("cut.exr") + ": OpenEXR picture: " },
		{ "an HDR panorama not 2:1", { "-o", keep, "--from-panorama", dir.file("square.exr") }, 1,
			dir.file("square.exr") + ": a panorama must be twice as wide as it is high (2:1), not 8 x 8" },
		{ "--exposure without a value", { "-o", keep, "--from-panorama", dir.file("sky.hdr"), "--exposure" }, 2,
			"--exposure needs a number of stops from -64 to 64 (got '')" },
		{ "--exposure not a number", { "--exposure", "1.5x", "-o", keep, "--from-panorama", dir.file("sky.hdr") }, 2,
			"--exposure needs a number of stops from -64 to 64 (got '1.5x')" },
		{ "--exposure out of range", { "--exposure", "nan", "-o", keep, "--from-panorama", dir.file("sky.hdr") }, 2,
			"--exposure needs a number of stops from -64 to 64 (got 'nan')" },
		{ "--exposure for an 8-bit picture", { "--exposure", "1", "-o", keep, "--from-panorama", dir.file("panorama.png") }, 2,
			"--exposure applies to HDR pictures (Radiance .hdr, OpenEXR .exr) only; " + dir.file("panorama.png") + " is not one" },
	};
	for (const auto& c : cases)
	{
		const ToolRun run = RunTool(dir, c.args);
		EXPECT_EQ(run.status, c.status) << c.name;
		EXPECT_NE(run.err.find("cubemap-export: " + c.line), std::string::npos) << c.name << ": " << run.err;
		EXPECT_EQ(Lines(run.err), c.status == 2 ? 2u : 1u) << c.name << ": " << run.err;
		EXPECT_EQ(ReadFileBytes(keep), "old bytes") << c.name;
	}
	EXPECT_EQ(ReadFileBytes(dir.file("panorama.png")), panoramaBytes);
	EXPECT_EQ(ReadFileBytes(faceFiles[2]), faceBytes);
}

TEST(CubeMapExportToolTest, MipChainsFollowEachFaceInOrderWithTheirHeaderFields)
{
	TempDir dir;
	// Colours on one line per face (only green changes, down the face), so that every level's blocks decode within
	// a few levels of the halved picture.
	std::array<Image, 6> images;
	for (int k = 0; k < 6; ++k)
	{
		images[k] = Image(96, 64);
		for (uint32_t y = 0; y < 64; ++y)
			for (uint32_t x = 0; x < 96; ++x) images[k](x, y) = Color(uint8_t(k * 40), uint8_t(y * 3), uint8_t(255 - k * 40), 255);
	}
	const auto faces = SaveFaces(dir, images);
	const std::string plain = dir.file("plain.dds"), chained = dir.file("chained.dds");
	ASSERT_EQ(RunTool(dir, Concat({ "--quiet", "--size", "32", "--mirror", "2", "-o", plain }, faces)).status, 0);
	const ToolRun run = RunTool(dir, Concat({ "--size", "32", "--mirror", "2", "--mipmaps", "-o", chained }, faces));
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.err.find("wrote " + chained + " (32 x 32, 4304 bytes)"), std::string::npos) << run.err;
	const std::string file = ReadFileBytes(chained), top = ReadFileBytes(plain);
	// 32, 16, 8, 4, 2, 1: 64 + 16 + 4 + 1 + 1 + 1 blocks a face.
	ASSERT_EQ(file.size(), 128u + 6u * 87u * 8u);
	ASSERT_EQ(file.size(), app::CubeMapFileBytes(32, true));
	const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
	EXPECT_EQ(GetU32LE(bytes + dds::field::kMipMapCount), 6u);
	EXPECT_EQ(GetU32LE(bytes + dds::field::kFlags), dds::kFlagsRequired | dds::kFlagLinearSize | dds::kFlagMipMapCount);
	EXPECT_EQ(GetU32LE(bytes + dds::field::kCaps), dds::kCapsTexture | dds::kCapsComplex | dds::kCapsMipMap);
	EXPECT_EQ(GetU32LE(bytes + dds::field::kCaps2), dds::kCaps2CubeMap | dds::kCaps2AllFaces);
	// The rest of the header is the plain file's.
	EXPECT_EQ(file.substr(20, 8), top.substr(20, 8));
	EXPECT_EQ(file.substr(32, 76), top.substr(32, 76));

	size_t at = 128;
	for (int k = 0; k < 6; ++k)
	{
		// Level 0 is the plain file's face; each level below decodes near the level above halved.
		EXPECT_EQ(file.compare(at, app::CubeFaceBytes(32), top, 128 + k * app::CubeFaceBytes(32), app::CubeFaceBytes(32)), 0) << "face " << k;
		Image expected(images[k]);
		if (k == 2) expected.mirror();
		expected.resize(32, 32, Interpolation::Auto);
		at += app::CubeFaceBytes(32);
		for (uint32_t size = 16; size >= 1; size /= 2)
		{
			expected = expected.halved();
			const uint32_t tiles = size < 4 ? 1 : size / 4;
			int worst = 0;
			for (uint32_t t = 0; t < tiles * tiles; ++t, at += 8)
			{
				Color decoded[16];
				bc::DecodeBC1BlockOpaque(bytes + at, decoded, 4);
				for (uint32_t p = 0; p < 16; ++p)
				{
					const uint32_t x = (t % tiles) * 4 + p % 4, y = (t / tiles) * 4 + p / 4;
					if (x >= size || y >= size) continue;
					const Color& want = expected(x, y);
					worst = std::max({ worst, std::abs(want.r - decoded[p].r), std::abs(want.g - decoded[p].g), std::abs(want.b - decoded[p].b) });
				}
			}
			EXPECT_LE(worst, 12) << "face " << k << " level " << size;
		}
	}
	EXPECT_EQ(at, file.size());
}

// An HDR panorama is its picture brought to 8-bit sRGB as it loads (the exposure, then the rounded transfer
// function), then sampled like any panorama: the file must be the one the same 8-bit picture as a PNG gives.
TEST(CubeMapExportToolTest, HDRPicturesExportAsTheirSRGBPicturesWould)
{
	TempDir dir;
	const int w = 128, h = 64;
	std::vector<float> rgb;
	std::vector<test::RGBE> rgbe;
	std::vector<float> stored;	// the Radiance file's values, as close below rgb as RGBE holds them
	for (int y = 0; y < h; ++y)
	{
		for (int x = 0; x < w; ++x)
		{
			const float r = x / 32.0f, g = y / 16.0f, b = 0.3f + float((x + y) % 5) * 0.5f;
			rgb.insert(rgb.end(), { r, g, b });
			const test::RGBE p = test::ToRGBE(r, g, b);
			rgbe.push_back(p);
			for (int c = 0; c < 3; ++c) stored.push_back(test::RGBEValue(p[c], p[3]));
		}
	}
	WriteFileBytes(dir.file("sky.hdr"), test::RadianceFile(w, h, rgbe, true));
	test::WriteOpenEXR(dir.file("sky.exr"), w, h, rgb, "RGB", Imf::FLOAT);
	const struct { const char* name; std::string file; const std::vector<float>& values; std::vector<std::string> exposure; double scale; } cases[] = {
		{ "Radiance, one stop down", dir.file("sky.hdr"), stored, { "--exposure", "-1" }, 0.5 },
		{ "OpenEXR, one and a half stops down", dir.file("sky.exr"), rgb, { "--exposure", "-1.5" }, std::exp2(-1.5) },
		{ "OpenEXR as stored (clamped only)", dir.file("sky.exr"), rgb, {}, 1.0 },
	};
	const std::vector<std::string> options = { "--quiet", "--size", "32", "--mirror", "+Y", "--rotate", "-Z=1" };
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		Image picture(w, h);
		for (size_t i = 0; i < size_t(w) * h; ++i)
		{
			const auto q = [&](int k) { return LinearToSRGB8(float(c.values[i * 3 + k] * float(c.scale))); };
			picture.data()[i] = Color(q(0), q(1), q(2), 255);
		}
		ASSERT_TRUE(picture.save(FromUTF8(dir.file("expected.png"))));
		ASSERT_EQ(RunTool(dir, Concat(options, { "-o", dir.file("expected.dds"), "--from-panorama", dir.file("expected.png") })).status, 0);
		const ToolRun run = RunTool(dir, Concat(Concat(options, c.exposure), { "-o", dir.file("out.dds"), "--from-panorama", c.file }));
		ASSERT_EQ(run.status, 0) << run.err;
		EXPECT_TRUE(ReadFileBytes(dir.file("out.dds")) == ReadFileBytes(dir.file("expected.dds")));
	}
}

// Values no display shows: NaN and everything below 0 are black, +inf white; the file must be the one a plain black
// or white panorama gives, never a block of anything else.
TEST(CubeMapExportToolTest, NaNInfiniteAndNegativeHDRValuesGiveBlackOrWhiteFaces)
{
	TempDir dir;
	const float inf = std::numeric_limits<float>::infinity();
	const struct { const char* name; float value; uint8_t expected; } cases[] = {
		{ "NaN", std::nanf(""), 0 }, { "+inf", inf, 255 }, { "-inf", -inf, 0 }, { "-3", -3.0f, 0 }, { "above 1", 1e30f, 255 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		test::WriteOpenEXR(dir.file("sky.exr"), 64, 32, std::vector<float>(64 * 32 * 3, c.value), "RGB", Imf::FLOAT);
		const ToolRun run = RunTool(dir, { "--quiet", "--size", "32", "--exposure", "3", "-o", dir.file("out.dds"), "--from-panorama", dir.file("sky.exr") });
		ASSERT_EQ(run.status, 0) << run.err;
		ASSERT_TRUE(Image(64, 32, Color(c.expected, c.expected, c.expected, 255)).save(FromUTF8(dir.file("plain.png"))));
		ASSERT_EQ(RunTool(dir, { "--quiet", "--size", "32", "-o", dir.file("plain.dds"), "--from-panorama", dir.file("plain.png") }).status, 0);
		EXPECT_TRUE(ReadFileBytes(dir.file("out.dds")) == ReadFileBytes(dir.file("plain.dds")));
	}
}

// Every layout, with and without mip chains, read by three outside readers, each finding every level of every
// face where the DDS layout puts it (all levels of face 0, then face 1, ...):
// - three.js's DDSLoader (Node.js): a cube of the right size, format and level count, each level's size and bytes
//   (by hash) those of the file at that level's place;
// - OpenImageIO (iinfo, oiiotool): a cube map of six faces with its level count, each level of each face decoded
//   within two steps of our hardware-style decode of the same blocks;
// - ImageMagick: the six top levels, decoded likewise.
// OpenImageIO 2.4 reads each level of a cube below the top at the right place but at the size of the level above
// (it lists 64x384 twice); its picture then starts with the level's blocks, laid out at its own width, and
// is compared that far. Where that larger read runs past the end of the file (the last face) it returns another
// face's pixels, and the level is left out.
namespace
{
	constexpr const char* kOiiotool = "/usr/bin/oiiotool";
	constexpr const char* kIinfo = "/usr/bin/iinfo";
	constexpr const char* kConvert = "/usr/bin/convert";

	std::string Output(const std::string& command)
	{
		std::string out;
		if (FILE* pipe = ::popen(command.c_str(), "r"))
		{
			char buffer[4096];
			size_t n;
			while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
			::pclose(pipe);
		}
		return out;
	}

	uint32_t Fnv1a(const std::string& bytes, size_t at, size_t count)
	{
		uint32_t h = 0x811c9dc5u;
		for (size_t k = at; k < at + count; ++k) h = (h ^ static_cast<uint8_t>(bytes[k])) * 0x01000193u;
		return h;
	}

	// Where the DDS layout puts each level of a BC1 cube map: the faces one after the other, each with its levels
	// from the top down, every level at least one 8-byte block of 4 x 4 texels.
	struct Level
	{
		uint32_t size;
		size_t offset;
		size_t bytes;
	};

	std::vector<std::array<Level, 6>> CubeLevels(const uint32_t edge, const uint32_t levelCount)
	{
		std::vector<std::array<Level, 6>> levels(levelCount);
		size_t at = 128;
		for (int face = 0; face < 6; ++face)
		{
			for (uint32_t m = 0; m < levelCount; ++m)
			{
				const uint32_t size = std::max(edge >> m, 1u), blocksAcross = std::max(size / 4, 1u);
				levels[m][face] = { size, at, size_t(blocksAcross) * blocksAcross * 8 };
				at += levels[m][face].bytes;
			}
		}
		return levels;
	}

	// The largest difference in any colour channel between a reader's picture of a level (at x0, y0 in `read`, its
	// own size `readSize`) and our decode of the level's blocks laid out in rows at that size.
	int WorstDifference(const std::string& file, const Level& level, const Image& read, const uint32_t y0, const uint32_t readSize)
	{
		const uint32_t readAcross = std::max(readSize / 4, 1u);
		int worst = 0;
		for (size_t k = 0; k < level.bytes / 8; ++k)
		{
			Color decoded[16];
			test::DecodeBC1Hardware(reinterpret_cast<const uint8_t*>(file.data()) + level.offset + k * 8, decoded);
			for (uint32_t p = 0; p < 16; ++p)
			{
				const uint32_t x = uint32_t(k % readAcross) * 4 + p % 4, y = uint32_t(k / readAcross) * 4 + p / 4;
				if (x >= readSize || y >= readSize) continue;
				const Color& c = read(x, y0 + y);
				worst = std::max({ worst, std::abs(c.r - decoded[p].r), std::abs(c.g - decoded[p].g), std::abs(c.b - decoded[p].b) });
			}
		}
		return worst;
	}

	std::string Collapsed(const std::string& text)
	{
		std::string out;
		for (const char c : text)
		{
			if (c == ' ' && !out.empty() && out.back() == ' ') continue;
			out += c;
		}
		return out;
	}
}

TEST(CubeMapExportToolTest, OutsideReadersFindEveryLevelOfEveryFaceInEveryLayout)
{
	const std::string node = Output("command -v node");
	ASSERT_FALSE(node.empty()) << "Node.js is not installed (scripts/setup.sh installs it)";
	ASSERT_TRUE(std::filesystem::exists(kOiiotool) && std::filesystem::exists(kIinfo))
		<< "OpenImageIO's tools are not installed (scripts/setup.sh installs openimageio-tools)";
	ASSERT_TRUE(std::filesystem::exists(kConvert)) << "ImageMagick is not installed (scripts/setup.sh installs it)";
	const std::string loader = KELVO_TEST_DDSLOADER_DIR;
	ASSERT_TRUE(std::filesystem::exists(loader + "/node_modules/three/package.json"))
		<< "three.js is not installed in " << loader << ": the test DDSLoaderIsInstalled (Tests/App/DDSLoaderCheck/install.sh) installs it";

	TempDir dir;
	constexpr uint32_t kEdge = 64;
	std::array<Image, 6> faces = MakeFaces();
	const std::vector<std::string> faceFiles = SaveFaces(dir, faces);
	for (Image& face : faces) face.resize(48, 48, Interpolation::Nearest);
	SaveLayouts(dir, faces);
	SavePanorama(dir);
	const struct { const char* name; std::vector<std::string> input; } layouts[] = {
		{ "files", faceFiles },
		{ "panorama", { "--from-panorama", dir.file("panorama.png") } },
		{ "cross", { "--from-cross", dir.file("cross.png") } },
		{ "strip", { "--from-strip", dir.file("strip.png") } },
	};
	struct Case
	{
		std::string name;
		std::string path;
		uint32_t levelCount;
		std::string bytes;
	};
	std::vector<Case> cases;
	std::string oiio = kOiiotool, files;
	for (const auto& layout : layouts)
	{
		for (const bool mipmaps : { false, true })
		{
			Case c{ std::string(layout.name) + (mipmaps ? "-mipmaps" : ""), "", mipmaps ? 7u : 1u, "" };
			c.path = dir.file(c.name + ".dds");
			std::vector<std::string> args = { "--quiet", "--size", std::to_string(kEdge), "-o", c.path };
			if (mipmaps) args.push_back("--mipmaps");
			const ToolRun run = RunTool(dir, Concat(args, layout.input));
			ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
			c.bytes = ReadFileBytes(c.path);
			files += " " + Quote(c.path);
			for (uint32_t m = 0; m < c.levelCount; ++m)
			{
				oiio += " -i " + Quote(c.path) + " --selectmip " + std::to_string(m) + " --fullpixels --ch R,G,B -d uint8 -o "
					+ Quote(dir.file(c.name + "-oiio-" + std::to_string(m) + ".ppm"));
			}
			cases.push_back(std::move(c));
		}
	}
	// One run of each OpenImageIO tool and of Node.js for all files: each takes most of a second to start.
	const std::string info = Collapsed(Output(std::string(kIinfo) + " -v -a" + files + " 2>&1"));
	EXPECT_EQ(std::system((oiio + " 2>&1").c_str()), 0) << oiio;
	const std::string three = Output(Quote(node.substr(0, node.find('\n'))) + " " + Quote(loader + "/dds-layout.mjs") + files + " 2>&1");

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const auto levels = CubeLevels(kEdge, c.levelCount);
		ASSERT_EQ(c.bytes.size(), levels.back()[5].offset + levels.back()[5].bytes);

		// three.js: the header's reading, then every face's levels in order with the file's bytes at their places.
		{
			std::vector<std::string> expected = { "{\"file\":\"" + c.path + "\",\"isCubemap\":true,\"width\":" + std::to_string(kEdge) + ",\"height\":"
				+ std::to_string(kEdge) + ",\"format\":\"RGB_S3TC_DXT1\",\"mipmapCount\":" + std::to_string(c.levelCount) + ",\"levels\":[" };
			for (int face = 0; face < 6; ++face)
			{
				for (uint32_t m = 0; m < c.levelCount; ++m)
				{
					const Level& l = levels[m][face];
					char hash[9];
					std::snprintf(hash, sizeof hash, "%08x", Fnv1a(c.bytes, l.offset, l.bytes));
					expected.push_back("{\"face\":" + std::to_string(face) + ",\"level\":" + std::to_string(m) + ",\"width\":" + std::to_string(l.size)
						+ ",\"height\":" + std::to_string(l.size) + ",\"bytes\":" + std::to_string(l.bytes) + ",\"fnv1a\":\"" + hash + "\"}"
						+ (face == 5 && m + 1 == c.levelCount ? "" : ","));
				}
			}
			expected.push_back("]}");
			const size_t start = three.find(expected[0]);
			ASSERT_NE(start, std::string::npos) << "three.js's reading:\n" << three;
			size_t at = start;
			for (const std::string& line : expected)
			{
				const size_t end = three.find('\n', at);
				EXPECT_EQ(three.substr(at, end - at), line) << "three.js";
				at = end + 1;
			}
		}

		// OpenImageIO: one cube-map subimage of six faces stacked, with its level count; every level's pixels.
		{
			const size_t start = info.find(c.path + " :");
			ASSERT_NE(start, std::string::npos) << info;
			const size_t end = info.find(".dds :", start + c.path.size());
			const std::string mine = info.substr(start, end == std::string::npos ? std::string::npos : end - start);
			const std::string edge = std::to_string(kEdge);
			for (const std::string& fact : { " " + edge + " x " + std::to_string(6 * kEdge) + ", 4 channel, uint8 dds",
					"full/display size: " + edge + " x " + edge, std::string("compression: \"DXT1\""),
					std::string("textureformat: \"CubeFace Environment\""), std::string("dds:CubeMapSides: \"+x -x +y -y +z -z\"") })
			{
				EXPECT_NE(mine.find(fact), std::string::npos) << fact << " in\n" << mine;
			}
			EXPECT_EQ(mine.find("subimage"), std::string::npos) << mine;
			const size_t listed = mine.find("MIP-map levels: ");
			std::vector<std::string> sizes;
			if (listed != std::string::npos)
			{
				std::string list = mine.substr(listed + 16, mine.find('\n', listed) - listed - 16);
				for (size_t p = 0; p < list.size();)
				{
					const size_t q = std::min(list.find(' ', p), list.size());
					sizes.push_back(list.substr(p, q - p));
					p = q + 1;
				}
			}
			EXPECT_EQ(sizes.size(), c.levelCount == 1 ? 0u : c.levelCount) << mine;
			for (uint32_t m = 0; m < c.levelCount; ++m)
			{
				const Image read(FromUTF8(dir.file(c.name + "-oiio-" + std::to_string(m) + ".ppm")));
				const uint32_t size = levels[m][0].size, readSize = read.width();
				const std::string listedSize = m < sizes.size() ? sizes[m] : std::to_string(readSize) + "x" + std::to_string(6 * readSize);
				ASSERT_TRUE(readSize == size || (m > 0 && readSize == 2 * size)) << "level " << m << " read at " << readSize;
				ASSERT_EQ(read.height(), 6 * readSize) << "level " << m;
				EXPECT_EQ(listedSize, std::to_string(readSize) + "x" + std::to_string(6 * readSize)) << "level " << m;
				const uint32_t readAcross = std::max(readSize / 4, 1u);
				for (int face = 0; face < 6; ++face)
				{
					if (levels[m][face].offset + size_t(readAcross) * readAcross * 8 > c.bytes.size())
					{
						EXPECT_TRUE(face == 5 && readSize != size) << "level " << m << " face " << face << " read past the file";
						continue;
					}
					EXPECT_LE(WorstDifference(c.bytes, levels[m][face], read, face * readSize, readSize), 2) << "OpenImageIO, level " << m << " face " << face;
				}
			}
		}

		// ImageMagick: the six top levels.
		{
			const std::string pattern = dir.file(c.name + "-magick-%d.ppm");
			ASSERT_EQ(std::system((std::string(kConvert) + " " + Quote(c.path) + " " + Quote(pattern) + " 2>&1").c_str()), 0);
			for (int face = 0; face < 6; ++face)
			{
				const Image read(FromUTF8(dir.file(c.name + "-magick-" + std::to_string(face) + ".ppm")));
				ASSERT_EQ(read.width(), kEdge) << "ImageMagick, face " << face;
				ASSERT_EQ(read.height(), kEdge);
				EXPECT_LE(WorstDifference(c.bytes, levels[0][face], read, 0, kEdge), 2) << "ImageMagick, face " << face;
			}
			EXPECT_FALSE(std::filesystem::exists(dir.file(c.name + "-magick-6.ppm")));
		}
	}
}
