// AVX2 kernels of the Lanczos-4 resampler, called only after the run-time check in Resample.cpp; compiled for AVX2
// inside a target region (Base/InstructionSet.hpp). Same integer arithmetic as the portable kernels.
#include "Image/Resample/ResampleKernels.hpp"

#include <cstddef>
#include "Base/InstructionSet.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

KVO_TARGET_BEGIN("avx2")

namespace kvo::resample::detail
{
	namespace
	{
		// One target column's four channel sums, split in two: lane 0 over source pixels 0..3, lane 1 over 4..7.
		inline __m256i ColumnHalves(const uint8_t* pixels, const int16_t* taps, __m256i pairUp)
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

		struct AVX2
		{
			using I = __m256i;
			static constexpr uint32_t kPixels = 8;

			static I Set1(const int32_t v) { return _mm256_set1_epi32(v); }
			static I Add(const I a, const I b) { return _mm256_add_epi32(a, b); }
			static I MulLo32(const I a, const I b) { return _mm256_mullo_epi32(a, b); }
			template <int N> static I Srai(const I a) { return _mm256_srai_epi32(a, N); }
			// Horizontal rows start on 64-byte boundaries and steps are 32 bytes, so loads are aligned.
			static I Load(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const I*>(p)); }

			// Eight pixels' channels in acc[0..3] (two pixels each) to 32 bytes.
			static void StorePixels(uint8_t* o, const I acc[4])
			{
				// Pixels come out of the two packs lane-interleaved (0 2 4 6 | 1 3 5 7); one permute restores them.
				const I order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
				const I bytes = _mm256_packus_epi16(_mm256_packs_epi32(acc[0], acc[1]), _mm256_packs_epi32(acc[2], acc[3]));
				_mm256_storeu_si256(reinterpret_cast<I*>(o), _mm256_permutevar8x32_epi32(bytes, order));
			}

			// Pixels [from, dstW) of one target row (fewer than 8), one value at a time.
			static void FinishRow(const int32_t* const* rows, const int16_t* t, uint8_t* o, const uint32_t from,
				const uint32_t dstW)
			{
				for (size_t i = size_t(from) * 4; i < size_t(dstW) * 4; ++i)
				{
					uint32_t sum = 0;
					for (int k = 0; k < 8; ++k)
						sum += static_cast<uint32_t>(rows[k][i]) * static_cast<uint32_t>(int32_t(t[k]));
					o[i] = Narrow(static_cast<int32_t>(sum));
				}
			}
		};

#include "Image/Resample/VerticalKernel.inl"
	}

	void HorizontalAVX2(const uint8_t* padded, const int32_t* xStart, const int16_t* xCoef, int32_t* out,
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

	void VerticalAVX2(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count)
	{
		VerticalKernel<AVX2>::Run(rows, yCoef, out, dstW, count);
	}
}

KVO_TARGET_END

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
