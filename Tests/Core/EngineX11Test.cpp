// The real program on a virtual X server (Xvfb, started with -displayfd so it takes a free display): it shows the
// splash, maps its main window, and ends with status 0 on the window manager's close request (WM_DELETE_WINDOW).
// Skipped when Xvfb is not installed.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <map>
#include <poll.h>
#include <unistd.h>
#include "Common/ProgramRun.hpp"
#include "Common/XServer.hpp"

using namespace kvo::test;

TEST(EngineX11Test, ShowsTheSplashAndEndsOnACloseRequest)
{
	// The check runs before any server or program is started, so a skipped run leaves nothing
	// behind to stop.
	if (const std::string missing = MissingTool({ kXvfb }); !missing.empty()) GTEST_SKIP() << missing << " is not installed";
	XServer server;
	ASSERT_TRUE(server.ready()) << "Xvfb did not come up";
	Display* display = server.connection();
	const Window root = DefaultRootWindow(display);
	// Substructure events on the root report the creation, mapping and destruction of its child
	// windows. They must be selected before the program is spawned, and XSync makes the server
	// process the selection first. Otherwise the splash could be created unseen and its size would
	// never be recorded.
	XSelectInput(display, root, SubstructureNotifyMask);
	XSync(display, False);

	RunFolder folder;
	const int pid = Spawn({ ProgramPath() }, folder.path(), ProgramEnvironmentOnX(folder, server.display()));
	ASSERT_GT(pid, 0);
	const int box = DismissSoftwareRenderingBox(server.display());

	// A MapNotify event carries no size, so the size from CreateNotify is kept here by window id.
	// A window whose creation was not seen gets the default 0 x 0 and matches neither size below.
	std::map<Window, std::pair<int, int>> sizes;
	Window splash = 0;
	Window main = 0;
	bool splashClosed = false;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (!main && std::chrono::steady_clock::now() < deadline)
	{
		// XNextEvent would block on an empty queue and the deadline would never be looked at
		// again. Waiting on the connection for at most 100 ms keeps the loop returning to its
		// condition.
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
	// The request sits in Xlib's output buffer until it is flushed. The next step only waits for
	// the process, so without the flush the program would never receive the message.
	XFlush(display);

	const int status = WaitStatus(pid, 60);
	// The loop above stops as soon as the main window is mapped, which may be before the splash is
	// destroyed. Events that arrived since then are read here, after the process has ended, to
	// catch a later destruction.
	while (XPending(display))
	{
		XEvent event;
		XNextEvent(display, &event);
		if (event.type == DestroyNotify && event.xdestroywindow.window == splash) splashClosed = true;
	}
	EXPECT_EQ(status, 0);
	EXPECT_TRUE(splashClosed);
	const auto log = ParseLog(ReadFileBytes(folder.file("CubeMapBuilder_log.html")));
	bool closeLine = false;
	for (const auto& line : log) closeLine = closeLine || line.text == "System::Update() : ExitEvent CloseButton";
	EXPECT_TRUE(closeLine);
}
