// BC1 blocks decoded as graphics hardware and outside readers decode them: 5:6:5 expanded with bit replication
// (0xF800 gives red 255), entries 2 and 3 the rounded 2:1 mixes (or the 1:1 mix and black in a three-colour block).
// The engine's own decoder expands without replication; the high-quality encoder aims at this one.
#pragma once

#include <cstdint>
#include "Base/LittleEndian.hpp"
#include "Image/Color.hpp"

namespace kvo::test
{
	// Sixteen pixels, row after row.
	inline void DecodeBC1Hardware(const uint8_t* block, Color* out)
	{
		const uint32_t w[2] = { GetU16LE(block), GetU16LE(block + 2) };
		int palette[4][3];
		for (int i = 0; i < 2; ++i)
		{
			const int r = w[i] >> 11, g = (w[i] >> 5) & 0x3F, b = w[i] & 0x1F;
			palette[i][0] = (r << 3) | (r >> 2);
			palette[i][1] = (g << 2) | (g >> 4);
			palette[i][2] = (b << 3) | (b >> 2);
		}
		const bool four = w[0] > w[1];
		for (int c = 0; c < 3; ++c)
		{
			palette[2][c] = four ? (2 * palette[0][c] + palette[1][c] + 1) / 3 : (palette[0][c] + palette[1][c] + 1) / 2;
			palette[3][c] = four ? (palette[0][c] + 2 * palette[1][c] + 1) / 3 : 0;
		}
		const uint32_t indices = GetU32LE(block + 4);
		for (int k = 0; k < 16; ++k)
		{
			const int* p = palette[(indices >> (2 * k)) & 3];
			out[k] = Color(uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2]), 255);
		}
	}
}
