// The program's own icon: a picture the program registers once, before the engine starts, which every main window
// shows from its creation and gets back after leaving full screen or when its own icon is dropped (an ELF file
// carries no icon resource, so the program draws one).
// Threads: `SetProgramIcon` on the main thread before the window thread starts; `GetProgramIcon` afterwards on any
// thread (read only).
#pragma once

#include <cstdint>
#include <vector>

namespace kvo::plat
{
	struct ProgramIcon
	{
		int32_t width = 0;
		int32_t height = 0;
		// B, G, R, A bytes, rows top first, width × height × 4 of them; empty for no icon.
		std::vector<uint8_t> bgra;

		bool isEmpty() const { return bgra.empty(); }
	};

	// Refused (no change) when the byte count does not match the size or a side is outside 1..1024.
	bool SetProgramIcon(ProgramIcon icon);
	const ProgramIcon& GetProgramIcon();
}
