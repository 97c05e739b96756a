// The engine's virtual-key codes that code names on its own (the key table maps every other key by number). The
// numbering is the engine's long-standing one: codes below 8 are mouse buttons, 8 and above keys.
#pragma once

#include <cstdint>

namespace kvo::plat::vk
{
	inline constexpr int32_t LeftButton = 0x01;
	inline constexpr int32_t RightButton = 0x02;
	inline constexpr int32_t Cancel = 0x03;
	inline constexpr int32_t MiddleButton = 0x04;
	inline constexpr int32_t SideButton1 = 0x05;
	inline constexpr int32_t SideButton2 = 0x06;
	// The first code that is a key rather than a mouse button.
	inline constexpr int32_t FirstKey = 0x08;
	inline constexpr int32_t Backspace = 0x08;
	inline constexpr int32_t Tab = 0x09;
	inline constexpr int32_t Clear = 0x0C;
	inline constexpr int32_t Return = 0x0D;
	inline constexpr int32_t Shift = 0x10;
	inline constexpr int32_t Control = 0x11;
	inline constexpr int32_t Alt = 0x12;
	inline constexpr int32_t Escape = 0x1B;
	inline constexpr int32_t PrintScreen = 0x2C;
	inline constexpr int32_t A = 0x41;
	inline constexpr int32_t Z = 0x5A;
	inline constexpr int32_t F10 = 0x79;
	inline constexpr int32_t LeftShift = 0xA0;
	inline constexpr int32_t RightShift = 0xA1;
	inline constexpr int32_t LeftControl = 0xA2;
	inline constexpr int32_t RightControl = 0xA3;
	inline constexpr int32_t LeftAlt = 0xA4;
	inline constexpr int32_t RightAlt = 0xA5;
	// Keys outside the key table: still "any key".
	inline constexpr int32_t Unknown = 0xFF;
}
