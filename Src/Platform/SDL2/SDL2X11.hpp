// The few things SDL2 does not expose, done with Xlib beside it: the drop point of XDND (taken from the last
// XdndPosition that passes SDL's event filter), frame-extent changes, the pointer read at once, and the mark that
// lets a second copy of the program find the first one's window. Kept apart because Xlib's macros (None, Window,
// Status ...) clash with the names of the rest of the layer.
#pragma once

#include <cstdint>
#include <string>
#include "Platform/Desktop.hpp"

struct SDL_Window;

namespace kvo::plat::SDL2X11
{
	// Window thread, once after SDL video started: raw X events reach our filter (and never SDL's queue).
	void InstallEventFilter();
	void RemoveEventFilter();
	// Root point of the last XdndPosition seen; false when none arrived since the last call.
	bool TakeDropRootPoint(int32_t& x, int32_t& y);
	// True once when the window manager changed a window's frame extents since the last call.
	bool TakeExtentsChanged();

	// Screen position of the client area's top-left corner, asked of the server; false without an X window.
	bool ClientOrigin(SDL_Window* window, int32_t& x, int32_t& y);
	// The X window id behind an SDL window, 0 when there is none.
	unsigned long XWindowOf(SDL_Window* window);

	// Any thread, on a connection of our own: the pointer relative to the root and to the window.
	PointerPosition QueryPointer(unsigned long window);
	// Any thread, on our own connection: puts the pointer at a point relative to the window.
	void WarpPointer(unsigned long window, int32_t x, int32_t y);
	// Marks the window with the class name, and looks for a marked top-level window of that name.
	void MarkWindow(unsigned long window, const std::string& className);
	bool MarkedWindowExists(const std::string& className);
	// Closes our own connection (at the desktop's end).
	void CloseConnection();
}
