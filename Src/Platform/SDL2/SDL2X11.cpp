// Xlib beside SDL2: XDND drop point and extent changes through SDL's event filter, pointer query, window mark.
#include "SDL2X11.hpp"
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atomic>
#include <cstdlib>
#include <string>
#include <cstring>
#include <mutex>
#include "Platform/Diagnostics.hpp"

namespace kvo::plat::SDL2X11
{
	namespace
	{
		// Gives the SDL desktop what it needs from X11 directly, over two connections. On SDL's
		// own connection, an event filter notes drop positions and frame extent changes in
		// atomics, which the Take functions hand out once and reset. Pointer queries, warps and
		// window marks use a second connection, opened on first need and used only under its
		// mutex, so they need not run on SDL's thread. Closing that connection is not final, as
		// the next query opens a new one.
		std::atomic<bool> s_dropSeen{ false };
		std::atomic<int32_t> s_dropX{ 0 };
		std::atomic<int32_t> s_dropY{ 0 };
		std::atomic<bool> s_extentsChanged{ false };
		// Interned once on SDL's connection, inside the filter (window thread).
		Atom s_xdndPosition = 0;
		Atom s_frameExtents = 0;

		// Returning 1 lets SDL queue the event and 0 drops it, so ordinary SDL events pass through
		// untouched.
		int Filter(void*, SDL_Event* event)
		{
			if (event->type != SDL_SYSWMEVENT) return 1;
			const SDL_SysWMmsg* msg = event->syswm.msg;
			if (!msg || msg->subsystem != SDL_SYSWM_X11) return 0;
			const XEvent& x = msg->msg.x11.event;
			if (!s_xdndPosition)
			{
				// False makes the server create a missing atom, so the ids are nonzero afterwards
				// and this block is not entered again until the filter is removed.
				s_xdndPosition = XInternAtom(x.xany.display, "XdndPosition", False);
				s_frameExtents = XInternAtom(x.xany.display, "_NET_FRAME_EXTENTS", False);
			}
			if (x.type == ClientMessage && x.xclient.message_type == s_xdndPosition)
			{
				// data.l[2] holds the root point as x << 16 | y.
				const unsigned long packed = static_cast<unsigned long>(x.xclient.data.l[2]);
				// For example, 0x03200258 gives x = 0x0320 = 800 and y = 0x0258 = 600.
				s_dropX = static_cast<int32_t>((packed >> 16) & 0xFFFF);
				s_dropY = static_cast<int32_t>(packed & 0xFFFF);
				// Set after both coordinates, so a reader that sees the flag also finds a point
				// stored. Positions repeat during a drag, and the latest one wins.
				s_dropSeen = true;
			}
			else if (x.type == PropertyNotify && x.xproperty.atom == s_frameExtents)
			{
				s_extentsChanged = true;
			}
			// Raw X events have served their purpose; the queue never sees them.
			return 0;
		}

		// Guards the connection pointer and every request made on it, and keeps the error handler
		// swaps below from overlapping each other.
		std::mutex s_connectionMutex;
		Display* s_connection = nullptr;

		// The caller must hold s_connectionMutex. A failed open is tried again on the next call
		// but reported only once; callers get null and must check for it.
		Display* Connection()
		{
			static bool s_reported = false;
			if (!s_connection) s_connection = XOpenDisplay(nullptr);
			if (!s_connection && !s_reported)
			{
				s_reported = true;
				const char* name = std::getenv("DISPLAY");
				ReportPlatformFailure("X pointer and window queries", std::string("cannot open display \"") + (name ? name : "") + "\"");
			}
			return s_connection;
		}

		int IgnoreError(Display*, XErrorEvent*) { return 0; }

		// Windows of other clients (and ours, from another thread) may vanish between two requests; the default
		// handler would end the process for the BadWindow that follows.
		class IgnoredErrors
		{
		public:
			// Xlib has one error handler for the whole process, not one per display, so the
			// previous one is kept and put back.
			explicit IgnoredErrors(Display* display) : m_display(display), m_previous(XSetErrorHandler(&IgnoreError)) {}
			~IgnoredErrors()
			{
				// Xlib buffers requests and errors arrive later. Without this round trip, a
				// BadWindow from a request made under the guard could reach the restored handler.
				XSync(m_display, False);
				XSetErrorHandler(m_previous);
			}
		private:
			Display* m_display;
			int (*m_previous)(Display*, XErrorEvent*);
		};

		Atom MarkAtom(Display* display)
		{
			return XInternAtom(display, "_KELVO_WINDOW_CLASS", False);
		}

		bool HasMark(Display* display, const Window window, const Atom mark, const Atom utf8, const std::string& className)
		{
			Atom type = 0;
			int format = 0;
			unsigned long count = 0, after = 0;
			unsigned char* data = nullptr;
			// The length counts 32-bit units, so up to 16384 bytes are read. A window without the
			// property also returns Success, but with type None, which the type check below
			// rejects.
			if (XGetWindowProperty(display, window, mark, 0, 4096, False, utf8, &type, &format, &count, &after, &data) != Success) return false;
			const bool match = data && type == utf8 && format == 8 && count == className.size() &&
				std::memcmp(data, className.data(), count) == 0;
			if (data) XFree(data);
			return match;
		}
	}

	void InstallEventFilter()
	{
		// SDL leaves these events off by default; without this the filter would never see a raw X
		// event.
		SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
		SDL_SetEventFilter(&Filter, nullptr);
	}

	void RemoveEventFilter()
	{
		SDL_SetEventFilter(nullptr, nullptr);
		// Atom ids belong to one X server, so they are forgotten here and interned again after the
		// next install.
		s_xdndPosition = 0;
		s_frameExtents = 0;
	}

	bool TakeDropRootPoint(int32_t& x, int32_t& y)
	{
		// Taking the point clears the flag, so a later drop without a position of its own does not
		// reuse an old one. On false, x and y stay unchanged.
		if (!s_dropSeen.exchange(false)) return false;
		x = s_dropX;
		y = s_dropY;
		return true;
	}

	bool TakeExtentsChanged()
	{
		// Several changes since the last call count as one.
		return s_extentsChanged.exchange(false);
	}

	unsigned long XWindowOf(SDL_Window* window)
	{
		if (!window) return 0;
		SDL_SysWMinfo info;
		// SDL checks this version to know the structure's layout and fails the query if it is not
		// filled in.
		SDL_VERSION(&info.version);
		if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
		return info.info.x11.window;
	}

	bool ClientOrigin(SDL_Window* window, int32_t& x, int32_t& y)
	{
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
		Display* display = info.info.x11.display;
		Window child = 0;
		int rx = 0, ry = 0;
		// Translates the client area's corner (0, 0) to root coordinates. With an origin of (100,
		// 50), a drop at root (800, 600) is client point (700, 550).
		if (!XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, &rx, &ry, &child)) return false;
		x = rx;
		y = ry;
		return true;
	}

	PointerPosition QueryPointer(const unsigned long window)
	{
		PointerPosition p;
		std::lock_guard lock(s_connectionMutex);
		Display* display = Connection();
		if (!display || !window) return p;
		// Declared after the lock, so it is destroyed first: its final sync and handler restore
		// still run under the mutex.
		IgnoredErrors guard(display);
		Window root = 0, child = 0;
		int rx = 0, ry = 0, wx = 0, wy = 0;
		unsigned int mask = 0;
		// One round trip gives both points, so they agree even while the window moves.
		if (!XQueryPointer(display, window, &root, &child, &rx, &ry, &wx, &wy, &mask)) return p;
		p.valid = true;
		p.screen = { rx, ry };
		p.client = { wx, wy };
		return p;
	}

	void WarpPointer(const unsigned long window, const int32_t x, const int32_t y)
	{
		std::lock_guard lock(s_connectionMutex);
		Display* display = Connection();
		if (!display || !window) return;
		IgnoredErrors guard(display);
		// With no source window the move is unconditional, and x and y are relative to the target
		// window's corner.
		XWarpPointer(display, 0, window, 0, 0, 0, 0, x, y);
		XFlush(display);
	}

	// The mark is a property of the window itself, so it disappears with the window and needs no
	// cleanup of its own.
	void MarkWindow(const unsigned long window, const std::string& className)
	{
		std::lock_guard lock(s_connectionMutex);
		Display* display = Connection();
		if (!display || !window) return;
		XChangeProperty(display, window, MarkAtom(display), XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
			reinterpret_cast<const unsigned char*>(className.data()), static_cast<int>(className.size()));
		// The change has no reply to wait for; unflushed, it could sit in the buffer unseen by
		// other programs until the next request.
		XFlush(display);
	}

	// Searches the root's children and their children for an exact class name match. A marked
	// window of the calling process counts too, so the answer only tells of another instance
	// before this one has marked its own.
	bool MarkedWindowExists(const std::string& className)
	{
		std::lock_guard lock(s_connectionMutex);
		Display* display = Connection();
		if (!display) return false;
		const Atom mark = MarkAtom(display);
		const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
		// A window that vanishes during the walk then simply counts as unmarked.
		IgnoredErrors guard(display);
		Window root = 0, parent = 0;
		Window* children = nullptr;
		unsigned int count = 0;
		if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
		bool found = false;
		for (unsigned int i = 0; i < count && !found; ++i)
		{
			found = HasMark(display, children[i], mark, utf8, className);
			if (found) break;
			// A window manager puts each top-level window into a frame of its own: look one level deeper.
			Window r = 0, p = 0;
			Window* inner = nullptr;
			unsigned int innerCount = 0;
			if (XQueryTree(display, children[i], &r, &p, &inner, &innerCount))
			{
				for (unsigned int j = 0; j < innerCount && !found; ++j) found = HasMark(display, inner[j], mark, utf8, className);
				if (inner) XFree(inner);
			}
		}
		if (children) XFree(children);
		return found;
	}

	void CloseConnection()
	{
		std::lock_guard lock(s_connectionMutex);
		if (s_connection) XCloseDisplay(s_connection);
		s_connection = nullptr;
	}
}
