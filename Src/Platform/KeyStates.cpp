// Key state table; see KeyStates.hpp.
#include "KeyStates.hpp"
#include "KeyTable.hpp"
#include "VirtualKey.hpp"

namespace kvo::plat
{
	void KeyStates::apply(const Message& message)
	{
		switch (message.kind)
		{
		case MessageKind::KeyDown:
		case MessageKind::ButtonDown:
			set(message.vk, true);
			break;
		case MessageKind::KeyUp:
		case MessageKind::ButtonUp:
			set(message.vk, false);
			break;
		default:
			break;
		}
	}

	void KeyStates::set(const int32_t vk, const bool down)
	{
		// Code 0 and anything outside the 256-entry table are dropped before indexing.
		if (vk <= 0 || vk > 0xFF) return;
		// Stored first, because the generic code below is worked out by reading the pair back.
		m_down[vk].store(down ? 1 : 0, std::memory_order_relaxed);
		if (const int32_t generic = KeyTable::GenericModifier(vk))
		{
			// Shift 0x10 <- A0/A1, Control 0x11 <- A2/A3, Alt 0x12 <- A4/A5: the pair's first code is even.
			const int32_t left = vk & ~1;
			// With A0 and A1 both down, releasing A1 still finds A0 set, so 0x10 stays down until
			// A0 goes up too.
			const bool either = m_down[left].load(std::memory_order_relaxed) || m_down[left + 1].load(std::memory_order_relaxed);
			m_down[generic].store(either ? 1 : 0, std::memory_order_relaxed);
		}
	}

	void KeyStates::releaseAll()
	{
		for (auto& b : m_down) b.store(0, std::memory_order_relaxed);
	}

	void KeyStates::copy(uint8_t (&out)[256]) const
	{
		// Bytes are read one by one, so a modifier and its generic code can briefly disagree.
		for (int i = 0; i < 256; ++i) out[i] = m_down[i].load(std::memory_order_relaxed);
	}
}
