// The down state of every virtual-key code as the window thread last saw it: 256 atomic bytes that the desktop
// writes while it hands out key and button messages, and the input service copies once per frame. A side-specific
// modifier (left or right Shift, Ctrl, Alt) also sets its generic code while either side is down. Focus is not
// this table's concern: the input service reads all keys as up while the window is unfocused.
// Threads: apply and releaseAll on the window thread; copy from any thread (each byte is read atomically; a frame
// may see a press that arrived during the copy, never a torn byte).
#pragma once

#include <atomic>
#include <cstdint>
#include "Message.hpp"

namespace kvo::plat
{
	class KeyStates
	{
	public:
		// KeyDown/KeyUp/ButtonDown/ButtonUp change the table; other messages are ignored.
		void apply(const Message& message);
		void set(int32_t vk, bool down);
		// Every code up (a window that goes away).
		void releaseAll();
		// out[i] = 1 when code i is down, else 0.
		void copy(uint8_t (&out)[256]) const;
		bool down(int32_t vk) const { return vk >= 0 && vk < 256 && m_down[vk].load(std::memory_order_relaxed) != 0; }

	private:
		std::atomic<uint8_t> m_down[256] = {};
	};
}
