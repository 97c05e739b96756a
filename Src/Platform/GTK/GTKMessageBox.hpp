// Message boxes with GTK 3, started lazily on the window thread (GTK never resets the locale and speaks X11 only).
// The buttons, the default and the Escape answer follow the style word. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include "Base/String.hpp"

namespace kvo::plat
{
	// Shows the box and blocks until it is answered; returns a MessageBoxResult. While it is open, pump is called
	// every 10 ms so the main window's messages are still dispatched; when pump returns false the box closes with
	// its Escape answer (the default button when it has none). Without a display: the texts go to standard error
	// (and GTK's reason to the log) and the Escape answer (else the default) comes back at once.
	int32_t GTKMessageBox(const String& text, const String& caption, uint32_t style, const std::function<bool()>& pump);
}
