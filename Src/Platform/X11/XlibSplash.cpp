// Xlib splash window; failures are reported with their X reason.
#include "XlibSplash.hpp"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Platform/Diagnostics.hpp"

namespace kvo::plat
{
	namespace
	{
		Display* D(void* p) { return static_cast<Display*>(p); }

		// Sets a property whose single value is itself an atom. Xlib takes format 32 data as an
		// array of longs, also where a long has 64 bits; Atom is an unsigned long, so its address
		// can be passed directly.
		void SetAtomProperty(Display* display, const Window window, const char* name, const char* value)
		{
			const Atom property = XInternAtom(display, name, False);
			const Atom atom = XInternAtom(display, value, False);
			XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&atom), 1);
		}
	}

	XlibSplash::~XlibSplash()
	{
		close();
	}

	bool XlibSplash::create(const int32_t width, const int32_t height, const uint8_t* bgra)
	{
		// A second create replaces the first splash; without this its connection and window would
		// leak.
		close();
		Display* display = XOpenDisplay(nullptr);
		if (!display)
		{
			// DISPLAY may be unset, and a std::string must not be built from a null pointer.
			const char* name = std::getenv("DISPLAY");
			ReportPlatformFailure("X splash", std::string("cannot open display \"") + (name ? name : "") + "\"");
			return false;
		}
		XVisualInfo info{};
		if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info))
		{
			ReportPlatformFailure("X splash", "the screen has no 32-bit TrueColor visual");
			XCloseDisplay(display);
			return false;
		}
		const Window root = RootWindow(display, info.screen);
		XSetWindowAttributes attributes{};
		// A window whose visual differs from its parent's needs its own colormap and an explicit
		// border pixel; the inherited defaults would make the server answer BadMatch.
		attributes.colormap = XCreateColormap(display, root, info.visual, AllocNone);
		// Zero in all four channels is fully transparent, so nothing opaque shows before the first
		// draw under a compositor.
		attributes.background_pixel = 0;
		attributes.border_pixel = 0;
		attributes.event_mask = ExposureMask;
		const Window window = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
			info.depth, InputOutput, info.visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
		if (!window)
		{
			ReportPlatformFailure("X splash", "XCreateWindow refused the window");
			XFreeColormap(display, attributes.colormap);
			XCloseDisplay(display);
			return false;
		}
		SetAtomProperty(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_SPLASH");
		// Motif hints: decorations flag set, no decorations.
		const long motif[5] = { 2, 0, 0, 0, 0 };
		const Atom motifAtom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
		XChangeProperty(display, window, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
		XStoreName(display, window, "");

		// XImage only points at its pixels and draw reads them at each show, so the picture is
		// copied here. The cast makes the product run in size_t: 400 by 300 takes 480000 bytes.
		m_pixels.assign(bgra, bgra + static_cast<size_t>(width) * height * 4);
		XImage* image = XCreateImage(display, info.visual, 32, ZPixmap, 0, reinterpret_cast<char*>(m_pixels.data()),
			static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
		if (!image)
		{
			ReportPlatformFailure("X splash", "XCreateImage refused the picture");
			// The members are not set yet, so close would return at once; each failure path frees
			// by hand what it has made so far.
			XDestroyWindow(display, window);
			XFreeColormap(display, attributes.colormap);
			XCloseDisplay(display);
			return false;
		}
		// From here on close owns these resources. A non-null m_display is the sign of a live
		// splash that show and close test.
		m_display = display;
		m_window = window;
		m_colormap = attributes.colormap;
		m_gc = XCreateGC(display, window, 0, nullptr);
		m_image = image;
		m_width = width;
		m_height = height;
		XMapWindow(display, window);
		XFlush(display);
		return true;
	}

	void XlibSplash::draw()
	{
		XPutImage(D(m_display), m_window, static_cast<GC>(m_gc), static_cast<XImage*>(m_image), 0, 0, 0, 0,
			static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
	}

	void XlibSplash::show(const int32_t x, const int32_t y, const int32_t alpha)
	{
		if (!m_display) return;
		Display* display = D(m_display);
		XMoveWindow(display, m_window, x, y);
		// The alpha is clamped to 0..255 and stretched over the 32-bit range: 0 gives 0, 128 about
		// half, 255 gives 0xFFFFFFFF. The variable is a long because format 32 data is read as
		// longs.
		const unsigned long opacity = static_cast<unsigned long>(static_cast<double>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha) / 255.0 * 0xFFFFFFFFu);
		const Atom atom = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
		XChangeProperty(display, m_window, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
		// Events are taken off and dropped, so the queue cannot grow. An Expose needs no handler
		// of its own, because the whole picture is drawn again right after.
		while (XPending(display))
		{
			XEvent event;
			XNextEvent(display, &event);
		}
		draw();
		// No event loop runs on this connection, so without the flush the requests could sit in
		// Xlib's buffer and the splash would not change.
		XFlush(display);
	}

	void XlibSplash::close()
	{
		if (!m_display) return;
		Display* display = D(m_display);
		if (m_image)
		{
			// The pixels belong to the vector, not to Xlib.
			static_cast<XImage*>(m_image)->data = nullptr;
			// XDestroyImage frees the data pointer too unless it is null.
			XDestroyImage(static_cast<XImage*>(m_image));
		}
		// The server objects go before the connection they were made on; after XCloseDisplay the
		// pointer is dead, and clearing it makes a second close harmless.
		XFreeGC(display, static_cast<GC>(m_gc));
		XDestroyWindow(display, m_window);
		XFreeColormap(display, m_colormap);
		XCloseDisplay(display);
		m_display = nullptr;
		m_image = nullptr;
		m_gc = nullptr;
		m_window = 0;
		m_pixels.clear();
	}
}
