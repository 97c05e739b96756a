// The main window on a real X server: Xvfb (on a display of its own choosing) with the openbox window manager,
// driven by xdotool and by our XDND drag source. The program's window opens at its configured size with its title,
// takes keys and focus changes without ending, and ends with status 0 on Escape and on the window manager's close;
// in this process, a window under the manager gets its frame, follows a resize into WindowState, maximises, and
// receives a drop at its exact client point. The window thread keeps up with a flood of pointer moves, two copies
// in one folder both log, a termination signal ends a start-up box, and full screen at start records the size
// obtained. Skipped without Xvfb, openbox or xdotool.
// KELVO_X11_SCREENSHOT=<file.png> saves the screen while the program's window is up (ImageMagick's import).
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <X11/Xatom.h>
#include "Common/ProgramRun.hpp"
#include "Common/XServer.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/StandIns.hpp"
#include "Engine/System.hpp"
#include "Platform/Desktop.hpp"
#include "Platform/WindowThreadCalls.hpp"
#include "Window/Window.hpp"
// Last: Xlib's macros (None, Status ...) would break the engine's headers.
#include <X11/Xlib.h>

using namespace kvo::test;

// Under the sanitizer build: libdbus (used by SDL's X11 driver in this process) keeps a buffer until exit, and
// fontconfig loses a few bytes parsing its configuration; not ours to free. Read by LeakSanitizer when present,
// unused otherwise.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace
{
	constexpr const char* kImport = "/usr/bin/import";

	int CountLines(const std::vector<ProgramLine>& log, const std::string& text)
	{
		int n = 0;
		for (const auto& line : log) n += line.text == text ? 1 : 0;
		return n;
	}

	// The title the tool's editor scene gives the window at its first frame.
	constexpr const char* kToolTitle = "環境マップ作成 - [F1]～[F6]で鏡転";

	// Starts the program in the folder on the server and waits for its main window under the editor's title; 0
	// (the program stopped) when none appears.
	Window StartProgram(const XServer& server, const RunFolder& folder, int& pid)
	{
		pid = Spawn({ ProgramPath() }, folder.path(), ProgramEnvironmentOnX(folder, server.display()));
		if (pid <= 0)
		{
			return 0;
		}
		const int box = DismissSoftwareRenderingBox(server.display());
		const Window main = server.findClient(kToolTitle, 60000);
		if (box > 0) WaitStatus(box, 5);
		if (!main)
		{
			Stop(pid);
			// What the program got to, for the failure's report.
			for (const auto& line : ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html"))))
			{
				std::fprintf(stderr, "log: %s\n", line.text.c_str());
			}
		}
		return main;
	}
}

TEST(WindowX11Test, ProgramWindowTakesAKeyAndAFocusChangeThenEndsOnEscape)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;
	int pid = 0;
	const Window main = StartProgram(server, folder, pid);
	ASSERT_NE(main, 0u) << "no mapped window titled " << kToolTitle;
	EXPECT_EQ(server.size(main), (std::pair<int, int>{ 640, 480 }));
	{
		// The tool's own icon is on the window: 64 x 64 ARGB words after the size, transparent in the corner, the
		// cube's light top face in the upper middle.
		Display* x = server.connection();
		Atom type = 0;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		XGetWindowProperty(x, main, XInternAtom(x, "_NET_WM_ICON", False), 0, 2 + 64 * 64, False, XA_CARDINAL, &type,
			&format, &count, &after, &data);
		ASSERT_NE(data, nullptr) << "no _NET_WM_ICON on the window";
		const long* words = reinterpret_cast<const long*>(data);
		EXPECT_EQ(format, 32);
		ASSERT_GE(count, 2u + 64u * 64u);
		EXPECT_EQ(words[0], 64);
		EXPECT_EQ(words[1], 64);
		EXPECT_EQ(static_cast<uint32_t>(words[2]) >> 24, 0u);
		EXPECT_EQ(static_cast<uint32_t>(words[2 + 16 * 64 + 32]), 0xFFAAD6FFu);
		XFree(data);
	}
	const std::string id = std::to_string(main);
	ASSERT_EQ(server.run({ kXdotool, "windowactivate", "--sync", id }), 0);
	EXPECT_EQ(server.run({ kXdotool, "key", "a" }), 0);

	// Focus goes to another window and comes back.
	Display* x = server.connection();
	const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 100, 0, 0, 0xFFFFFF);
	XStoreName(x, other, "other");
	XMapWindow(x, other);
	XSync(x, False);
	EXPECT_EQ(server.run({ kXdotool, "search", "--sync", "--name", "^other$", "windowactivate", "--sync" }), 0);
	EXPECT_EQ(server.run({ kXdotool, "windowactivate", "--sync", id }), 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "a key press or a focus change ended the program";

	if (const char* shot = std::getenv("KELVO_X11_SCREENSHOT"); shot && *shot && ::access(kImport, X_OK) == 0)
	{
		server.run({ kImport, "-window", "root", shot });
	}
	EXPECT_EQ(server.run({ kXdotool, "key", "Escape" }), 0);
	const int status = WaitStatus(pid, 60);
	EXPECT_EQ(status, 0);
	const auto log = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	EXPECT_EQ(CountLines(log, "System::Update() : ExitEvent EscapeKey"), 1);
	EXPECT_EQ(CountLines(log, "System::Update() : ExitEvent AnyKey"), 0);
	EXPECT_EQ(CountLines(log, "System::Update() : ExitEvent Unfocus"), 0);
	EXPECT_EQ(CountLines(log, "ウィンドウ表示を終了しました。"), 1);
}

TEST(WindowX11Test, ProgramEndsOnTheWindowManagersClose)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;
	int pid = 0;
	const Window main = StartProgram(server, folder, pid);
	ASSERT_NE(main, 0u) << "no mapped window titled " << kToolTitle;
	ASSERT_EQ(server.run({ kXdotool, "windowactivate", "--sync", std::to_string(main) }), 0);
	// Openbox's own close binding: it asks the window to close (WM_DELETE_WINDOW), as its close button does.
	EXPECT_EQ(server.run({ kXdotool, "key", "alt+F4" }), 0);
	EXPECT_EQ(WaitStatus(pid, 60), 0);
	const auto log = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	EXPECT_EQ(CountLines(log, "System::Update() : ExitEvent CloseButton"), 1);
	EXPECT_EQ(CountLines(log, "ウィンドウクラスの登録を解除しました。"), 1);
}

TEST(WindowX11Test, FramedWindowFollowsResizeMaximiseAndTakesADropAtItsExactPoint)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	::setenv("DISPLAY", server.display().c_str(), 1);
	::setenv("KELVO_PLATFORM", "sdl2", 1);
	::unsetenv("WAYLAND_DISPLAY");
	kvo::plat::WindowThreadCalls::setWindowThread();
	kvo::CSystem::ResetPendingEvents();
	std::unique_ptr<kvo::plat::Desktop> desktop = kvo::plat::Desktop::Create();
	ASSERT_TRUE(desktop);
	kvo::plat::Desktop::SetCurrent(desktop.get());
	{
		kvo::KelvoEngine engine;
		auto* window = static_cast<kvo::CWindow*>(kvo::KelvoEngine::GetWindow());
		ASSERT_TRUE(window->create(kvo::WindowConfig{ 400, 300, false }));
		window->setTitle(u"Kelvo X11 Test");
		window->show();
		// Pumps the window's events (this thread is its window thread) until the condition holds.
		auto pumpUntil = [&](const std::function<bool()>& done, const int timeoutMs) {
			for (int waited = 0; waited < timeoutMs; waited += 5)
			{
				kvo::plat::Message m;
				while (desktop->peek(m)) if (m.kind != kvo::plat::MessageKind::Quit) desktop->dispatch(m);
				window->update();
				if (done()) return true;
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			}
			return false;
		};
		Window client = 0;
		ASSERT_TRUE(pumpUntil([&] { client = server.findClient("Kelvo X11 Test", 0); return client != 0; }, 10000));
		const kvo::WindowState& state = *window->getState();

		// The frame as the window manager reports it becomes the border thickness and the title bar.
		ASSERT_TRUE(pumpUntil([&] { return server.extents(client).size() == 4 && state.titleBarHeight > 0; }, 5000));
		const std::vector<long> e = server.extents(client);   // left, right, top, bottom
		EXPECT_EQ(state.frameSize.width, e[0]);
		EXPECT_EQ(state.frameSize.height, e[3]);
		EXPECT_EQ(state.titleBarHeight, e[2]);
		EXPECT_EQ(state.clientSize, (kvo::Size2{ 400, 300 }));
		EXPECT_EQ(state.windowSize, (kvo::Size2{ static_cast<int32_t>(400 + e[0] + e[1]), static_cast<int32_t>(300 + e[2] + e[3]) }));
		// Centred again once the frame was known: the frame's corner, in the screen beside no panel.
		const auto origin = server.clientOrigin(client);
		EXPECT_EQ(origin.first - e[0], (1280 - state.windowSize.width) / 2);
		EXPECT_EQ(origin.second - e[2], (1024 - state.windowSize.height) / 2);

		// A user's resize (of a sizeable window: a standard one has a fixed size) reaches WindowState at the next
		// update.
		window->setStyle(kvo::WindowType::Sizeable);
		ASSERT_EQ(server.run({ kXdotool, "windowsize", std::to_string(client), "500", "360" }), 0);
		EXPECT_TRUE(pumpUntil([&] { return state.clientSize == kvo::Size2{ 500, 360 }; }, 5000))
			<< state.clientSize.width << "x" << state.clientSize.height;

		// A drop at a root point arrives at exactly that point less the client's origin.
		const auto at = server.clientOrigin(client);
		const std::string tool = std::string(KELVO_TEST_TOOLS) + "/kelvo-xdnd-drop";
		const int drag = Spawn({ tool, std::to_string(client), std::to_string(at.first + 37), std::to_string(at.second + 53),
			"/tmp/a b.png", "/tmp/日本語.png" }, "/", { { "DISPLAY", server.display() } });
		auto* dragdrop = kvo::KelvoEngine::GetDragdrop();
		EXPECT_TRUE(pumpUntil([&] { return dragdrop->hasItems(); }, 10000));
		EXPECT_EQ(WaitStatus(drag, 10), 0);
		EXPECT_EQ(dragdrop->getPos(), (kvo::Point2{ 37, 53 }));
		EXPECT_EQ(dragdrop->takeItems(), (std::vector<kvo::String>{ u"/tmp/a b.png", u"/tmp/日本語.png" }));

		// Maximise under the manager: a sizeable window fills the screen's work area.
		window->maximize();
		EXPECT_TRUE(pumpUntil([&] { return state.maximized == 1 && state.clientSize.width > 1000; }, 5000))
			<< state.clientSize.width << "x" << state.clientSize.height;
		window->destroyWindow();
	}
	kvo::plat::Desktop::SetCurrent(nullptr);
	desktop.reset();
	kvo::CSystem::ResetPendingEvents();
}

namespace
{
	double SecondsSince(const std::chrono::steady_clock::time_point start)
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}

	// Sanitizer builds stop the program more slowly; the limits below hold for the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr double kSlowdown = 4.0;
#else
	constexpr double kSlowdown = 1.0;
#endif

	// True once the file holds the text (the log page is written as it goes); checked every 5 ms.
	bool WaitForText(const std::string& path, const std::string& text, const int timeoutMs)
	{
		for (int waited = 0; waited <= timeoutMs; waited += 5)
		{
			if (ReadFileBytes(path).find(text) != std::string::npos) return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return false;
	}

	// Seconds from `since` until the frame loop logged Escape, and until the program ended with status 0; the
	// first is what the window thread's pace decides, the second adds the shutdown.
	std::pair<double, double> EscapeSeenAndEnded(const RunFolder& folder, const int pid, const std::chrono::steady_clock::time_point since)
	{
		const bool seen = WaitForText(folder.file("CubeMapBuilder_log.html"), "System::Update() : ExitEvent EscapeKey", 60000);
		const double seenAfter = seen ? SecondsSince(since) : 1e9;
		EXPECT_EQ(WaitStatus(pid, 60), 0);
		return { seenAfter, SecondsSince(since) };
	}
}

TEST(WindowX11Test, EscapeAfterThreeThousandQueuedPointerMovesEndsTheProgramWithinAFrame)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;
	int pid = 0;
	const Window main = StartProgram(server, folder, pid);
	ASSERT_NE(main, 0u) << "no mapped window titled " << kToolTitle;
	ASSERT_EQ(server.run({ kXdotool, "windowactivate", "--sync", std::to_string(main) }), 0);
	const auto origin = server.clientOrigin(main);
	// One xdotool run queues every move inside the client area, then Escape behind them.
	std::vector<std::string> argv{ kXdotool };
	for (int i = 0; i < 3000; ++i)
	{
		argv.insert(argv.end(), { "mousemove", std::to_string(origin.first + 20 + i % 400), std::to_string(origin.second + 20 + i % 300) });
	}
	argv.insert(argv.end(), { "key", "Escape" });
	ASSERT_EQ(server.run(argv), 0);
	const auto [seen, ended] = EscapeSeenAndEnded(folder, pid, std::chrono::steady_clock::now());
	std::printf("Escape after 3000 queued pointer moves: seen by the frame loop %.3f s later, the program ended %.3f s later\n", seen, ended);
	// Handled one move a frame, Escape would wait some 50 s behind the moves; a frame under a loaded machine's
	// llvmpipe takes up to about 0.1 s (0.22 s seen at a load average of 8).
	EXPECT_LT(seen, 0.5 * kSlowdown);
	EXPECT_LT(ended, 1.0 * kSlowdown);
	const auto log = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	EXPECT_EQ(CountLines(log, "System::Update() : ExitEvent EscapeKey"), 1);
}

TEST(WindowX11Test, AKeyDuringALongPointerDragIsSeenAtOnce)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;
	int pid = 0;
	const Window main = StartProgram(server, folder, pid);
	ASSERT_NE(main, 0u) << "no mapped window titled " << kToolTitle;
	ASSERT_EQ(server.run({ kXdotool, "windowactivate", "--sync", std::to_string(main) }), 0);
	const auto origin = server.clientOrigin(main);
	// About ten seconds of dragging with the left button, some three thousand moves a second (a 1000 Hz mouse
	// gives a thousand).
	std::vector<std::string> argv{ kXdotool, "mousemove", std::to_string(origin.first + 20), std::to_string(origin.second + 20), "mousedown", "1" };
	for (int i = 0; i < 4000; ++i)
	{
		for (int k = 0; k < 6; ++k)
		{
			argv.insert(argv.end(), { "mousemove", std::to_string(origin.first + 20 + (i + k) % 400), std::to_string(origin.second + 20 + (i / 400) % 300) });
		}
		argv.insert(argv.end(), { "sleep", "0.001" });
	}
	argv.insert(argv.end(), { "mouseup", "1" });
	const int drag = Spawn(argv, "/", { { "DISPLAY", server.display() } });
	ASSERT_GT(drag, 0);
	std::this_thread::sleep_for(std::chrono::seconds(5));
	EXPECT_EQ(::waitpid(drag, nullptr, WNOHANG), 0) << "the drag ended before the key";
	const auto pressed = std::chrono::steady_clock::now();
	EXPECT_EQ(server.run({ kXdotool, "key", "Escape" }), 0);
	const auto [seen, ended] = EscapeSeenAndEnded(folder, pid, pressed);
	std::printf("Escape five seconds into a drag: seen by the frame loop %.3f s later, the program ended %.3f s later\n", seen, ended);
	// A key queued behind the drag would wait for the five seconds of moves still to come; a frame or two is what
	// it takes when nothing is queued (0.27 s seen with the test suite running beside it).
	EXPECT_LT(seen, 0.5 * kSlowdown);
	EXPECT_LT(ended, 1.0 * kSlowdown);
	Stop(drag);
}

TEST(WindowX11Test, TwoCopiesInOneFolderBothKeepACompleteLog)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;
	int first = 0;
	ASSERT_NE(StartProgram(server, folder, first), 0u) << "no mapped window titled " << kToolTitle;
	const int second = Spawn({ ProgramPath() }, folder.path(), ProgramEnvironmentOnX(folder, server.display()));
	ASSERT_GT(second, 0);
	const int box = DismissSoftwareRenderingBox(server.display());
	const bool secondStarted = WaitForText(folder.file("CubeMapBuilder_log.2.html"), "メインスレッドを開始しました。", 30000);
	if (box > 0) WaitStatus(box, 5);
	// A termination signal is the window manager's close for a running program: both end normally.
	::kill(second, SIGTERM);
	::kill(first, SIGTERM);
	EXPECT_EQ(WaitStatus(second, 60), 0);
	EXPECT_EQ(WaitStatus(first, 60), 0);
	ASSERT_TRUE(secondStarted) << "the second copy wrote no log page of its own";
	const auto log1 = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	const auto log2 = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.2.html")));
	for (const auto* log : { &log1, &log2 })
	{
		EXPECT_EQ(CountLines(*log, "アプリケーションを開始します。"), 1);
		EXPECT_EQ(CountLines(*log, "ウィンドウ表示を終了しました。"), 1);
		EXPECT_EQ(CountLines(*log, "ウィンドウクラスの登録を解除しました。"), 1);
	}
	EXPECT_EQ(CountLines(log1, "アプリケーションを複数同時起動しています。"), 0);
	EXPECT_EQ(CountLines(log2, "アプリケーションを複数同時起動しています。"), 1);
}

TEST(WindowX11Test, TerminationSignalDuringAStartUpBoxEndsTheProgram)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	RunFolder folder;
	// A library that start-up cannot do without.
	folder.remove("engine/dll/libmpg123/libmpg123.dll");
	const int pid = Spawn({ ProgramPath() }, folder.path(), ProgramEnvironmentOnX(folder, server.display()));
	ASSERT_GT(pid, 0);
	const Window box = server.findClient("Kelvo 初期化エラー", 30000);
	ASSERT_NE(box, 0u) << "no start-up failure box";
	const auto signalled = std::chrono::steady_clock::now();
	::kill(pid, SIGTERM);
	const int status = WaitStatus(pid, 10);
	const double seconds = SecondsSince(signalled);
	std::printf("SIGTERM during the start-up box: the program ended %.3f s later with status %d\n", seconds, status);
	// The box takes the signal as its own answer, and start-up fails as it would have after the box.
	EXPECT_EQ(status, 255);
	EXPECT_LT(seconds, 1.0 * kSlowdown);
	const auto log = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	EXPECT_EQ(CountLines(log, "エンジンの初期化に失敗したため、アプリケーションを終了します。"), 1);
}

TEST(WindowX11Test, FullScreenAtStartRecordsTheSizeReallyObtained)
{
	if (const std::string missing = MissingTool({ kXvfb, kOpenbox, kXdotool }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server(XServer::Manager::Openbox);
	ASSERT_TRUE(server.ready()) << "Xvfb with openbox did not come up";
	::setenv("DISPLAY", server.display().c_str(), 1);
	::setenv("KELVO_PLATFORM", "sdl2", 1);
	::unsetenv("WAYLAND_DISPLAY");
	kvo::plat::WindowThreadCalls::setWindowThread();
	kvo::CSystem::ResetPendingEvents();
	std::unique_ptr<kvo::plat::Desktop> desktop = kvo::plat::Desktop::Create();
	ASSERT_TRUE(desktop);
	kvo::plat::Desktop::SetCurrent(desktop.get());
	{
		kvo::KelvoEngine engine;
		auto* window = static_cast<kvo::CWindow*>(kvo::KelvoEngine::GetWindow());
		// Xvfb's only mode is 1280 x 1024: a full screen asked at 640 x 480 gets that.
		ASSERT_TRUE(window->create(kvo::WindowConfig{ 640, 480, true }));
		const kvo::WindowState& state = *window->getState();
		Window client = 0;
		for (int waited = 0; waited < 10000 && !client; waited += 20)
		{
			kvo::plat::Message m;
			while (desktop->peek(m)) if (m.kind != kvo::plat::MessageKind::Quit) desktop->dispatch(m);
			client = server.findClient("Kelvo App", 0);
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		ASSERT_NE(client, 0u);
		EXPECT_EQ(state.fullscreen, 1);
		EXPECT_EQ(server.size(client), (std::pair<int, int>{ state.clientSize.width, state.clientSize.height }));
		EXPECT_EQ(state.clientSize, (kvo::Size2{ 1280, 1024 }));
		window->destroyWindow();
	}
	kvo::plat::Desktop::SetCurrent(nullptr);
	desktop.reset();
	kvo::CSystem::ResetPendingEvents();
}
