// Work that must run on the window thread, requested from any thread. A request from the window thread runs at
// once; from another thread it is queued and the caller blocks until the window thread has run it while
// pumping (every desktop's peek serves the queue first).
#pragma once

#include <functional>

namespace kvo::plat::WindowThreadCalls
{
	// Marks the calling thread as the window thread; the process entry calls it first thing.
	void setWindowThread();
	bool onWindowThread();

	// Runs the function on the window thread and returns after it finished.
	void run(const std::function<void()>& function);

	// Window thread: runs every queued request. Returns how many ran.
	int serve();
}
