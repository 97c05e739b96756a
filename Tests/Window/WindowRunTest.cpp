// The whole program on the headless desktop: the window follows the configuration file, frames and a left dock
// move it, and user input reaches the frame loop.
#include <gtest/gtest.h>
#include <algorithm>
#include "Common/ProgramRun.hpp"

using namespace kvo::test;

namespace
{
	bool Has(const ProgramResult& result, const std::string& record)
	{
		return std::find(result.records.begin(), result.records.end(), record) != result.records.end();
	}
}

TEST(WindowRunTest, ConfiguredSizeFramesAndDockPlaceTheWindow)
{
	RunFolder folder;
	folder.write("engine/config.ini", "[Window]\r\niWidth = 800\r\niHeight = 600\r\nbFullscreen = false\r\n[Sound]\r\nbIgnoreError = true\r\n");
	// A 48-pixel dock on the left and a 4/22/4/4 frame: (1232 - 808) / 2 + 48 = 260, (1024 - 626) / 2 = 199.
	const ProgramResult result = folder.run(
		"0 extents 3 4 22 4 4\n"
		"0 workarea 48 0 1232 1024\n"
		"2 resize 300 200\n"
		"2 key 0x41\n"
		"2 focus-lost\n"
		"4 key 0x1B\n");
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(Has(result, "window.create\tKelvo App\t800x600\t236,199")) << "created before the taskbar is read";
	EXPECT_TRUE(Has(result, "window.pos\t260,199"));
	// A key press and a focus change (not in the default exit mask) do not end the run; Escape does.
	EXPECT_GE(result.find("System::Update() : ExitEvent EscapeKey"), 0);
	EXPECT_EQ(result.find("System::Update() : ExitEvent AnyKey"), -1);
	EXPECT_EQ(result.find("System::Update() : ExitEvent Unfocus"), -1);
}

TEST(WindowRunTest, FullScreenConfigurationStartsFramelessAndUnshown)
{
	RunFolder folder;
	folder.write("engine/config.ini", "[Window]\r\niWidth = 1024\r\niHeight = 768\r\nbFullscreen = true\r\n[Sound]\r\nbIgnoreError = true\r\n");
	const ProgramResult result = folder.run("3 close\n");
	EXPECT_EQ(result.status, 0);
	EXPECT_TRUE(Has(result, "window.create\tKelvo App\t1024x768\t128,128"));
	EXPECT_FALSE(Has(result, "window.show"));
	EXPECT_GE(result.find("System::Update() : ExitEvent CloseButton"), 0);
}
