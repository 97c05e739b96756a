// AVX-512 row of Image::halved, called only after the run-time check in ImageOps.cpp; compiled for AVX-512 F and BW
// inside a target region (Base/InstructionSet.hpp), with floating-point contraction off so that no multiply and add
// become one fused operation (GCC's AVX-512 target would allow it). Bytes equal to the portable row's.
// Sixteen outputs whose 32 source columns are consecutive (a halving of an even width) take two loads per row and
// are worked channel by channel: lane k of a vector is output k's channel. A channel is masked in place rather than
// shifted down, so channel c is its byte times 2^(8c); every product and sum is then the unscaled one times 2^(8c)
// exactly (a power of two changes no rounding), its truncation is the unscaled truncation shifted up by 8c bits
// plus lower bits that the byte mask drops, and the four channels merge by bit selects. Everything else (a row's
// last outputs, columns that are not consecutive) goes to the AVX2 row.
#include "Image/Halve/HalveKernels.hpp"

#include "Base/InstructionSet.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 headers start unmasked permutes from a deliberately undefined register.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

KVO_TARGET_BEGIN("avx512f,avx512bw")
#if defined(__GNUC__) && !defined(__clang__)
// Popped with the target region. Clang contracts only within one expression, never across intrinsics.
#pragma GCC optimize("fp-contract=off")
#endif

namespace kvo::halve::detail
{
	namespace
	{
		// Channel `c` of sixteen pixels as floats, each its byte times 2^(8c) (the top channel needs the unsigned
		// conversion: its masked value may reach 255 * 2^24).
		template <int C>
		inline __m512 Channel(const __m512i pixels)
		{
			const __m512i masked = _mm512_and_si512(pixels, _mm512_set1_epi32(int32_t(0xFFu << (8 * C))));
			return C == 3 ? _mm512_cvtepu32_ps(masked) : _mm512_cvtepi32_ps(masked);
		}

		// Channel `c` of sixteen outputs from their left and right pixels of both rows, in the portable row's
		// order of operations, truncated and merged into `merged` (its bits of channel c replaced).
		template <int C>
		inline __m512i MergeChannel(const __m512i left0, const __m512i right0, const __m512i left1, const __m512i right1,
			const __m512 tx, const __m512 ux, const __m512 vty, const __m512 vuy, const __m512i merged)
		{
			const __m512 top = _mm512_add_ps(_mm512_mul_ps(tx, Channel<C>(right0)), _mm512_mul_ps(ux, Channel<C>(left0)));
			const __m512 bottom = _mm512_add_ps(_mm512_mul_ps(tx, Channel<C>(right1)), _mm512_mul_ps(ux, Channel<C>(left1)));
			const __m512 value = _mm512_add_ps(_mm512_mul_ps(vty, bottom), _mm512_mul_ps(vuy, top));
			// Below 256 * 2^(8c): the top channel needs the unsigned truncation.
			const __m512i ints = C == 3 ? _mm512_cvttps_epu32(value) : _mm512_cvttps_epi32(value);
			// Bitwise "mask ? ints : merged" (0xCA).
			return _mm512_ternarylogic_epi32(_mm512_set1_epi32(int32_t(0xFFu << (8 * C))), ints, merged, 0xCA);
		}
	}

	void RowAVX512(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights,
		const float ty, uint8_t* out, const uint32_t first, const uint32_t end)
	{
		const __m512 vty = _mm512_set1_ps(ty), vuy = _mm512_set1_ps(1.0f - ty), one = _mm512_set1_ps(1.0f);
		const __m512i steps = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
		const __m512i sixteen = _mm512_set1_epi32(16);
		// Of 32 consecutive pixels in two vectors, the even ones (left of each output) and the odd ones (right).
		const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
		const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
		uint32_t i = first;
		for (; i + 16 <= end; i += 16)
		{
			const uint32_t c = columns[2 * i];
			const __m512i expected = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(c)), steps);
			const __mmask16 low = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(columns + 2 * size_t(i)), expected);
			const __mmask16 high = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(columns + 2 * size_t(i) + 16),
				_mm512_add_epi32(expected, sixteen));
			if ((low & high) != 0xFFFF)
			{
				break;
			}
			const uint8_t* top = row0 + 4 * size_t(c);
			const uint8_t* bottom = row1 + 4 * size_t(c);
			const __m512i top0 = _mm512_loadu_si512(top), top1 = _mm512_loadu_si512(top + 64);
			const __m512i bottom0 = _mm512_loadu_si512(bottom), bottom1 = _mm512_loadu_si512(bottom + 64);
			const __m512i left0 = _mm512_permutex2var_epi32(top0, evens, top1);
			const __m512i right0 = _mm512_permutex2var_epi32(top0, odds, top1);
			const __m512i left1 = _mm512_permutex2var_epi32(bottom0, evens, bottom1);
			const __m512i right1 = _mm512_permutex2var_epi32(bottom0, odds, bottom1);
			const __m512 tx = _mm512_loadu_ps(weights + i);
			const __m512 ux = _mm512_sub_ps(one, tx);
			__m512i merged = _mm512_setzero_si512();
			merged = MergeChannel<0>(left0, right0, left1, right1, tx, ux, vty, vuy, merged);
			merged = MergeChannel<1>(left0, right0, left1, right1, tx, ux, vty, vuy, merged);
			merged = MergeChannel<2>(left0, right0, left1, right1, tx, ux, vty, vuy, merged);
			merged = MergeChannel<3>(left0, right0, left1, right1, tx, ux, vty, vuy, merged);
			_mm512_storeu_si512(out + 4 * size_t(i), merged);
		}
		if (i < end)
		{
			RowAVX2(row0, row1, columns, weights, ty, out, i, end);
		}
	}
}

KVO_TARGET_END

#else
namespace kvo::halve::detail
{
	// Never chosen off x86; present so the dispatch links everywhere.
	void RowAVX512(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights,
		const float ty, uint8_t* out, const uint32_t first, const uint32_t end)
	{
		RowPortable(row0, row1, columns, weights, ty, out, first, end);
	}
}
#endif
