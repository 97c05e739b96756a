// GUIDemo on a real X server (Xvfb with openbox, driven by xdotool): the button pushed by a press held over a
// frame, the slider's handle dragged to its left end, a title drag whose pointer leaves the X window (the drag goes
// on outside and ends clamped at the client's corner), and an X screen grab that equals the engine's own
// screenshot (taken by the demo's S key) inside the client area. Skipped without Xvfb, openbox, xdotool or ImageMagick's import.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include "Common/ProgramRun.hpp"
#include "Common/XServer.hpp"
#include "Image/Image.hpp"

using namespace kvo::test;

extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libdbus-1.so\n";
}

namespace
{
	constexpr const char* kImport = "/usr/bin/import";

	// Each step waits for the program to have drawn a few frames since the last one. Instrumented builds draw
	// several times slower (and start slower: the first frames compile every program), so they wait longer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr int kSlowdown = 4;
#else
	constexpr int kSlowdown = 1;
#endif

	void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms * kSlowdown)); }

	int Count(const std::vector<ProgramLine>& log, const std::string& text)
	{
		int n = 0;
		for (const auto& line : log) n += line.level == 4 && line.text == text;
		return n;
	}
}

TEST(GUIX11Test, ButtonHandleAndATitleDragLeavingTheWindowWorkOnARealServer)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool, kImport }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;
	folder.write("engine/config.ini", "[Window]\r\nbSaveScreenshot=true\r\n");
	const int pid = Spawn({ KELVO_TEST_GUIDEMO }, folder.path(), ProgramEnvironmentOnX(folder, server.display()));
	ASSERT_GT(pid, 0);
	const int box = DismissSoftwareRenderingBox(server.display());
	const unsigned long main = server.findClient("Kelvo App", 30000);
	if (box > 0) WaitStatus(box, 5);
	if (!main) Stop(pid);
	ASSERT_NE(main, 0u) << "no mapped window titled \"Kelvo App\"";
	server.run({ kXdotool, "windowactivate", std::to_string(main) });
	Pause(1000);
	const auto [ox, oy] = server.clientOrigin(main);
	const auto at = [&](int x, int y) { return std::vector<std::string>{ kXdotool, "mousemove", std::to_string(ox + x), std::to_string(oy + y) }; };
	const auto run = [&](std::vector<std::string> argv, int ms) {
		EXPECT_EQ(server.run(argv), 0);
		Pause(ms);
	};

	// The button: down, held well over a frame (also in the sanitizer build's slower frames), up.
	run(at(471, 448), 400);
	run({ kXdotool, "mousedown", "1" }, 500);
	run({ kXdotool, "mouseup", "1" }, 400);
	// The handle from its centre to the far left.
	run(at(534, 412), 400);
	run({ kXdotool, "mousedown", "1" }, 500);
	run(at(300, 412), 400);
	run({ kXdotool, "mouseup", "1" }, 400);
	// The title dragged up and left until the pointer is outside the window.
	run(at(500, 370), 400);
	run({ kXdotool, "mousedown", "1" }, 500);
	run(at(200, 100), 400);
	run(at(-40, -40), 400);
	run({ kXdotool, "mouseup", "1" }, 400);
	run(at(320, 240), 400);

	// The engine's screenshot (S in the demo: the server keeps Print for itself) and the server's picture of the
	// same frame; keys go down and up in separate frames.
	server.run({ kXdotool, "windowactivate", std::to_string(main) });
	Pause(300);
	run({ kXdotool, "keydown", "s" }, 500);
	run({ kXdotool, "keyup", "s" }, 600);
	const std::string grab = folder.file("grab.png");
	run({ kImport, "-window", "root", grab }, 100);
	run({ kXdotool, "key", "Escape" }, 0);
	EXPECT_EQ(WaitStatus(pid, 60), 0);

	const auto log = ParseLog(ReadFileBytes(folder.file("GUIDemo_log.html")));
	EXPECT_EQ(Count(log, "GUIDemo: btmake pushed"), 1);
	EXPECT_GE(Count(log, "GUIDemo: sltwo 5 txpx 32"), 1);
	EXPECT_GE(Count(log, "GUIDemo: rect 0 0 200 120"), 1);

	std::string shot;
	if (std::filesystem::exists(folder.file("Screenshot")))
	{
		for (const auto& e : std::filesystem::directory_iterator(folder.file("Screenshot"))) shot = e.path().string();
	}
	ASSERT_FALSE(shot.empty()) << "Print Screen saved nothing";
	const kvo::Image engine(kvo::FromUTF8(shot)), screen(kvo::FromUTF8(grab));
	ASSERT_EQ(engine.width(), 640u);
	ASSERT_FALSE(screen.isEmpty());
	uint32_t differing = 0;
	for (uint32_t y = 0; y < 480; ++y)
	{
		for (uint32_t x = 0; x < 640; ++x)
		{
			const kvo::Color a = engine(x, y), b = screen(uint32_t(ox) + x, uint32_t(oy) + y);
			differing += a.r != b.r || a.g != b.g || a.b != b.b;
		}
	}
	EXPECT_EQ(differing, 0u);
	EXPECT_EQ(engine(195, 60), kvo::Color(242, 242, 242, 255));   // the window, dragged to the corner
}
