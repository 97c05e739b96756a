// One row of Image::halved: each output pixel i blends source pixels columns[2i] and columns[2i+1] of two source
// rows by weights[i] across and ty down, in single precision, the same operations in the same order on every
// path, so the bytes never depend on the processor. Internal to ImageOps.cpp and Halve/; plain pointers only
// (Base/InstructionSet.hpp). Any thread.
#pragma once

#include <cstdint>

namespace kvo::halve::detail
{
	using RowFn = void (*)(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights,
		float ty, uint8_t* out, uint32_t first, uint32_t end);

	void RowPortable(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights, float ty,
		uint8_t* out, uint32_t first, uint32_t end);
	// Two pixels at a time in 256-bit lanes (no fused multiply-add: the products are rounded as the portable path's).
	void RowAVX2(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights, float ty,
		uint8_t* out, uint32_t first, uint32_t end);
	// Sixteen pixels at a time in 512-bit lanes, channel by channel; the rest of a row on the AVX2 row.
	void RowAVX512(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights, float ty,
		uint8_t* out, uint32_t first, uint32_t end);
}
