// AVX2 kernels of the Lanczos-4 resampler, called only after the run-time check in Resample.cpp. Every function
// carries its own target attribute (no file-wide flag), so no inline code shared with other files is ever compiled
// for AVX2 and picked by the linker for a CPU without it. Same integer arithmetic as the portable kernels.
#include "ResampleKernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define KVO_AVX2 __attribute__((target("avx2")))

namespace kvo::resample::detail
{
	namespace
	{
		// One target column's four channel sums, split in two: lane 0 over source pixels 0..3, lane 1 over 4..7.
		KVO_AVX2 inline __m256i ColumnHalves(const uint8_t* pixels, const int16_t* taps, __m256i pairUp)
		{
			// r0 r1 g0 g1 b0 b1 a0 a1 r2 r3 ...: neighbours side by side, so pmaddwd adds two taps of one channel.
			const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), pairUp);
			const __m256i zero = _mm256_setzero_si256();
			const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero),
				_mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps)));
			const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero),
				_mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + 16)));
			return _mm256_add_epi32(lo, hi);
		}
	}

	KVO_AVX2 void HorizontalAVX2(const uint8_t* padded, const int32_t* xStart, const int16_t* xCoef, int32_t* out,
		uint32_t dstW)
	{
		const __m256i pairUp = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
			0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
		uint32_t x = 0;
		for (; x + 2 <= dstW; x += 2)
		{
			const __m256i a = ColumnHalves(padded + size_t(xStart[x]) * 4, xCoef + size_t(x) * kAvx2TapsPerColumn, pairUp);
			const __m256i b = ColumnHalves(padded + size_t(xStart[x + 1]) * 4,
				xCoef + size_t(x + 1) * kAvx2TapsPerColumn, pairUp);
			const __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
			_mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t(x) * 4), sum);
		}
		if (x < dstW)
		{
			const __m256i a = ColumnHalves(padded + size_t(xStart[x]) * 4, xCoef + size_t(x) * kAvx2TapsPerColumn, pairUp);
			_mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4),
				_mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
		}
	}

	KVO_AVX2 void VerticalAVX2(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count)
	{
		// Column chunks keep the 8 input rows' slices (8 × 4 KB) in L1 while every target row of the group reads them.
		constexpr uint32_t kChunk = 256;
		const size_t rowBytes = size_t(dstW) * 4;
		const uint32_t vectorEnd = dstW & ~7u;
		const __m256i half = _mm256_set1_epi32(1 << 21);
		const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
		const int32_t* r0 = rows[0]; const int32_t* r1 = rows[1]; const int32_t* r2 = rows[2]; const int32_t* r3 = rows[3];
		const int32_t* r4 = rows[4]; const int32_t* r5 = rows[5]; const int32_t* r6 = rows[6]; const int32_t* r7 = rows[7];
		for (uint32_t x0 = 0; x0 < vectorEnd; x0 += kChunk)
		{
			const uint32_t x1 = x0 + kChunk < vectorEnd ? x0 + kChunk : vectorEnd;
			for (uint32_t r = 0; r < count; ++r)
			{
				const int16_t* t = yCoef + r * 8;
				const __m256i b0 = _mm256_set1_epi32(t[0]), b1 = _mm256_set1_epi32(t[1]);
				const __m256i b2 = _mm256_set1_epi32(t[2]), b3 = _mm256_set1_epi32(t[3]);
				const __m256i b4 = _mm256_set1_epi32(t[4]), b5 = _mm256_set1_epi32(t[5]);
				const __m256i b6 = _mm256_set1_epi32(t[6]), b7 = _mm256_set1_epi32(t[7]);
				uint8_t* o = out + r * rowBytes;
				for (uint32_t x = x0; x < x1; x += 8)
				{
					__m256i acc[4];
					for (int j = 0; j < 4; ++j)
					{
						const size_t i = size_t(x) * 4 + j * 8;
						__m256i s = _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r0 + i)), b0);
						s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r1 + i)), b1));
						s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r2 + i)), b2));
						s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r3 + i)), b3));
						s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r4 + i)), b4));
						s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r5 + i)), b5));
						s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r6 + i)), b6));
						s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(r7 + i)), b7));
						acc[j] = _mm256_srai_epi32(_mm256_add_epi32(s, half), 22);
					}
					// Pixels come out of the two packs lane-interleaved (0 2 4 6 | 1 3 5 7); one permute restores them.
					const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(acc[0], acc[1]), _mm256_packs_epi32(acc[2], acc[3]));
					_mm256_storeu_si256(reinterpret_cast<__m256i*>(o + size_t(x) * 4), _mm256_permutevar8x32_epi32(bytes, order));
				}
			}
		}
		for (uint32_t r = 0; r < count; ++r)
		{
			const int16_t* t = yCoef + r * 8;
			uint8_t* o = out + r * rowBytes;
			for (size_t i = size_t(vectorEnd) * 4; i < rowBytes; ++i)
			{
				uint32_t sum = 0;
				for (int k = 0; k < 8; ++k)
					sum += static_cast<uint32_t>(rows[k][i]) * static_cast<uint32_t>(int32_t(t[k]));
				o[i] = Narrow(static_cast<int32_t>(sum));
			}
		}
	}
}
#else
namespace kvo::resample::detail
{
	// Never chosen off x86; present so the dispatch links everywhere.
	void HorizontalAVX2(const uint8_t* padded, const int32_t* xStart, const int16_t* xCoef, int32_t* out,
		uint32_t dstW) { HorizontalScalar(padded, xStart, xCoef, out, dstW); }
	void VerticalAVX2(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count) { VerticalScalar(rows, yCoef, out, dstW, count); }
}
#endif
