// The process entry of every program built on the engine: locale, desktop, engine object, start-up, the
// application thread running the program's Main, the window thread's loop, shutdown and the exit code.
#pragma once

namespace kvo
{
	// Runs on the calling thread, which becomes the window thread. Returns 0 after a normal run and -1 when
	// start-up failed (the shell sees 255).
	int RunEngine(int argc, char** argv, void (*applicationMain)());
}
