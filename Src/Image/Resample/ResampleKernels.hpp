// Inner loops of the Lanczos-4 resampler, one set per instruction set, chosen once at run time.
// Internal to Resample.cpp and Resample/. Plain pointers only: the vector files must not instantiate shared inline
// code (Base/InstructionSet.hpp). The vector vertical passes are one template (VerticalKernel.inl) over lane types.
#pragma once

#include <cstdint>

namespace kvo::resample::detail
{
	// Horizontal pass of one source row. `padded` is the row with 4 replicated pixels on each side; target column x
	// reads the 8 pixels from padded[xStart[x]] on. Writes dstW × 4 sums (channel × tap, 2^11 scale) to `out`.
	using HorizontalFn = void (*)(const uint8_t* padded, const int32_t* xStart, const int16_t* xCoef, int32_t* out,
		uint32_t dstW);
	// Vertical pass of `count` consecutive target rows that share the same 8 horizontal rows `rows`; `yCoef` holds 8
	// taps per target row, `out` the first target row, rows dstW pixels apart.
	using VerticalFn = void (*)(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count);

	void HorizontalScalar(const uint8_t* padded, const int32_t* xStart, const int16_t* xCoef, int32_t* out,
		uint32_t dstW);
	void VerticalScalar(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count);

	// AVX2 versions. Horizontal taps are expanded to 32 per column: for tap pairs (0,1),(4,5) then (2,3),(6,7),
	// each pair repeated four times, as pmaddwd wants them beside pixels unpacked to 16 bits.
	constexpr uint32_t kAvx2TapsPerColumn = 32;
	void HorizontalAVX2(const uint8_t* padded, const int32_t* xStart, const int16_t* xCoef, int32_t* out,
		uint32_t dstW);
	void VerticalAVX2(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count);

	// AVX-512 (F and BW) vertical pass, beside the AVX2 horizontal one.
	void VerticalAVX512(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count);

	// One target value from its 32-bit sum: OpenCV's FixedPtCast with 22 bits (two 11-bit taps), saturated to 8 bits.
	inline uint8_t Narrow(int32_t sum)
	{
		const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(sum) + (1u << 21)) >> 22;
		return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
	}
}
