// The real program on a virtual X server (Xvfb, started with -displayfd so it takes a free display): it shows the
// splash, maps its main window, and ends with status 0 on the window manager's close request (WM_DELETE_WINDOW).
// Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include "ProgramRun.hpp"

using namespace kvo::test;

namespace
{
	constexpr const char* kXvfb = "/usr/bin/Xvfb";

	// An Xvfb on a display of its own choosing, stopped at the end.
	class VirtualServer
	{
	public:
		VirtualServer()
		{
			int fds[2];
			if (::pipe(fds) != 0) return;
			m_pid = Spawn({ kXvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, "/", {});
			::close(fds[1]);
			std::string number;
			pollfd p{ fds[0], POLLIN, 0 };
			char c = 0;
			while (::poll(&p, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
			::close(fds[0]);
			if (!number.empty()) m_display = ":" + number;
		}
		~VirtualServer()
		{
			if (m_pid > 0)
			{
				::kill(m_pid, SIGTERM);
				int status = 0;
				::waitpid(m_pid, &status, 0);
			}
		}
		const std::string& display() const { return m_display; }

	private:
		int m_pid = -1;
		std::string m_display;
	};
}

TEST(EngineX11Test, ShowsTheSplashAndEndsOnACloseRequest)
{
	if (::access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
	VirtualServer server;
	ASSERT_FALSE(server.display().empty()) << "Xvfb did not report a display";
	Display* display = XOpenDisplay(server.display().c_str());
	ASSERT_NE(display, nullptr);
	const Window root = DefaultRootWindow(display);
	XSelectInput(display, root, SubstructureNotifyMask);
	XSync(display, False);

	RunFolder folder;
	// Under the sanitizer build: libdbus (used by SDL's X11 driver) keeps a buffer until exit, and fontconfig, GLib
	// and SDL keep what the software-rendering box and the GL window set up; not ours to free.
	WriteFileBytes(folder.file("lsan.supp"), "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libSDL2-2.0.so\n");
	const char* lsan = std::getenv("LSAN_OPTIONS");
	const std::string lsanOptions = std::string(lsan ? lsan : "") + (lsan && *lsan ? ":" : "") +
		"suppressions=" + folder.file("lsan.supp") + ":print_suppressions=0";
	const int pid = Spawn({ ProgramPath() }, folder.path(), {
		{ "LSAN_OPTIONS", lsanOptions },
		{ "DISPLAY", server.display() }, { "KELVO_PLATFORM", "sdl2" }, { "SDL_AUDIODRIVER", "dummy" },
		{ "GSETTINGS_BACKEND", "memory" }, { "WAYLAND_DISPLAY", "" } });
	ASSERT_GT(pid, 0);
	const int box = DismissSoftwareRenderingBox(server.display());

	std::map<Window, std::pair<int, int>> sizes;
	Window splash = 0;
	Window main = 0;
	bool splashClosed = false;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (!main && std::chrono::steady_clock::now() < deadline)
	{
		if (!XPending(display))
		{
			pollfd p{ ConnectionNumber(display), POLLIN, 0 };
			::poll(&p, 1, 100);
			continue;
		}
		XEvent event;
		XNextEvent(display, &event);
		if (event.type == CreateNotify)
		{
			sizes[event.xcreatewindow.window] = { event.xcreatewindow.width, event.xcreatewindow.height };
		}
		else if (event.type == MapNotify)
		{
			const auto size = sizes[event.xmap.window];
			if (size == std::make_pair(480, 240)) splash = event.xmap.window;
			if (size == std::make_pair(640, 480)) main = event.xmap.window;
		}
		else if (event.type == DestroyNotify && splash && event.xdestroywindow.window == splash)
		{
			splashClosed = true;
		}
	}
	if (box > 0) WaitStatus(box, 5);
	EXPECT_NE(splash, 0u) << "no 480 x 240 splash window was mapped";
	ASSERT_NE(main, 0u) << "the 640 x 480 main window was never mapped";

	// What a window manager sends when its close button is pressed.
	XEvent close{};
	close.xclient.type = ClientMessage;
	close.xclient.window = main;
	close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	close.xclient.format = 32;
	close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
	close.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, main, False, NoEventMask, &close);
	XFlush(display);

	const int status = WaitStatus(pid, 60);
	while (XPending(display))
	{
		XEvent event;
		XNextEvent(display, &event);
		if (event.type == DestroyNotify && event.xdestroywindow.window == splash) splashClosed = true;
	}
	XCloseDisplay(display);
	EXPECT_EQ(status, 0);
	EXPECT_TRUE(splashClosed);
	const auto log = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	bool closeLine = false;
	for (const auto& line : log) closeLine = closeLine || line.text == "System::Update() : ExitEvent CloseButton";
	EXPECT_TRUE(closeLine);
}
