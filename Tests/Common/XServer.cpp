// Xvfb and openbox started and stopped for a test, and the window queries of the real-window tests.
#include "XServer.hpp"
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <regex>
#include <thread>
#include <unistd.h>
#include "Common/ProgramRun.hpp"
// Last: Xlib's macros (None, Status ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kvo::test
{
	namespace
	{
		// Windows of the program (the splash, above all) come and go between two requests of a search.
		int IgnoreXError(Display*, XErrorEvent*) { return 0; }
	}

	XServer::XServer(const Manager manager)
	{
		::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
		int fds[2];
		if (::pipe(fds) != 0) return;
		m_xvfb = Spawn({ kXvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset" }, "/", {});
		::close(fds[1]);
		std::string number;
		pollfd p{ fds[0], POLLIN, 0 };
		char c = 0;
		while (::poll(&p, 1, 15000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
		::close(fds[0]);
		if (number.empty()) return;
		m_display = ":" + number;
		m_connection = XOpenDisplay(m_display.c_str());
		if (!m_connection) return;
		XSetErrorHandler(&IgnoreXError);
		if (manager == Manager::Absent)
		{
			m_ready = true;
			return;
		}
		std::vector<std::string> openbox{ kOpenbox, "--sm-disable" };
		std::string rc = ReadFileBytes("/etc/xdg/openbox/rc.xml");
		if (!rc.empty())
		{
			static const std::regex printBindings(R"(<keybind key="(A-)?Print">[\s\S]*?</keybind>)");
			WriteFileBytes(m_config.file("rc.xml"), std::regex_replace(rc, printBindings, ""));
			openbox.insert(openbox.end(), { "--config-file", m_config.file("rc.xml") });
		}
		m_manager = Spawn(openbox, "/", { { "DISPLAY", m_display } });
		// The manager is up once it has announced itself on the root window.
		const Atom check = XInternAtom(m_connection, "_NET_SUPPORTING_WM_CHECK", False);
		for (int i = 0; i < 200 && !m_ready; ++i)
		{
			Atom type = 0;
			int format = 0;
			unsigned long count = 0, after = 0;
			unsigned char* data = nullptr;
			XGetWindowProperty(m_connection, DefaultRootWindow(m_connection), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
			m_ready = data && count == 1;
			if (data) XFree(data);
			if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(25));
		}
		// Openbox announces itself before it has read its menus and taken the existing windows; a window shown
		// in that moment has seen its connection closed, and one mapped then may never be taken. So probe windows
		// are shown, a new one every half second, and the manager counts as ready once it has taken one (set its
		// WM_STATE): a fixed wait fell short on a loaded machine.
		if (m_ready)
		{
			Display* x = m_connection;
			const Atom wmState = XInternAtom(x, "WM_STATE", False);
			bool taken = false;
			for (int attempt = 0; attempt < 40 && !taken; ++attempt)
			{
				const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 16, 16, 0, 0, 0);
				XMapWindow(x, probe);
				XSync(x, False);
				for (int i = 0; i < 20 && !taken; ++i)
				{
					Atom type = 0;
					int format = 0;
					unsigned long count = 0, after = 0;
					unsigned char* data = nullptr;
					XGetWindowProperty(x, probe, wmState, 0, 2, False, AnyPropertyType, &type, &format, &count, &after, &data);
					taken = data && count >= 1;
					if (data) XFree(data);
					if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(25));
				}
				XDestroyWindow(x, probe);
				XSync(x, False);
			}
			m_ready = taken;
		}
	}

	XServer::~XServer()
	{
		if (m_connection) XCloseDisplay(m_connection);
		Stop(m_manager);
		Stop(m_xvfb);
	}

	int XServer::run(const std::vector<std::string>& argv) const
	{
		return WaitStatus(Spawn(argv, "/", { { "DISPLAY", m_display } }), 30);
	}

	unsigned long XServer::findClient(const std::string& title, const int timeoutMs) const
	{
		for (int waited = 0; waited <= timeoutMs; waited += 50)
		{
			if (const Window w = search(DefaultRootWindow(m_connection), title, 2)) return w;
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		return 0;
	}

	std::vector<long> XServer::extents(const unsigned long window) const
	{
		std::vector<long> values;
		Atom type = 0;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		XGetWindowProperty(m_connection, window, XInternAtom(m_connection, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
			&type, &format, &count, &after, &data);
		if (data && count == 4) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
		if (data) XFree(data);
		return values;
	}

	std::pair<int, int> XServer::clientOrigin(const unsigned long window) const
	{
		int x = 0, y = 0;
		Window child = 0;
		XTranslateCoordinates(m_connection, window, DefaultRootWindow(m_connection), 0, 0, &x, &y, &child);
		return { x, y };
	}

	std::pair<int, int> XServer::size(const unsigned long window) const
	{
		XWindowAttributes a{};
		XGetWindowAttributes(m_connection, window, &a);
		return { a.width, a.height };
	}

	unsigned long XServer::search(const unsigned long parent, const std::string& title, const int depth) const
	{
		const Atom name = XInternAtom(m_connection, "_NET_WM_NAME", False);
		const Atom utf8 = XInternAtom(m_connection, "UTF8_STRING", False);
		Window root = 0, up = 0;
		Window* children = nullptr;
		unsigned int count = 0;
		if (!XQueryTree(m_connection, parent, &root, &up, &children, &count)) return 0;
		Window found = 0;
		for (unsigned int i = 0; i < count && !found; ++i)
		{
			Atom type = 0;
			int format = 0;
			unsigned long n = 0, after = 0;
			unsigned char* data = nullptr;
			XGetWindowProperty(m_connection, children[i], name, 0, 1024, False, utf8, &type, &format, &n, &after, &data);
			XWindowAttributes a{};
			if (data && std::string(reinterpret_cast<char*>(data), n) == title && XGetWindowAttributes(m_connection, children[i], &a) &&
				a.map_state == IsViewable)
			{
				found = children[i];
			}
			if (data) XFree(data);
			if (!found && depth > 1) found = search(children[i], title, depth - 1);
		}
		if (children) XFree(children);
		return found;
	}

	std::map<std::string, std::string> ProgramEnvironmentOnX(const RunFolder& folder, const std::string& display)
	{
		// Kept until exit, not ours to free: libdbus's buffer (used by SDL's X11 driver), GTK's font cache, type
		// data and accessibility bridge once a message box started it (the software-rendering box, at every start
		// without a GPU), and what SDL keeps for its GL window. The allocator's caller is the library named; stacks
		// are unwound the fast way: a full unwind at every allocation made a GL program under AddressSanitizer take
		// minutes to start and to end (the shader compiler allocates millions of times).
		WriteFileBytes(folder.file("lsan.supp"),
			"leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libatk-bridge-2.0.so\nleak:libSDL2-2.0.so\n");
		const char* lsan = std::getenv("LSAN_OPTIONS");
		const std::string lsanOptions = std::string(lsan ? lsan : "") + (lsan && *lsan ? ":" : "") +
			"suppressions=" + folder.file("lsan.supp") + ":print_suppressions=0";
		return { { "LSAN_OPTIONS", lsanOptions }, { "DISPLAY", display }, { "KELVO_PLATFORM", "sdl2" },
			{ "SDL_AUDIODRIVER", "dummy" }, { "GSETTINGS_BACKEND", "memory" }, { "WAYLAND_DISPLAY", "" },
			{ "DBUS_SESSION_BUS_ADDRESS", kNoSessionBus } };
	}

	std::string MissingTool(std::initializer_list<const char*> tools)
	{
		for (const char* tool : tools)
		{
			if (::access(tool, X_OK) != 0) return tool;
		}
		return {};
	}
}
