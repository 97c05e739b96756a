// A virtual X server for the tests that need real windows: Xvfb on a display of its own choosing (-displayfd),
// optionally with the openbox window manager, both stopped when the object goes; a connection of the test's own;
// the environment that starts the program on it; and the few window queries the tests make. Xlib's types appear
// here only as their plain kinds (the display as _XDisplay*, a window as its XID), so this header brings none of
// Xlib's macros. Used from the test's main thread.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "Common/TempDir.hpp"

struct _XDisplay;

namespace kvo::test
{
	class RunFolder;

	inline constexpr const char* kXvfb = "/usr/bin/Xvfb";
	inline constexpr const char* kOpenbox = "/usr/bin/openbox";
	inline constexpr const char* kXdotool = "/usr/bin/xdotool";

	// The session bus address the tests' X programs get: a socket that is not there. Without any address libdbus
	// (SDL's X11 driver opens the session bus) autolaunches a bus by forking the program, and under AddressSanitizer
	// that child can hang for ever in the sanitizer's allocator lock, taken by another thread at the fork (seen: the
	// child spinning in closedir's free, the program waiting for it, no window). The X server's constructor sets it
	// for the test process too, whose in-process windows open the bus the same way.
	inline constexpr const char* kNoSessionBus = "unix:path=/nonexistent/kelvo-tests-have-no-session-bus";

	// The first of the tools that is not installed as an executable, or an empty string when all are. A test that
	// needs them skips with it: if (auto missing = MissingTool({ ... }); !missing.empty()) GTEST_SKIP() << ...
	std::string MissingTool(std::initializer_list<const char*> tools);

	class XServer
	{
	public:
		// Openbox runs with the system's configuration less its Print and Alt+Print bindings: they start a screen
		// grabber, and when none is installed the manager's error window takes the focus from the window under test.
		enum class Manager { Absent, Openbox };

		explicit XServer(Manager manager = Manager::Absent);
		~XServer();
		XServer(const XServer&) = delete;
		XServer& operator=(const XServer&) = delete;

		// True when the server answers (and the window manager announced itself, when one was asked for).
		bool ready() const { return m_ready; }
		const std::string& display() const { return m_display; }
		_XDisplay* connection() const { return m_connection; }

		// A tool run against this server; its exit status.
		int run(const std::vector<std::string>& argv) const;

		// The mapped client window whose _NET_WM_NAME is the title (searched in the manager's frames), or 0.
		unsigned long findClient(const std::string& title, int timeoutMs) const;
		// _NET_FRAME_EXTENTS of a client window: left, right, top, bottom; empty before the manager framed it.
		std::vector<long> extents(unsigned long window) const;
		std::pair<int, int> clientOrigin(unsigned long window) const;
		std::pair<int, int> size(unsigned long window) const;

	private:
		unsigned long search(unsigned long parent, const std::string& title, int depth) const;

		TempDir m_config;
		int m_xvfb = -1;
		int m_manager = -1;
		std::string m_display;
		_XDisplay* m_connection = nullptr;
		bool m_ready = false;
	};

	// The environment that starts the program on the SDL2 desktop of a display, with a silent sound device and no
	// session bus (kNoSessionBus); under
	// the sanitizer build it lets LeakSanitizer pass over what libdbus (used by SDL's X11 driver) and GTK (once a
	// box started it) keep until exit, through a suppression file written into the run folder.
	std::map<std::string, std::string> ProgramEnvironmentOnX(const RunFolder& folder, const std::string& display);
}
