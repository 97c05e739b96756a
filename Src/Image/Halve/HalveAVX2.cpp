// AVX2 row of Image::halved, called only after the run-time check in ImageOps.cpp; compiled for AVX2 (not FMA)
// inside a target region (Base/InstructionSet.hpp). Bytes equal to the portable row's. Four outputs whose eight
// source columns are consecutive (all but the last of a halving of an even width) take one load per row.
#include "Image/Halve/HalveKernels.hpp"

#include <cstring>
#include "Base/InstructionSet.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

KVO_TARGET_BEGIN("avx2")

namespace kvo::halve::detail
{
	namespace
	{
		// Pixels a and b (4 bytes each) as eight floats, a in the low half.
		inline __m256 Pair(const uint8_t* a, const uint8_t* b)
		{
			uint32_t lo, hi;
			std::memcpy(&lo, a, 4);
			std::memcpy(&hi, b, 4);
			return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(lo | (uint64_t(hi) << 32)))));
		}

		// The low eight bytes of v as eight floats.
		inline __m256 Floats(const __m128i v) { return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v)); }

		// Two outputs (one per half) from their left (p00, p01) and right (p10, p11) pixels of both rows, in the
		// portable row's order of operations.
		inline __m256 Blend(const __m256 p00, const __m256 p10, const __m256 p01, const __m256 p11, const __m256 tx,
			const __m256 vty, const __m256 vuy)
		{
			const __m256 ux = _mm256_sub_ps(_mm256_set1_ps(1.0f), tx);
			const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(tx, p11), _mm256_mul_ps(ux, p01));
			const __m256 top = _mm256_add_ps(_mm256_mul_ps(tx, p10), _mm256_mul_ps(ux, p00));
			return _mm256_add_ps(_mm256_mul_ps(vty, bottom), _mm256_mul_ps(vuy, top));
		}

		// Outputs i and i + 1 for any columns, each pixel loaded on its own.
		inline void TwoOutputs(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights,
			const __m256 vty, const __m256 vuy, uint8_t* out, const uint32_t i)
		{
			const uint32_t a0 = 4 * columns[2 * i], a1 = 4 * columns[2 * i + 1];
			const uint32_t b0 = 4 * columns[2 * i + 2], b1 = 4 * columns[2 * i + 3];
			const __m256 tx = _mm256_setr_m128(_mm_set1_ps(weights[i]), _mm_set1_ps(weights[i + 1]));
			const __m256 value = Blend(Pair(row0 + a0, row0 + b0), Pair(row0 + a1, row0 + b1), Pair(row1 + a0, row1 + b0),
				Pair(row1 + a1, row1 + b1), tx, vty, vuy);
			const __m256i ints = _mm256_cvttps_epi32(value);
			const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
			_mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * size_t(i)), _mm_packus_epi16(words, words));
		}
	}

	void RowAVX2(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights, const float ty,
		uint8_t* out, const uint32_t first, const uint32_t end)
	{
		const __m256 vty = _mm256_set1_ps(ty), vuy = _mm256_set1_ps(1.0f - ty);
		const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
		// Per 128-bit half, pixels 0 1 2 3 reordered to 0 2 1 3: the left pixels of two outputs, then their right.
		const __m256i leftThenRight = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15,
			0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
		const __m256i firstPair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
		const __m256i secondPair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
		// Outputs 0 2 (first half) and 1 3 (second half) of the packed bytes back in order.
		const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
		uint32_t i = first;
		while (i + 4 <= end)
		{
			const uint32_t c = columns[2 * i];
			const __m256i expected = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(c)), steps);
			const __m256i actual = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + 2 * size_t(i)));
			if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(actual, expected)) == -1)
			{
				// Four outputs over eight consecutive source pixels (a halving of an even width): one load per row.
				const __m256i top = _mm256_shuffle_epi8(
					_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 4 * size_t(c))), leftThenRight);
				const __m256i bottom = _mm256_shuffle_epi8(
					_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 4 * size_t(c))), leftThenRight);
				const __m256 w = _mm256_castps128_ps256(_mm_loadu_ps(weights + i));
				const __m128i top01 = _mm256_castsi256_si128(top), top23 = _mm256_extracti128_si256(top, 1);
				const __m128i bottom01 = _mm256_castsi256_si128(bottom), bottom23 = _mm256_extracti128_si256(bottom, 1);
				const __m256 v01 = Blend(Floats(top01), Floats(_mm_srli_si128(top01, 8)), Floats(bottom01),
					Floats(_mm_srli_si128(bottom01, 8)), _mm256_permutevar8x32_ps(w, firstPair), vty, vuy);
				const __m256 v23 = Blend(Floats(top23), Floats(_mm_srli_si128(top23, 8)), Floats(bottom23),
					Floats(_mm_srli_si128(bottom23, 8)), _mm256_permutevar8x32_ps(w, secondPair), vty, vuy);
				const __m256i words = _mm256_packs_epi32(_mm256_cvttps_epi32(v01), _mm256_cvttps_epi32(v23));
				const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), inOrder);
				_mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * size_t(i)), _mm256_castsi256_si128(bytes));
				i += 4;
			}
			else
			{
				TwoOutputs(row0, row1, columns, weights, vty, vuy, out, i);
				i += 2;
			}
		}
		for (; i + 2 <= end; i += 2)
		{
			TwoOutputs(row0, row1, columns, weights, vty, vuy, out, i);
		}
		if (i < end)
		{
			RowPortable(row0, row1, columns, weights, ty, out, i, end);
		}
	}
}

KVO_TARGET_END

#else
namespace kvo::halve::detail
{
	// Never chosen off x86; present so the dispatch links everywhere.
	void RowAVX2(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights, const float ty,
		uint8_t* out, const uint32_t first, const uint32_t end) { RowPortable(row0, row1, columns, weights, ty, out, first, end); }
}
#endif
