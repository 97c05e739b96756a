// One 8-bit RGBA pixel and its double-precision counterpart.
// Memory order r, g, b, a: read as a little-endian 32-bit word, r is bits 0..7 and a is bits 24..31.
#pragma once

#include <cstdint>

namespace kvo
{
	struct ColorF;

	struct Color
	{
		uint8_t r, g, b, a;

		// Leaves the four bytes undefined, so large pixel arrays are not cleared on creation.
		Color() = default;
		constexpr Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
			: r(red), g(green), b(blue), a(alpha) {}
		// From ColorF: each channel 255 above 1.0, 0 below 0.0, else channel * 255 + 0.5 truncated.
		explicit Color(const ColorF& color);

		constexpr bool operator==(const Color& other) const = default;
	};
	static_assert(sizeof(Color) == 4);

	struct ColorF
	{
		double r, g, b, a;

		ColorF() = default;
		constexpr ColorF(double red, double green, double blue, double alpha = 1.0)
			: r(red), g(green), b(blue), a(alpha) {}
		// Each channel divided by 255.0.
		constexpr ColorF(const Color& color)
			: r(color.r / 255.0), g(color.g / 255.0), b(color.b / 255.0), a(color.a / 255.0) {}

		constexpr bool operator==(const ColorF& other) const = default;
	};
}
