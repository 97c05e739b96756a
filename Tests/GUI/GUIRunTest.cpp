// GUIDemo on the headless desktop (a 640 x 480 client at the screen's origin, so script pointer positions are client
// points): clicks on the button and on either side of it, title drags to both clamps, the slider's handle dragged to
// both ends and back and forth for 200 frames, a resize below the window, and the churn switch that the resource
// guard stops with its line and box.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include "Common/ProgramRun.hpp"
#include "Image/Image.hpp"

using namespace kvo;

namespace
{
	// The window sits at (436, 356): title 356..383, the slider's content box at (451, 399) 121 x 26 with the
	// handle's centre at x = 456 + 550 / 7, the button's content box from (451, 435), 26 high.
	const char* const kSetup = "0 screen 640 480\n0 extents 3 0 0 0 0\n";

	test::ProgramResult RunDemo(const std::string& steps, const std::map<std::string, std::string>& env = {})
	{
		const test::RunFolder folder;
		return folder.run(std::string(kSetup) + steps, env, 90, KELVO_TEST_GUIDEMO);
	}

	int Count(const test::ProgramResult& r, const std::string& text)
	{
		int n = 0;
		for (const auto& line : r.log) n += line.level == 4 && line.text == text;
		return n;
	}
}

TEST(GUIRunTest, AClickOnTheButtonPushesOnceAndClicksStartingOrEndingOutsideDoNot)
{
	const auto r = RunDemo(
		"3 pointer 471 448\n5 button 1 down\n8 button 1 up\n"                            // on it: one push
		"11 pointer 10 10\n13 button 1 down\n15 pointer 471 448\n18 button 1 up\n"      // out -> in
		"21 button 1 down\n23 pointer 10 10\n26 button 1 up\n"                          // in -> out
		"30 close\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(Count(r, "GUIDemo: rect 436 356 200 120"), 1);
	EXPECT_EQ(Count(r, "GUIDemo: btmake pushed"), 1);
}

TEST(GUIRunTest, TitleDragsEndClampedAndAResizeBelowTheWindowMovesIt)
{
	const auto r = RunDemo(
		"3 pointer 500 370\n5 button 1 down\n7 pointer -500 -600\n10 pointer 1500 1500\n13 button 1 up\n"
		"16 resize 300 200\n20 close\n");
	EXPECT_EQ(r.status, 0);
	const int origin = r.find("GUIDemo: rect 0 0 200 120");
	EXPECT_GE(origin, 0);
	EXPECT_GT(r.find("GUIDemo: rect 440 452 200 120", size_t(std::max(origin, 0))), origin);
	EXPECT_GE(r.find("GUIDemo: rect 100 172 200 120"), 0);
}

TEST(GUIRunTest, TheHandleDraggedToEachEndGives32And4096AndNeverTripsTheGuard)
{
	std::ostringstream script;
	script << "3 pointer 534 412\n5 button 1 down\n7 pointer -500 412\n10 pointer 1500 412\n";
	for (int f = 12; f < 212; ++f) script << f << " pointer " << 460 + (f * 37) % 110 << " " << 400 + f % 30 << "\n";
	script << "214 button 1 up\n216 close\n";
	const auto r = RunDemo(script.str());
	EXPECT_EQ(r.status, 0);
	EXPECT_GE(r.find("GUIDemo: sltwo 5 txpx 32"), 0);
	EXPECT_GE(r.find("GUIDemo: sltwo 12 txpx 4096"), 0);
	EXPECT_TRUE(r.messageBoxes().empty() || r.messageBoxes()[0].find("アセットエラー") == std::string::npos);
	for (const auto& line : r.log) EXPECT_NE(line.level, 0) << line.text;
}

TEST(GUIRunTest, MakingAndDroppingATextureEveryFrameEndsTheRunWithTheGuardsLineAndBox)
{
	const auto r = RunDemo("300 close\n", { { "KELVO_GUIDEMO_CHURN", "1" } });
	const std::string text = "アセットの生成と破棄を大量に繰り返しています。コードが間違っている可能性があります。"
		"この動作が意図的であり、アプリを終了させたくない場合は engine/config.ini の [Asset] bEnableWarning を false に設定してください。";
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.has(0, text));
	const auto boxes = r.messageBoxes();
	EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Kelvo アセットエラー|" + text), boxes.end());
}

TEST(GUIRunTest, PrintScreenSavesTheFrameWithTheWindowInTheBottomRightCorner)
{
	const test::RunFolder folder;
	folder.write("engine/config.ini", "[Window]\r\nbSaveScreenshot=true\r\n");
	const auto r = folder.run(std::string(kSetup) + "5 key 0x2C down\n8 key 0x2C up\n14 close\n", {}, 90, KELVO_TEST_GUIDEMO);
	EXPECT_EQ(r.status, 0);
	std::string shot;
	for (const auto& entry : std::filesystem::directory_iterator(folder.file("Screenshot"))) shot = entry.path().string();
	ASSERT_FALSE(shot.empty());
	const Image image(FromUTF8(shot));
	if (const char* keep = std::getenv("KELVO_KEEP_SCREENSHOT")) std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
	ASSERT_EQ(image.width(), 640u);
	ASSERT_EQ(image.height(), 480u);
	EXPECT_EQ(image(600, 470), Color(242, 242, 242, 255));   // the window's background below the button
	EXPECT_LT(image(436, 356).r, 40);                        // its rounded corner leaves the dark background
	EXPECT_EQ(image(536, 366).r, image(536, 366).g);        // the grey title bar
}

TEST(GUIRunTest, FocusLostDuringAPressOrADragEndsBothWithoutAPush)
{
	const auto r = RunDemo(
		"3 pointer 471 448\n5 button 1 down\n8 focus-lost\n11 button 1 up\n14 focus-gained\n"      // a press
		"17 pointer 500 370\n19 button 1 down\n22 pointer 300 200\n25 focus-lost\n27 pointer 100 100\n"
		"30 button 1 up\n32 focus-gained\n34 pointer 50 50\n38 close\n");                            // a drag
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(Count(r, "GUIDemo: btmake pushed"), 0);
	EXPECT_GE(r.find("GUIDemo: rect 236 186 200 120"), 0);
	EXPECT_EQ(r.find("GUIDemo: rect 36 86 200 120"), -1);
	EXPECT_EQ(r.find("GUIDemo: rect 0 36 200 120"), -1);
}
