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

	private:
		std::vector<String> m_dropPaths;
		bool m_composing = false;
		WheelNotches m_wheel;
	};
}
