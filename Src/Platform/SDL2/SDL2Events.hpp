// SDL events into the engine's messages: window events, keys with their character units, text, mouse buttons,
// wheel notches, drops with their exact client point, input-method compositions, device and display changes, and
// the quit event that a termination signal becomes. Window thread only.
#pragma once

#include <vector>
#include "Platform/Desktop.hpp"
#include "Platform/WheelNotches.hpp"

union SDL_Event;

namespace kvo::plat
{
	class SDL2Window;

	class SDL2Events
	{
	public:
		// One SDL event into 0..n messages at the FIFO's tail; false when it gave none.
		bool translate(const SDL_Event& event, SDL2Window& window, MessageFifo& fifo);
		// True from the moment SDL turned SIGINT or SIGTERM into its quit event (which becomes a close request
		// too): the program is asked to end.
		bool terminationRequested() const { return m_terminationSignal; }

	private:
		std::vector<String> m_dropPaths;
		bool m_composing = false;
		bool m_terminationSignal = false;
		WheelNotches m_wheel;
	};
}
