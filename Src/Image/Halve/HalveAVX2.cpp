// AVX2 row of Image::halved, called only after the run-time check in ImageOps.cpp; compiled for AVX2 (not FMA)
// inside a target region (Base/InstructionSet.hpp). Bytes equal to the portable row's.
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
	}

	void RowAVX2(const uint8_t* row0, const uint8_t* row1, const uint32_t* columns, const float* weights, const float ty,
		uint8_t* out, const uint32_t first, const uint32_t end)
	{
		const __m256 vty = _mm256_set1_ps(ty), vuy = _mm256_set1_ps(1.0f - ty), one = _mm256_set1_ps(1.0f);
		uint32_t i = first;
		for (; i + 2 <= end; i += 2)
		{
			const uint32_t a0 = 4 * columns[2 * i], a1 = 4 * columns[2 * i + 1];
			const uint32_t b0 = 4 * columns[2 * i + 2], b1 = 4 * columns[2 * i + 3];
			const __m256 tx = _mm256_setr_m128(_mm_set1_ps(weights[i]), _mm_set1_ps(weights[i + 1]));
			const __m256 ux = _mm256_sub_ps(one, tx);
			const __m256 p00 = Pair(row0 + a0, row0 + b0), p10 = Pair(row0 + a1, row0 + b1);
			const __m256 p01 = Pair(row1 + a0, row1 + b0), p11 = Pair(row1 + a1, row1 + b1);
			const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(tx, p11), _mm256_mul_ps(ux, p01));
			const __m256 top = _mm256_add_ps(_mm256_mul_ps(tx, p10), _mm256_mul_ps(ux, p00));
			const __m256 value = _mm256_add_ps(_mm256_mul_ps(vty, bottom), _mm256_mul_ps(vuy, top));
			const __m256i ints = _mm256_cvttps_epi32(value);
			const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
			_mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * size_t(i)), _mm_packus_epi16(words, words));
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
