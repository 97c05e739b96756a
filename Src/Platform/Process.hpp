// Process-wide facts and actions: the executable, the arguments of main, the locale, the debugger channel and
// handing a web address to the desktop's browser.
#pragma once

#include <vector>
#include "Base/String.hpp"

namespace kvo::plat::Process
{
	// Called once by main before anything else asks for the arguments.
	void setArguments(int argc, const char* const* argv);
	// The arguments in order, the program path first; UTF-8 decoded (invalid bytes become U+FFFD).
	const std::vector<String>& arguments();

	// Absolute path of the running executable; empty when /proc is unavailable.
	String executablePath();

	// Japanese UTF-8 locale when installed, else C.UTF-8 (always present on Debian), numbers always in "C".
	// Returns the name that was set for LC_CTYPE.
	String setProcessLocale();

	// Starts the desktop's URL opener with the address as its only argument (no shell involved);
	// true when the opener was started.
	bool spawnBrowser(const String& url);
}
