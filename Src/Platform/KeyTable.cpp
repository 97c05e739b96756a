// Key translation table (HID usage page 7 numbers).
#include "KeyTable.hpp"
#include "VirtualKey.hpp"

namespace kvo::plat::KeyTable
{
	int32_t VirtualKey(const int32_t usage, const bool numLock)
	{
		if (usage >= 4 && usage <= 29) return 0x41 + (usage - 4);           // A..Z
		if (usage >= 30 && usage <= 38) return 0x31 + (usage - 30);         // 1..9
		if (usage == 39) return 0x30;                                        // 0
		if (usage >= 58 && usage <= 69) return 0x70 + (usage - 58);         // F1..F12
		if (usage >= 104 && usage <= 115) return 0x7C + (usage - 104);      // F13..F24
		if (usage >= 89 && usage <= 99)
		{
			// Keypad 1..9, 0, '.': digits with NumLock, otherwise the navigation keys they carry.
			static const int32_t digits[] = { 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x60, 0x6E };
			static const int32_t navigation[] = { 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21, 0x2D, 0x2E };
			return numLock ? digits[usage - 89] : navigation[usage - 89];
		}
		switch (usage)
		{
		case 40: case 88: return 0x0D;   // Return, keypad Enter
		case 41: return vk::Escape;
		case 42: return 0x08;            // Backspace
		case 43: return 0x09;            // Tab
		case 44: return 0x20;            // Space
		case 45: return 0xBD;            // -
		case 46: return 0xBB;            // =
		case 47: return 0xDB;            // [
		case 48: return 0xDD;            // ]
		case 49: return 0xDC;            // backslash
		case 51: return 0xBA;            // ;
		case 52: return 0xDE;            // '
		case 53: return 0xC0;            // `
		case 54: return 0xBC;            // ,
		case 55: return 0xBE;            // .
		case 56: return 0xBF;            // /
		case 57: return 0x14;            // Caps Lock
		case 70: return 0x2C;            // Print Screen
		case 71: return 0x91;            // Scroll Lock
		case 72: return 0x13;            // Pause
		case 73: return 0x2D;            // Insert
		case 74: return 0x24;            // Home
		case 75: return 0x21;            // Page Up
		case 76: return 0x2E;            // Delete
		case 77: return 0x23;            // End
		case 78: return 0x22;            // Page Down
		case 79: return 0x27;            // Right
		case 80: return 0x25;            // Left
		case 81: return 0x28;            // Down
		case 82: return 0x26;            // Up
		case 83: return 0x90;            // Num Lock
		case 84: return 0x6F;            // keypad /
		case 85: return 0x6A;            // keypad *
		case 86: return 0x6D;            // keypad -
		case 87: return 0x6B;            // keypad +
		case 100: return 0xE2;           // non-US backslash
		case 101: return 0x5D;           // Menu
		case 133: return 0x6C;           // keypad separator
		case 155: return 0x03;           // Cancel
		case 156: return 0x0C;           // Clear
		case 224: return 0xA2;           // left Ctrl
		case 225: return 0xA0;           // left Shift
		case 226: return 0xA4;           // left Alt
		case 227: return 0x5B;           // left GUI
		case 228: return 0xA3;           // right Ctrl
		case 229: return 0xA1;           // right Shift
		case 230: return 0xA5;           // right Alt
		case 231: return 0x5C;           // right GUI
		case 135: return 0x1C;           // International1 (Ro) -> convert
		case 136: return 0x15;           // International2 (Katakana/Hiragana) -> kana
		case 137: return 0x1D;           // International3 (Yen) -> non-convert
		case 144: return 0xF3;           // Lang1
		case 145: return 0xF4;           // Lang2
		default: return vk::Unknown;
		}
	}

	int32_t GenericModifier(const int32_t code)
	{
		switch (code)
		{
		case vk::LeftShift: case vk::RightShift: return vk::Shift;
		case vk::LeftControl: case vk::RightControl: return vk::Control;
		case vk::LeftAlt: case vk::RightAlt: return vk::Alt;
		default: return 0;
		}
	}

	char16_t ControlUnit(const int32_t code, const bool ctrl, const bool alt)
	{
		switch (code)
		{
		case vk::Backspace: return 8;
		case vk::Tab: return 9;
		case vk::Return: return 13;
		case vk::Escape: return 27;
		default: break;
		}
		if (ctrl && !alt && code >= vk::A && code <= vk::Z)
		{
			return static_cast<char16_t>(code - vk::A + 1);
		}
		return 0;
	}

	bool IsSystemKey(const int32_t code, const bool alt, const bool ctrl)
	{
		if (code == vk::F10 || code == vk::Alt || code == vk::LeftAlt || code == vk::RightAlt) return true;
		return alt && !ctrl;
	}
}
