// kelvo-xdnd-drop: a minimal XDND drag source for the real-window tests, on plain Xlib.
//   kelvo-xdnd-drop <window id> <root x> <root y> <path>...
// Offers the paths as text/uri-list to the window (which must be XdndAware: the client window, not a window
// manager's frame), moves the drag to the root point, drops, serves the selection request and waits for
// XdndFinished. Exit status 0 when the target accepted and finished, 1 otherwise (after a line on stderr).
// KELVO_XDND_DROP_STAMP=<file> writes the steady clock's reading (nanoseconds, CLOCK_MONOTONIC, as other processes
// read it) at the moment XdndDrop goes out, for a benchmark timing the drop on the target's side.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

namespace
{
	struct Atoms
	{
		Atom aware, selection, enter, position, status, drop, finished, leave, actionCopy, uriList;
	};

	// file:// URI with everything but unreserved characters and '/' percent-encoded.
	std::string FileUri(const std::string& path)
	{
		static const char* hex = "0123456789ABCDEF";
		std::string uri = "file://";
		for (const unsigned char c : path)
		{
			if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') uri += static_cast<char>(c);
			else { uri += '%'; uri += hex[c >> 4]; uri += hex[c & 15]; }
		}
		return uri;
	}

	void Send(Display* display, const Window target, const Atom type, const long l0, const long l1, const long l2, const long l3, const long l4)
	{
		XEvent event{};
		event.xclient.type = ClientMessage;
		event.xclient.window = target;
		event.xclient.message_type = type;
		event.xclient.format = 32;
		event.xclient.data.l[0] = l0;
		event.xclient.data.l[1] = l1;
		event.xclient.data.l[2] = l2;
		event.xclient.data.l[3] = l3;
		event.xclient.data.l[4] = l4;
		XSendEvent(display, target, False, NoEventMask, &event);
		XFlush(display);
	}

	// Waits for a client message of the type sent to our window, serving selection requests meanwhile.
	bool WaitFor(Display* display, const Atoms& atoms, const Atom type, const std::string& uris, XEvent& out, const int timeoutMs)
	{
		int waited = 0;
		while (waited < timeoutMs)
		{
			if (!XPending(display))
			{
				pollfd p{ ConnectionNumber(display), POLLIN, 0 };
				::poll(&p, 1, 20);
				waited += 20;
				continue;
			}
			XEvent event;
			XNextEvent(display, &event);
			if (event.type == SelectionRequest && event.xselectionrequest.selection == atoms.selection)
			{
				const XSelectionRequestEvent& request = event.xselectionrequest;
				XEvent reply{};
				reply.xselection.type = SelectionNotify;
				reply.xselection.requestor = request.requestor;
				reply.xselection.selection = request.selection;
				reply.xselection.target = request.target;
				reply.xselection.time = request.time;
				reply.xselection.property = 0;
				if (request.target == atoms.uriList && request.property != 0)
				{
					XChangeProperty(display, request.requestor, request.property, atoms.uriList, 8, PropModeReplace,
						reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
					reply.xselection.property = request.property;
				}
				XSendEvent(display, request.requestor, False, NoEventMask, &reply);
				XFlush(display);
			}
			else if (event.type == ClientMessage && event.xclient.message_type == type)
			{
				out = event;
				return true;
			}
		}
		return false;
	}
}

int main(int argc, char** argv)
{
	if (argc < 5)
	{
		std::fprintf(stderr, "usage: %s <window id> <root x> <root y> <path>...\n", argv[0]);
		return 1;
	}
	const Window target = std::strtoul(argv[1], nullptr, 0);
	const long x = std::strtol(argv[2], nullptr, 10);
	const long y = std::strtol(argv[3], nullptr, 10);
	std::string uris;
	for (int i = 4; i < argc; ++i) uris += FileUri(argv[i]) + "\r\n";

	Display* display = XOpenDisplay(nullptr);
	if (!display)
	{
		std::fprintf(stderr, "no display\n");
		return 1;
	}
	Atoms atoms{ XInternAtom(display, "XdndAware", False), XInternAtom(display, "XdndSelection", False),
		XInternAtom(display, "XdndEnter", False), XInternAtom(display, "XdndPosition", False),
		XInternAtom(display, "XdndStatus", False), XInternAtom(display, "XdndDrop", False),
		XInternAtom(display, "XdndFinished", False), XInternAtom(display, "XdndLeave", False),
		XInternAtom(display, "XdndActionCopy", False), XInternAtom(display, "text/uri-list", False) };
	const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
	XSetSelectionOwner(display, atoms.selection, source, CurrentTime);

	// Version: the lower of ours (5) and the target's.
	long version = 5;
	{
		Atom type = 0;
		int format = 0;
		unsigned long count = 0, after = 0;
		unsigned char* data = nullptr;
		if (XGetWindowProperty(display, target, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) != Success ||
			count != 1)
		{
			std::fprintf(stderr, "window 0x%lx is not XdndAware\n", target);
			return 1;
		}
		version = std::min(version, static_cast<long>(*reinterpret_cast<Atom*>(data)));
		XFree(data);
	}

	Send(display, target, atoms.enter, static_cast<long>(source), version << 24, static_cast<long>(atoms.uriList), 0, 0);
	Send(display, target, atoms.position, static_cast<long>(source), 0, (x << 16) | y, CurrentTime, static_cast<long>(atoms.actionCopy));
	XEvent reply;
	if (!WaitFor(display, atoms, atoms.status, uris, reply, 5000) || !(reply.xclient.data.l[1] & 1))
	{
		Send(display, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
		std::fprintf(stderr, "the target did not accept the drag\n");
		return 1;
	}
	const auto dropped = std::chrono::steady_clock::now();
	Send(display, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
	if (const char* stamp = std::getenv("KELVO_XDND_DROP_STAMP"); stamp && *stamp)
	{
		if (FILE* f = std::fopen(stamp, "w"))
		{
			std::fprintf(f, "%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(dropped.time_since_epoch()).count()));
			std::fclose(f);
		}
	}
	if (!WaitFor(display, atoms, atoms.finished, uris, reply, 5000))
	{
		std::fprintf(stderr, "no XdndFinished\n");
		return 1;
	}
	XDestroyWindow(display, source);
	XCloseDisplay(display);
	return 0;
}
