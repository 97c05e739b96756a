// AVX-512 vertical pass of the Lanczos-4 resampler (the pass that runs at the target's full size), called only
// after the run-time check in Resample.cpp; the horizontal pass stays on AVX2. Compiled for AVX-512 F and BW inside
// a target region (Base/InstructionSet.hpp). Same integer arithmetic as the portable kernels.
#include "Image/Resample/ResampleKernels.hpp"

#include <cstddef>
#include "Base/InstructionSet.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 headers start unmasked shifts and permutes from a deliberately undefined register.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

KVO_TARGET_BEGIN("avx512f,avx512bw")

namespace kvo::resample::detail
{
	namespace
	{
		struct AVX512
		{
			using I = __m512i;
			static constexpr uint32_t kPixels = 16;

			static I Set1(const int32_t v) { return _mm512_set1_epi32(v); }
			static I Add(const I a, const I b) { return _mm512_add_epi32(a, b); }
			static I MulLo32(const I a, const I b) { return _mm512_mullo_epi32(a, b); }
			template <int N> static I Srai(const I a) { return _mm512_srai_epi32(a, N); }
			static I Load(const int32_t* p) { return _mm512_loadu_si512(p); }

			// Sixteen pixels' channels in acc[0..3] (four pixels each) to 64 bytes.
			static void StorePixels(uint8_t* o, const I acc[4])
			{
				// After the two packs, 32-bit slot 4·lane + j holds pixel 4·j + lane.
				const I order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
				const I bytes = _mm512_packus_epi16(_mm512_packs_epi32(acc[0], acc[1]), _mm512_packs_epi32(acc[2], acc[3]));
				_mm512_storeu_si512(o, _mm512_permutexvar_epi32(order, bytes));
			}

			// Fewer than 16 pixels left: the AVX2 pass (8 at a time, then one by one) finishes the row.
			static void FinishRow(const int32_t* const* rows, const int16_t* t, uint8_t* o, const uint32_t from,
				const uint32_t dstW)
			{
				const int32_t* tail[8];
				for (int k = 0; k < 8; ++k)
					tail[k] = rows[k] + size_t(from) * 4;
				// One row per call: that pass takes its row stride from the width it is given.
				VerticalAVX2(tail, t, o + size_t(from) * 4, dstW - from, 1);
			}
		};

#include "Image/Resample/VerticalKernel.inl"
	}

	void VerticalAVX512(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count)
	{
		VerticalKernel<AVX512>::Run(rows, yCoef, out, dstW, count);
	}
}

KVO_TARGET_END

#else
namespace kvo::resample::detail
{
	void VerticalAVX512(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
		uint32_t count) { VerticalScalar(rows, yCoef, out, dstW, count); }
}
#endif
