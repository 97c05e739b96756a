// AVX-512 vertical kernel of the Lanczos-4 resampler (the pass that runs at the target's full size), called only
// after the run-time check in Resample.cpp; the horizontal pass stays on AVX2. Functions carry their own target
// attribute for the reason given in ResampleAVX2.cpp. Same integer arithmetic as the portable kernels.
#include "ResampleKernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KVO_AVX512 __attribute__((target("avx512f,avx512bw")))

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 headers start unmasked shifts and permutes from a deliberately undefined register.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kvo::resample::detail
{
	KVO_AVX512 void VerticalAVX512(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count)
	{
		constexpr uint32_t kChunk = 256;  // as in the AVX2 kernel: 8 input slices of 4 KB stay in L1
		const size_t rowBytes = size_t(dstW) * 4;
		const uint32_t vectorEnd = dstW & ~15u;
		const __m512i half = _mm512_set1_epi32(1 << 21);
		// After the two packs, 32-bit slot 4·lane + j holds pixel 4·j + lane.
		const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
		const int32_t* r0 = rows[0]; const int32_t* r1 = rows[1]; const int32_t* r2 = rows[2]; const int32_t* r3 = rows[3];
		const int32_t* r4 = rows[4]; const int32_t* r5 = rows[5]; const int32_t* r6 = rows[6]; const int32_t* r7 = rows[7];
		for (uint32_t x0 = 0; x0 < vectorEnd; x0 += kChunk)
		{
			const uint32_t x1 = x0 + kChunk < vectorEnd ? x0 + kChunk : vectorEnd;
			for (uint32_t r = 0; r < count; ++r)
			{
				const int16_t* t = yCoef + r * 8;
				const __m512i b0 = _mm512_set1_epi32(t[0]), b1 = _mm512_set1_epi32(t[1]);
				const __m512i b2 = _mm512_set1_epi32(t[2]), b3 = _mm512_set1_epi32(t[3]);
				const __m512i b4 = _mm512_set1_epi32(t[4]), b5 = _mm512_set1_epi32(t[5]);
				const __m512i b6 = _mm512_set1_epi32(t[6]), b7 = _mm512_set1_epi32(t[7]);
				uint8_t* o = out + r * rowBytes;
				for (uint32_t x = x0; x < x1; x += 16)
				{
					__m512i acc[4];
					for (int j = 0; j < 4; ++j)
					{
						const size_t i = size_t(x) * 4 + j * 16;
						__m512i s = _mm512_mullo_epi32(_mm512_loadu_si512(r0 + i), b0);
						s = _mm512_add_epi32(s, _mm512_mullo_epi32(_mm512_loadu_si512(r1 + i), b1));
						s = _mm512_add_epi32(s, _mm512_mullo_epi32(_mm512_loadu_si512(r2 + i), b2));
						s = _mm512_add_epi32(s, _mm512_mullo_epi32(_mm512_loadu_si512(r3 + i), b3));
						s = _mm512_add_epi32(s, _mm512_mullo_epi32(_mm512_loadu_si512(r4 + i), b4));
						s = _mm512_add_epi32(s, _mm512_mullo_epi32(_mm512_loadu_si512(r5 + i), b5));
						s = _mm512_add_epi32(s, _mm512_mullo_epi32(_mm512_loadu_si512(r6 + i), b6));
						s = _mm512_add_epi32(s, _mm512_mullo_epi32(_mm512_loadu_si512(r7 + i), b7));
						acc[j] = _mm512_srai_epi32(_mm512_add_epi32(s, half), 22);
					}
					const __m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(acc[0], acc[1]), _mm512_packs_epi32(acc[2], acc[3]));
					_mm512_storeu_si512(o + size_t(x) * 4, _mm512_permutexvar_epi32(order, bytes));
				}
			}
		}
		// Fewer than 16 pixels left: the AVX2 kernel (8 at a time, then one by one) finishes each row.
		if (vectorEnd < dstW)
		{
			const int32_t* tail[8];
			for (int k = 0; k < 8; ++k)
				tail[k] = rows[k] + size_t(vectorEnd) * 4;
			for (uint32_t r = 0; r < count; ++r)  // one row per call: that kernel takes its row stride from the width
				VerticalAVX2(tail, yCoef + r * 8, out + r * rowBytes + size_t(vectorEnd) * 4, dstW - vectorEnd, 1);
		}
	}
}
#else
namespace kvo::resample::detail
{
	void VerticalAVX512(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count) { VerticalScalar(rows, yCoef, out, dstW, count); }
}
#endif
