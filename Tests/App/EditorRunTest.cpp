// CubeMapBuilder on the headless desktop (a 640 x 480 client at the screen's origin, so script pointer positions
// are client points): six pictures dropped on the six rows, mirrors and turns, and exports through the menu
// window's button with scripted save answers, the files compared byte for byte with cubemap-export's of the same
// pictures; then the failures: a cancelled dialog, a folder that cannot be made (a file stands on its name), files
// that do not load (the face stays as it was).
// The menu window sits at (436, 356) as GUIDemo's: the button's content box from (451, 435), the slider's handle
// track from x = 456 (5) to 566 (12) on y = 412.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <zlib.h>
#include "Common/ProgramRun.hpp"
#include "Base/Geometry.hpp"
#include "Image/Image.hpp"

using namespace kvo;

namespace
{
	const char* const kSetup = "0 screen 640 480\n0 extents 3 0 0 0 0\n";
	const char* const kPushExport = " pointer 471 448\n";

	// A picture of four coloured quadrants, different for each face, so every mirror and turn shows.
	Image Quadrants(const int k, const uint32_t w, const uint32_t h)
	{
		Image image(w, h);
		for (uint32_t y = 0; y < h; ++y)
		{
			for (uint32_t x = 0; x < w; ++x)
			{
				const int q = (x >= w / 2) + 2 * (y >= h / 2);
				image(x, y) = Color(uint8_t(40 * k + 60 * q), uint8_t(250 - 30 * q), uint8_t(20 * k + q * 50), 255);
			}
		}
		return image;
	}

	std::string Quote(const std::string& s) { return "'" + s + "'"; }

	std::string ExportScript(const int frame, const std::string& answer)
	{
		std::ostringstream s;
		s << frame << " answer-save " << answer << "\n" << frame << kPushExport << frame + 2 << " button 1 down\n"
		  << frame + 4 << " button 1 up\n";
		return s.str();
	}

	int Count(const test::ProgramResult& r, const int level, const std::string& text)
	{
		int n = 0;
		for (const auto& line : r.log) n += line.level == level && line.text == text;
		return n;
	}

}

TEST(EditorRunTest, SixDroppedPicturesMirroredAndTurnedExportAsCubemapExportWritesThem)
{
	const test::RunFolder folder;
	std::vector<std::string> pictures;
	for (int k = 0; k < 6; ++k)
	{
		const std::string path = folder.file("face" + std::to_string(k) + ".png");
		ASSERT_TRUE(Quadrants(k, k == 3 ? 80 : 64, k == 3 ? 60 : 64).save(FromUTF8(path)));
		pictures.push_back(path);
	}
	const std::string other = folder.file("other.png");
	ASSERT_TRUE(Quadrants(9, 32, 32).save(FromUTF8(other)));

	std::ostringstream s;
	s << kSetup;
	// Rows 40 + 80k; face 3 at y 250 and x 400; face 5 with a second file that is ignored.
	s << "2 drop 40 40 " << pictures[0] << "\n";
	s << "3 drop 40 120 " << pictures[1] << "\n";
	s << "4 drop 40 200 " << pictures[2] << "\n";
	s << "5 drop 400 250 " << pictures[3] << "\n";
	s << "6 drop 40 360 " << pictures[4] << "\n";
	s << "7 drop 40 440 " << pictures[5] << " " << other << "\n";
	s << "8 drop 40 500 " << other << "\n";   // below the rows: ignored
	// F1..F6 then F3 again: faces 0, 1, 3, 4, 5 mirrored.
	for (int k = 0; k < 6; ++k) s << 10 + 2 * k << " key " << 0x70 + k << " down\n" << 11 + 2 * k << " key " << 0x70 + k << " up\n";
	s << "24 key 0x72 down\n25 key 0x72 up\n";
	// Thumbnail 1 once, thumbnail 4 three times; a press at x 80 turns nothing.
	s << "26 pointer 40 120\n27 button 1 down\n28 button 1 up\n";
	s << "30 pointer 40 360\n";
	for (int i = 0; i < 3; ++i) s << 31 + 2 * i << " button 1 down\n" << 32 + 2 * i << " button 1 up\n";
	s << "40 pointer 80 120\n41 button 1 down\n42 button 1 up\n";
	const std::string out = folder.file("sky.dds");
	s << ExportScript(50, out);
	// The slider fully left, then a second file at 32.
	const std::string small = folder.file("small.dds");
	s << "60 pointer 534 412\n61 button 1 down\n63 pointer -500 412\n65 button 1 up\n";
	s << ExportScript(70, small);
	s << "80 key 0x1B\n";
	const auto r = folder.run(s.str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(Count(r, 4, "出力しました"), 2);
	for (const auto& line : r.log)
	{
		EXPECT_NE(line.level, 0) << line.text;
		EXPECT_FALSE(line.level == 1 && line.text.rfind("CubeMapBuilder", 0) == 0) << line.text;
	}

	const std::string dds = test::ReadFileBytes(out);
	ASSERT_EQ(dds.size(), 3145856u);
	EXPECT_EQ(test::ReadFileBytes(small).size(), 3200u);

	const std::string expected = folder.file("expected.dds");
	std::string command = Quote(CUBEMAP_EXPORT_PATH) + " --quiet --size 1024 --mirror 0,1,3,4,5 --rotate 1=1,4=3 -o " + Quote(expected);
	for (const auto& p : pictures) command += " " + Quote(p);
	const int raw = std::system(command.c_str());
	ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
	const std::string want = test::ReadFileBytes(expected);
	ASSERT_EQ(want.size(), dds.size());
	EXPECT_EQ(dds.compare(0, 128, want, 0, 128), 0) << "header";
	for (int k = 0; k < 6; ++k)
	{
		const size_t at = 128 + size_t(k) * 524288;
		EXPECT_EQ(dds.compare(at, 524288, want, at, 524288), 0) << "face " << k << " differs from cubemap-export's";
	}
}

TEST(EditorRunTest, ACancelWritesNothingAFailedExportSaysItFailedAndADropThatDoesNotLoadKeepsTheFace)
{
	const test::RunFolder folder;
	const std::string text = folder.file("notes.txt");
	folder.write("notes.txt", "not a picture\n");
	const std::string existing = folder.file("keep.dds");
	folder.write("keep.dds", "earlier file");
	std::ostringstream s;
	s << kSetup;
	s << ExportScript(3, "cancel");
	s << ExportScript(10, folder.file("notes.txt/sky.dds"));
	// A file that does not load leaves face 2 as it was: the export then writes over the earlier file.
	s << "20 drop 10 170 " << text << "\n";
	s << ExportScript(22, existing);
	s << "34 key 0x1B\n";
	const auto r = folder.run(s.str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(Count(r, 4, "出力しました"), 1);
	EXPECT_EQ(Count(r, 4, "出力に失敗しました"), 1);
	EXPECT_EQ(test::ReadFileBytes(text), "not a picture\n");
	EXPECT_EQ(test::ReadFileBytes(existing).size(), 3145856u);
	int exportFails = 0;
	for (const auto& line : r.log) exportFails += line.level == 1 && line.text.rfind("CubeMapBuilder: export to ", 0) == 0;
	EXPECT_EQ(exportFails, 1);
	for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
	{
		EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
	}
}

TEST(EditorRunTest, TheFirstFrameFacesEastAtHalfLightAndALookStraightDownStillDrawsTheCube)
{
	const test::RunFolder folder;
	const auto r = folder.run(std::string(kSetup) +
		"3 key 0x2C down\n4 key 0x2C up\n"
		"6 pointer 320 240\n7 button 1 down\n8 pointer 320 2000\n10 key 0x2C down\n11 key 0x2C up\n12 button 1 up\n"
		"16 key 0x1B\n");
	EXPECT_EQ(r.status, 0);
	std::vector<std::string> shots;
	for (const auto& entry : std::filesystem::directory_iterator(folder.file("Screenshot"))) shots.push_back(entry.path().string());
	std::sort(shots.begin(), shots.end());
	ASSERT_EQ(shots.size(), 2u);
	const Image start(FromUTF8(shots[0]));
	ASSERT_EQ(start.width(), 640u);
	// The small box's +X face ("東面", silver 192) fills the middle, lit by the ambient 0.5 alone; a corner of it
	// away from the label.
	for (const Point2 p : { Point2{ 285, 205 }, Point2{ 355, 275 } })
	{
		const Color c = start(p.x, p.y);
		EXPECT_NEAR(c.r, 96, 2) << p.x << "," << p.y;
		EXPECT_NEAR(c.g, 96, 2);
		EXPECT_NEAR(c.b, 96, 2);
	}
	// Thumbnail 0 (silver) inside its orange-red frame.
	EXPECT_EQ(start(6, 40), Color(255, 69, 0, 255));
	EXPECT_EQ(start(14, 14), Color(192, 192, 192, 255));
	// Pitch stops at the vertical: the camera looks down on 上面 (dark sea green 143, 188, 143 at half light).
	const Image down(FromUTF8(shots[1]));
	const Color c = down(285, 205);
	EXPECT_NEAR(c.r, 72, 2);
	EXPECT_NEAR(c.g, 94, 2);
	EXPECT_NEAR(c.b, 72, 2);
}

TEST(EditorRunTest, FilesThatDoNotLoadLeaveTheirFaceAsItWasWithTheLoadersLineAndOurs)
{
	const test::RunFolder folder;
	// A small PNG whose header is made to claim another size (its CRC made good, so the size check is what
	// refuses it).
	std::string png;
	{
		ASSERT_TRUE(Image(8, 8, Color(9, 9, 9, 255)).save(FromUTF8(folder.file("small.png"))));
		png = test::ReadFileBytes(folder.file("small.png"));
	}
	const auto sized = [&](const uint32_t w, const uint32_t h) {
		std::string bytes = png;
		for (int i = 0; i < 4; ++i)
		{
			bytes[16 + i] = char(w >> (24 - 8 * i));
			bytes[20 + i] = char(h >> (24 - 8 * i));
		}
		const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
		for (int i = 0; i < 4; ++i) bytes[29 + i] = char(crc >> (24 - 8 * i));
		return bytes;
	};
	// A cube map as the tool writes it (the decoder reads flat pictures only).
	std::string cube = Quote(CUBEMAP_EXPORT_PATH) + " --quiet --size 32 -o " + Quote(folder.file("cube.dds"));
	for (int k = 0; k < 6; ++k) cube += " " + Quote(folder.file("small.png"));
	const int raw = std::system(cube.c_str());
	ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);

	struct Row
	{
		const char* name;
		std::string bytes;        // written under the name, unless it is a folder, missing or made above
		std::string loaderLine;   // the loader's own fail line ("@" stands for the path), if it writes one
	};
	const Row rows[] = {
		{ "empty.png", "", "" },
		{ "notes.png", "plain text, not a picture\n", "" },
		{ "truncated.png", png.substr(0, 18), "" },
		{ "folder.png", "<folder>", "Image::Load() : ファイル\"@\" を開けませんでした。" },
		{ "missing.png", "<missing>", "Image::Load() : ファイル\"@\" を開けませんでした。" },
		{ "cube.dds", "<made>", "ddsIO::Decode() : CubeMap は読み込めません。" },
		{ "wide.png", sized(8193, 8), "" },
		{ "huge.png", sized(60000, 60000), "" },
	};
	std::ostringstream s;
	s << kSetup << ExportScript(2, folder.file("before.dds"));
	int frame = 10;
	for (size_t i = 0; i < std::size(rows); ++i)
	{
		const Row& row = rows[i];
		if (row.bytes == "<folder>") std::filesystem::create_directory(folder.file(row.name));
		else if (row.bytes != "<missing>" && row.bytes != "<made>") folder.write(row.name, row.bytes);
		s << frame++ << " drop 10 " << 40 + 80 * (i % 6) << " " << folder.file(row.name) << "\n";
	}
	// Mirror and turn the faces too, there and back.
	s << "20 key 0x70 down\n21 key 0x70 up\n22 key 0x70 down\n23 key 0x70 up\n";
	s << ExportScript(30, folder.file("after.dds"));
	// One pixel narrower than wide.png: the widest picture the loader takes, which does load.
	ASSERT_TRUE(Image(8192, 8, Color(200, 10, 10, 255)).save(FromUTF8(folder.file("largest.png"))));
	s << "40 drop 10 10 " << folder.file("largest.png") << "\n" << ExportScript(42, folder.file("largest.dds")) << "52 key 0x1B\n";
	const auto r = folder.run(s.str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(Count(r, 4, "出力しました"), 3);
	for (const auto& line : r.log) EXPECT_NE(line.level, 0) << line.text;
	for (size_t i = 0; i < std::size(rows); ++i)
	{
		const char* const labels[6] = { "東面", "西面", "上面", "下面", "北面", "南面" };
		const std::string ours = "CubeMapBuilder: " + folder.file(rows[i].name) + " did not load; " + labels[i % 6] + " keeps its picture";
		EXPECT_EQ(Count(r, 1, ours), 1) << rows[i].name;
		std::string loader = rows[i].loaderLine;
		if (const size_t at = loader.find('@'); at != std::string::npos) loader.replace(at, 1, folder.file(rows[i].name));
		if (!loader.empty()) EXPECT_TRUE(r.has(1, loader)) << rows[i].name;
	}
	EXPECT_EQ(Count(r, 1, "CubeMapBuilder: " + folder.file("largest.png") + " did not load; 東面 keeps its picture"), 0);
	// The faces as they were: the same file before and after.
	const std::string before = test::ReadFileBytes(folder.file("before.dds"));
	EXPECT_EQ(before.size(), 3145856u);
	EXPECT_TRUE(before == test::ReadFileBytes(folder.file("after.dds")));
	const std::string largest = test::ReadFileBytes(folder.file("largest.dds"));
	EXPECT_EQ(largest.size(), 3145856u);
	EXPECT_FALSE(largest == before) << "the 8192 x 8 picture did not reach face 0";
}

TEST(EditorRunTest, ResizesDownToOnePixelHeldFunctionKeysAndF7KeepTheEditorRunning)
{
	const test::RunFolder folder;
	const auto r = folder.run(std::string(kSetup) +
		"3 resize 200 100\n5 resize 1 1\n7 resize 640 480\n9 key 0x76 down\n30 key 0x76 up\n"
		"31 key 0x70 down\n60 key 0x70 up\n62 drop 10 10 " + folder.file("engine/splash.png") + "\n70 key 0x1B\n");
	EXPECT_EQ(r.status, 0);
	for (const auto& line : r.log) EXPECT_GT(line.level == -1 ? 9 : line.level, 0) << line.text;
}

TEST(EditorRunTest, TheExportsMessageFadesInRisesStacksUnderAnEarlierOneAndIsGoneAfterFiveSeconds)
{
	// Every frame is 100 ms of effect time; the first export's button is released at frame 7 (T), the second's,
	// which fails, at frame 17 (T + 1 s). Screenshots: before, T + 0.5 s, T + 2.1 s, T + 6.2 s.
	const test::RunFolder folder;
	folder.write("notes.txt", "in the way\n");
	std::ostringstream s;
	s << kSetup << "0 clock-step 100\n" << "1 key 0x2C down\n2 key 0x2C up\n";
	s << ExportScript(3, folder.file("sky.dds")) << ExportScript(13, folder.file("notes.txt/sky.dds"));
	for (const int frame : { 12, 28, 69 }) s << frame << " key 0x2C down\n" << frame + 1 << " key 0x2C up\n";
	s << "72 key 0x1B\n";
	const auto r = folder.run(s.str());
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(Count(r, 4, "出力しました"), 1);
	EXPECT_EQ(Count(r, 4, "出力に失敗しました"), 1);
	std::vector<std::string> shots;
	for (const auto& entry : std::filesystem::directory_iterator(folder.file("Screenshot"))) shots.push_back(entry.path().string());
	std::sort(shots.begin(), shots.end());
	ASSERT_EQ(shots.size(), 4u);
	const Image before(FromUTF8(shots[0])), half(FromUTF8(shots[1])), stacked(FromUTF8(shots[2])), after(FromUTF8(shots[3]));
	// Above the cube, centred: where the messages rise (from y 100, 20 px a second), clear of the face labels.
	const auto brightest = [](const Image& image, const int y0, const int y1) {
		int most = 0;
		for (int y = y0; y < y1; ++y)
		{
			for (int x = 240; x < 400; ++x)
			{
				const Color c = image(uint32_t(x), uint32_t(y));
				most = std::max(most, int(std::min({ c.r, c.g, c.b })));
			}
		}
		return most;
	};
	const int ground = brightest(before, 0, 130);
	ASSERT_LT(ground, 130);
	// Half faded in: brighter than the ground, short of white.
	EXPECT_GT(brightest(half, 0, 130), ground + 40);
	EXPECT_LT(brightest(half, 0, 130), 225);
	// Two lines in full white: the first from y 58, the later one 20 px below it.
	EXPECT_GE(brightest(stacked, 56, 76), 245);
	EXPECT_GE(brightest(stacked, 82, 100), 245);
	EXPECT_LT(brightest(stacked, 0, 56), ground + 10);
	// Both gone: the picture as before.
	for (int y = 0; y < 130; ++y)
	{
		for (int x = 240; x < 400; ++x) ASSERT_EQ(after(uint32_t(x), uint32_t(y)), before(uint32_t(x), uint32_t(y))) << x << "," << y;
	}
}
