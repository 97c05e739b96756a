// Keyboard translation shared by the real backends: USB HID usage IDs (the numbers SDL uses for scancodes) to the
// engine's virtual-key codes, and the character units that key presses produce without a text event.
#pragma once

#include <cstdint>

namespace kvo::plat::KeyTable
{
	// The virtual-key code of a key position (US layout); keys outside the table give 0xFF so that they still
	// count as "any key". numLock chooses the keypad's digit or navigation codes.
	int32_t VirtualKey(int32_t usage, bool numLock);

	// For keys that report a down state under both a generic and a side-specific code (Shift, Ctrl, Alt):
	// the generic code, else 0.
	int32_t GenericModifier(int32_t vk);

	// Code units that a key-down produces besides text input: Backspace 8, Tab 9, Return 13, Escape 27, and
	// Ctrl+letter 1..26. 0 for none.
	char16_t ControlUnit(int32_t vk, bool ctrl, bool alt);

	// The one rule of system keys, for every desktop: a key-down is a system key (no exit events; Alt and F10
	// swallowed) for F10, any Alt key, or any key with Alt held and Ctrl not held.
	bool IsSystemKey(int32_t vk, bool alt, bool ctrl);
}
