// The cube-map export: file layout, face data, failures that must leave an existing file untouched, and the
// streamed export (faces loaded on threads of their own while the earlier ones are written).
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include "Base/FileSystem.hpp"
#include "Base/MemoryReader.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"
#include "CubeMapExport.hpp"

using namespace kvo;
using kvo::test::ReadFileBytes;
using kvo::test::TempDir;
using kvo::test::WriteFileBytes;

namespace
{
	// Exports cube maps into a temporary folder and compares the resulting bytes with values
	// worked out by hand, with a reference export or with blocks encoded separately. FlatFaces
	// supplies single-colour faces whose blocks can be predicted, PatternFace supplies varied ones
	// for the resampling paths. Face sets hold pointers only, so each test keeps its images alive
	// as locals until the export returns. The streamed tests replace those pointers with a load
	// callback and watch order, concurrency and stopping through shared atomics.
	uint32_t Word(const std::string& bytes, const size_t offset)
	{
		uint32_t v = 0;
		// The copy works at any alignment and yields the machine's own byte order, so the expected
		// words assume little-endian. The caller must make sure that four bytes exist at the
		// offset.
		std::memcpy(&v, bytes.data() + offset, 4);
		return v;
	}

	// Six faces of distinct flat colours, 512 x 512 like the editor's defaults.
	struct FlatFaces
	{
		std::array<Image, 6> images;
		// Points into images of this same object, so a copied FlatFaces would still refer to the
		// source's images.
		app::CubeFaces faces{};
		explicit FlatFaces(const uint32_t size = 512)
		{
			const Color colours[6] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 }, { 0, 255, 255 }, { 255, 0, 255 } };
			for (int k = 0; k < 6; ++k)
			{
				images[k] = Image(size, size, colours[k]);
				faces[k] = &images[k];
			}
		}
	};

	// A face with texture in it, so resampling and block fitting have work to do.
	Image PatternFace(const uint32_t w, const uint32_t h, const int seed)
	{
		Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
		{
			for (uint32_t x = 0; x < w; ++x)
			{
				// The casts wrap modulo 256: x = 100 with seed 2 gives 300 + 80 = 380, stored as
				// 124. The seed shifts red and blue, so faces of equal size still differ.
				image(x, y) = Color(static_cast<uint8_t>(x * 3 + seed * 40), static_cast<uint8_t>(y * 5 + (x / 7) * 11),
					static_cast<uint8_t>((x ^ y) + seed), 255);
			}
		}
		return image;
	}
}

TEST(CubeMapExportTest, HeaderAndSizes)
{
	TempDir dir;
	FlatFaces faces;
	// A file is 128 bytes of header plus six faces at half a byte per texel: for edge 32 that is
	// 128 + 6 * 512 = 3200.
	const struct { uint32_t edge; uint64_t fileBytes; } cases[] = {
		{ 32, 3200 }, { 1024, 3145856 }, { 4096, 50331776 },
	};
	for (const auto& c : cases)
	{
		const std::string path = dir.file("cube" + std::to_string(c.edge) + ".dds");
		const auto result = app::ExportCubeMap(faces.faces, c.edge, FromUTF8(path));
		ASSERT_TRUE(result.ok()) << ToUTF8(result.message());
		const std::string bytes = ReadFileBytes(path);
		// Must stop the test on a mismatch, because Word reads the fields below without a bounds
		// check.
		ASSERT_EQ(bytes.size(), c.fileBytes) << c.edge;
		// Offsets count from the start of the file. Only those at 12, 16 and 20 change with the
		// edge, and 20 holds the bytes of one face, not of all six.
		const struct { size_t offset; uint32_t value; } fields[] = {
			{ 0, 0x20534444 }, { 4, 124 }, { 8, 0x81007 }, { 12, c.edge }, { 16, c.edge },
			{ 20, static_cast<uint32_t>(app::CubeFaceBytes(c.edge)) }, { 24, 0 }, { 28, 0 }, { 76, 32 }, { 80, 4 },
			{ 84, 0x31545844 }, { 88, 0 }, { 104, 0 }, { 108, 0x1008 }, { 112, 0xFE00 }, { 116, 0 }, { 124, 0 },
		};
		for (const auto& f : fields)
		{
			EXPECT_EQ(Word(bytes, f.offset), f.value) << "edge " << c.edge << " offset " << f.offset;
		}
	}
}

TEST(CubeMapExportTest, FacesAreStoredInOrderAsBC1Blocks)
{
	TempDir dir;
	FlatFaces faces;
	const std::string path = dir.file("cube.dds");
	ASSERT_TRUE(app::ExportCubeMap(faces.faces, 64, FromUTF8(path)).ok());
	const std::string bytes = ReadFileBytes(path);
	const uint64_t faceBytes = app::CubeFaceBytes(64);
	for (int k = 0; k < 6; ++k)
	{
		// A flat tile stores its colour truncated to 5:6:5 twice, the first with the lowest green bit set.
		const Color c = faces.images[k](0, 0);
		// Yellow (255, 255, 0) gives 0xF800 | 0x07E0 | 0 = 0xFFE0, so its blocks must hold 0xFFE0
		// and then 0xFFC0.
		const uint16_t q = static_cast<uint16_t>(((c.r & 0xF8) << 8) | ((c.g & 0xFC) << 3) | (c.b >> 3));
		for (uint64_t block = 0; block < faceBytes / 8; ++block)
		{
			// A BC1 block takes 8 bytes for 4 x 4 texels, so a face of edge 64 has 2048 bytes in
			// 256 blocks. Face 2, block 3 starts at 128 + 4096 + 24 = 4248.
			const size_t at = 128 + k * faceBytes + block * 8;
			uint16_t c0, c1;
			uint32_t indices;
			std::memcpy(&c0, bytes.data() + at, 2);
			std::memcpy(&c1, bytes.data() + at + 2, 2);
			std::memcpy(&indices, bytes.data() + at + 4, 4);
			ASSERT_EQ(c0, q | 0x20) << "face " << k << " block " << block;
			ASSERT_EQ(c1, q & ~0x20) << "face " << k << " block " << block;
			// Two index bits per texel, all zero, make the 16 texels pick the first stored colour.
			ASSERT_EQ(indices, 0u);
		}
	}
}

TEST(CubeMapExportTest, MatchesThePlainFaceByFaceExport)
{
	TempDir dir;
	// Square and stretched faces, enlarged, kept and reduced, so each resampling rule is crossed.
	const Image sources[6] = { PatternFace(512, 512, 1), PatternFace(800, 600, 2), PatternFace(128, 128, 3),
		PatternFace(256, 256, 4), PatternFace(1000, 1000, 5), PatternFace(96, 64, 6) };
	app::CubeFaces faces{};
	for (int k = 0; k < 6; ++k) faces[k] = &sources[k];
	// Edge 32 reduces all six sources and 1024 enlarges them all; 256 mixes both and keeps the
	// fourth face at its size.
	for (const uint32_t edge : { 32u, 256u, 1024u })
	{
		const std::string fast = dir.file("fast.dds"), plain = dir.file("plain.dds");
		ASSERT_TRUE(app::ExportCubeMap(faces, edge, FromUTF8(fast)).ok());
		ASSERT_TRUE(app::ExportCubeMapReference(faces, edge, FromUTF8(plain)).ok());
		const std::string a = ReadFileBytes(fast), b = ReadFileBytes(plain);
		ASSERT_EQ(a.size(), b.size());
		// Comparing to a bool keeps a mismatch from printing megabytes of binary data.
		EXPECT_TRUE(a == b) << "edge " << edge;
	}
}

// The high-quality encoder through every path of the export (enlarged band by band on two threads, kept, reduced):
// each face's blocks are those of the face resized the plain way and encoded whole.
TEST(CubeMapExportTest, HighQualityGivesTheWholeFaceEncodersBlocksOnEveryPath)
{
	TempDir dir;
	const Image sources[6] = { PatternFace(100, 100, 1), PatternFace(256, 256, 2), PatternFace(1000, 1000, 3),
		PatternFace(96, 64, 4), PatternFace(256, 256, 5), PatternFace(64, 64, 6) };
	app::CubeFaces faces{};
	for (int k = 0; k < 6; ++k) faces[k] = &sources[k];
	constexpr uint32_t kEdge = 256;
	const std::string path = dir.file("high.dds");
	ASSERT_TRUE(app::ExportCubeMap(faces, kEdge, FromUTF8(path), {}, 2, bc::BC1Quality::High).ok());
	const std::string file = ReadFileBytes(path);
	// The size has to be right before the loop, since compare throws when its start lies beyond
	// the end of the string.
	ASSERT_EQ(file.size(), app::CubeMapFileBytes(kEdge));
	for (int k = 0; k < 6; ++k)
	{
		// Works on a copy because resize changes the image in place, while faces still points at
		// the source.
		Image face = sources[k];
		face.resize(kEdge, kEdge, Interpolation::Auto);
		std::string blocks(app::CubeFaceBytes(kEdge), '\0');
		bc::EncodeBC1Image(face.data(), kEdge, kEdge, reinterpret_cast<uint8_t*>(blocks.data()), 8,
			{ bc::BC1Encoder::Auto, 1, bc::BC1Quality::High });
		// Each face fills 256 * 256 / 2 = 32768 bytes, so face k is compared from 128 + k * 32768.
		EXPECT_TRUE(file.compare(128 + k * blocks.size(), blocks.size(), blocks) == 0) << "face " << k;
	}
}

TEST(CubeMapExportTest, FailuresLeaveAnExistingFileUntouched)
{
	TempDir dir;
	test::LogCapture log;
	const std::string target = dir.file("keep.dds");
	const std::string original = "an earlier export that must survive";
	WriteFileBytes(target, original);
	// A plain file standing where the last case needs a folder makes opening the output fail.
	WriteFileBytes(dir.file("not-a-folder"), "x");

	FlatFaces faces(64);
	Image empty;
	// Copies the pointers, not the pictures, so emptying slot 3 leaves the other cases' faces as
	// they were.
	app::CubeFaces withEmpty = faces.faces;
	withEmpty[3] = &empty;

	// Each row breaks one rule alone: 100 is within the limit but no power of two, while 8192 is a
	// power of two above the limit.
	const struct { const char* name; app::CubeFaces faces; uint32_t edge; std::string path; app::ExportStatus status; } cases[] = {
		{ "empty face", withEmpty, 64, target, app::ExportStatus::EmptyFace },
		{ "size not a power of two", faces.faces, 100, target, app::ExportStatus::InvalidSize },
		{ "size above 4096", faces.faces, 8192, target, app::ExportStatus::InvalidSize },
		{ "folder is a file", faces.faces, 64, dir.file("not-a-folder/out.dds"), app::ExportStatus::CannotOpen },
	};
	for (const auto& c : cases)
	{
		const auto result = app::ExportCubeMap(c.faces, c.edge, FromUTF8(c.path));
		EXPECT_EQ(result.status, c.status) << c.name;
		EXPECT_FALSE(result.message().empty());
		EXPECT_EQ(ReadFileBytes(target), original) << c.name;
	}
	// The result also has to name the face at fault, here the slot that was emptied.
	EXPECT_EQ(app::ExportCubeMap(withEmpty, 64, FromUTF8(target)).face, 3);

	// Nothing but the two files of the set-up is left behind: no temporary file.
	size_t entries = 0;
	for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
	EXPECT_EQ(entries, 2u);
}

TEST(CubeMapExportTest, ReplacesAnExistingFileWhenDone)
{
	TempDir dir;
	const std::string target = dir.file("cube.dds");
	WriteFileBytes(target, "old");
	FlatFaces faces(32);
	ASSERT_TRUE(app::ExportCubeMap(faces.faces, 32, FromUTF8(target)).ok());
	// The whole new file, 128 + 6 * 512 bytes, has taken the place of the three old ones.
	EXPECT_EQ(ReadFileBytes(target).size(), 3200u);
}

TEST(CubeMapExportTest, StreamedExportWritesTheLoadedFacesInOrder)
{
	TempDir dir;
	const Image sources[6] = { PatternFace(512, 512, 1), PatternFace(800, 600, 2), PatternFace(128, 128, 3),
		PatternFace(256, 256, 4), PatternFace(1000, 1000, 5), PatternFace(96, 64, 6) };
	app::CubeFaces faces{};
	for (int k = 0; k < 6; ++k) faces[k] = &sources[k];
	const struct { uint32_t edge; unsigned loaders; } cases[] = { { 32, 1 }, { 256, 2 }, { 1024, 2 }, { 512, 6 } };
	for (const auto& c : cases)
	{
		SCOPED_TRACE("edge " + std::to_string(c.edge) + ", " + std::to_string(c.loaders) + " loaders");
		// The number of loads running now and the highest number seen at once; both are atomic
		// because load runs on several threads.
		std::atomic<int> loading{ 0 }, mostLoading{ 0 };
		std::vector<int> written;
		app::FaceStream stream;
		stream.loaders = c.loaders;
		stream.load = [&](const int k, Image& image, String&, const std::atomic<bool>&) {
			const int now = ++loading;
			// Raises the recorded peak without a lock. A failed exchange refreshes seen, so the
			// loop ends once another thread has stored a value at least as high; a spurious
			// failure merely tries again.
			for (int seen = mostLoading; now > seen && !mostLoading.compare_exchange_weak(seen, now);) {}
			// Early faces take longest, so later ones are ready first and wait for their turn.
			std::this_thread::sleep_for(std::chrono::milliseconds(6 - k));
			// Copied rather than moved, as the plain export below and the later cases read the
			// same sources.
			image = sources[k];
			--loading;
			return true;
		};
		// Appends to an ordinary vector without a lock, which relies on progress calls never
		// overlapping.
		stream.progress = [&](const int k) { written.push_back(k); };
		const std::string streamed = dir.file("streamed.dds"), loaded = dir.file("loaded.dds");
		ASSERT_TRUE(app::ExportCubeMapStreamed(stream, c.edge, FromUTF8(streamed)).ok());
		ASSERT_TRUE(app::ExportCubeMap(faces, c.edge, FromUTF8(loaded)).ok());
		EXPECT_TRUE(ReadFileBytes(streamed) == ReadFileBytes(loaded));
		EXPECT_EQ(written, (std::vector<int>{ 0, 1, 2, 3, 4, 5 }));
		// An upper bound only: the test does not demand that the loaders really overlapped, which
		// depends on scheduling.
		EXPECT_LE(mostLoading.load(), static_cast<int>(c.loaders));
	}
}

TEST(CubeMapExportTest, StreamedExportStopsAtTheFirstFailingLoadAndWritesNothing)
{
	TempDir dir;
	const std::string target = dir.file("keep.dds");
	WriteFileBytes(target, "an earlier export");
	const Image face = PatternFace(256, 256, 1);
	// The three ways a load can go wrong: returning false with a reason, returning true without
	// filling the image, and throwing.
	enum class How { False, Empty, Throws };
	const struct { int face; How how; app::ExportStatus status; const char* message; } cases[] = {
		{ 0, How::False, app::ExportStatus::FaceUnreadable, "face 0 could not be loaded: damaged" },
		{ 3, How::Empty, app::ExportStatus::FaceUnreadable, "face 3 could not be loaded: holds no picture" },
		{ 5, How::Throws, app::ExportStatus::OutOfMemory, "out of memory" },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE("face " + std::to_string(c.face));
		std::atomic<int> failedCalls{ 0 };
		app::FaceStream stream;
		stream.loaders = 2;
		stream.load = [&](const int k, Image& image, String& reason, const std::atomic<bool>& stop) {
			if (k == c.face)
			{
				if (c.how == How::Throws) throw std::bad_alloc();
				reason = u"damaged";
				// Empty reports success with an untouched image. The reason is set in that case
				// too, yet the expected message is "holds no picture", so a reason counts only
				// together with a false return.
				return c.how == How::Empty;
			}
			// The faces after it are slow unless told to stop.
			for (int i = 0; i < 500 && k > c.face && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
			image = face;
			return true;
		};
		stream.failed = [&](const int k, const String&) {
			EXPECT_EQ(k, c.face);
			++failedCalls;
		};
		// A later face that is not told to stop sleeps 500 * 10 ms = 5 s, so finishing within 3 s
		// shows that the stop flag reached the loaders.
		const auto start = std::chrono::steady_clock::now();
		const auto result = app::ExportCubeMapStreamed(stream, 64, FromUTF8(target));
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the other loads were not stopped";
		EXPECT_EQ(result.status, c.status);
		EXPECT_EQ(ToUTF8(result.message()), c.message);
		// The failed callback belongs to unreadable faces; running out of memory is reported
		// through the result alone.
		EXPECT_EQ(failedCalls, c.status == app::ExportStatus::FaceUnreadable ? 1 : 0);
		EXPECT_EQ(ReadFileBytes(target), "an earlier export");
		size_t entries = 0;
		for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
		// The folder is shared by all cases, so a file left by one would make the following ones
		// fail as well.
		EXPECT_EQ(entries, 1u) << "a temporary file was left";
	}
}

TEST(CubeMapExportTest, MipChainsAreEachLevelAboveHalvedAndEncodedWhateverTheThreadCount)
{
	TempDir dir;
	// Faces at the edge length (used as they are) and faces that are resized first.
	const Image sources[6] = { PatternFace(256, 256, 1), PatternFace(300, 200, 2), PatternFace(256, 256, 3),
		PatternFace(512, 512, 4), PatternFace(96, 64, 5), PatternFace(256, 256, 6) };
	constexpr uint32_t kEdge = 256;
	app::CubeFaces faces{};
	for (int k = 0; k < 6; ++k) faces[k] = &sources[k];
	// Supplies the header and the top level of each face for the expected bytes, so only the
	// smaller levels are built by hand.
	const std::string top = dir.file("top.dds");
	ASSERT_TRUE(app::ExportCubeMap(faces, kEdge, FromUTF8(top)).ok());
	// The chain written out the plain way: the whole resized face halved level by level, each level encoded whole.
	std::string expected(ReadFileBytes(top).substr(0, 128));
	for (int k = 0; k < 6; ++k)
	{
		// A face's levels follow each other directly, largest first, before the next face begins.
		expected += ReadFileBytes(top).substr(128 + k * app::CubeFaceBytes(kEdge), app::CubeFaceBytes(kEdge));
		Image level = sources[k];
		level.resize(kEdge, kEdge, Interpolation::Auto);
		// Runs through 128, 64, down to 1, eight levels; halving 1 gives 0, which ends the loop.
		for (uint32_t size = kEdge / 2; size >= 1; size /= 2)
		{
			// Each level comes from the one above, not from the source, so rounding carries down
			// the chain and the export must halve in the same way.
			level = level.halved();
			Image block(4, 4);
			// Levels of 2 and 1 texels are smaller than a BC1 block, so their last column and row
			// are repeated: size 2 reads columns 0, 1, 1, 1. For larger levels the block is filled
			// but not used.
			for (uint32_t y = 0; y < 4; ++y)
				for (uint32_t x = 0; x < 4; ++x) block(x, y) = level(std::min(x, size - 1), std::min(y, size - 1));
			const Image& encoded = size >= 4 ? level : block;
			// Half a byte per texel: 8192 bytes for 128 x 128, and 8 for the padded 4 x 4 block.
			std::string blocks(encoded.width() * encoded.height() / 2, '\0');
			bc::EncodeBC1Image(encoded.data(), encoded.width(), encoded.height(), reinterpret_cast<uint8_t*>(blocks.data()), 8, {});
			expected += blocks;
		}
	}
	// The header's chain fields aside (checked by the tool's tests), the bytes are these on any number of threads.
	for (const unsigned threads : { 1u, 3u })
	{
		app::FaceStream stream;
		stream.load = [&](const int k, Image& image, String&, const std::atomic<bool>&) {
			image = sources[k];
			return true;
		};
		stream.threads = threads;
		stream.mipmaps = true;
		const std::string chained = dir.file("chained.dds");
		ASSERT_TRUE(app::ExportCubeMapStreamed(stream, kEdge, FromUTF8(chained)).ok());
		const std::string file = ReadFileBytes(chained);
		// A face's chain is 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 43704 bytes, so the
		// file has 128 + 6 * 43704 = 262352.
		ASSERT_EQ(file.size(), expected.size()) << threads << " threads";
		EXPECT_TRUE(file.compare(128, std::string::npos, expected, 128, std::string::npos) == 0) << threads << " threads";
	}
}
