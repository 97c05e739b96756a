// AVX2 texel rows of the panorama sampling (PanoramaKernels.hpp), called only after the run-time check in
// CubeLayouts.cpp; compiled for AVX2 (not FMA) inside a target region (Base/InstructionSet.hpp). Eight texels'
// boxes and weights are worked in lanes, then two texels at a time: texel a in the low 128 bits, b in the high,
// each row of four pixels one 16-byte load per texel.
#include "PanoramaKernels.hpp"

#include <algorithm>
#include <cstring>
#include "Base/InstructionSet.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

KVO_TARGET_BEGIN("avx2")

namespace app::panorama::detail
{
	namespace
	{
		// floor for values well inside the int range (the portable Floor's operations).
		inline __m256i Floor(const __m256 v)
		{
			const __m256i i = _mm256_cvttps_epi32(v);
			return _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_cvtepi32_ps(i), _CMP_LT_OQ)));
		}

		// The weights of n pixels from first on under boxes from lo to hi, lane by lane (FourBoxWeights' formula).
		inline void BoxWeights(const __m256 lo, const __m256 hi, const __m256i first, float (*weights)[8], const int n)
		{
			const __m256 scale = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sub_ps(hi, lo));
			const __m256 base = _mm256_cvtepi32_ps(first);
			for (int i = 0; i < n; ++i)
			{
				const __m256 left = _mm256_add_ps(base, _mm256_set1_ps(float(i) - 0.5f));
				const __m256 overlap = _mm256_sub_ps(_mm256_min_ps(_mm256_add_ps(left, _mm256_set1_ps(1.0f)), hi), _mm256_max_ps(left, lo));
				_mm256_store_ps(weights[i], _mm256_mul_ps(_mm256_max_ps(overlap, _mm256_setzero_ps()), scale));
			}
		}

		// Four pixels of texel a's row (low half) and of texel b's (high half), weighed across.
		inline __m256 Row(const uint8_t* a, const uint8_t* b, const __m256 (&across)[4])
		{
			const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
				_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
			const __m256i zero = _mm256_setzero_si256();
			const __m256i low = _mm256_unpacklo_epi8(bytes, zero), high = _mm256_unpackhi_epi8(bytes, zero);
			const __m256 p0 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(low, zero));
			const __m256 p1 = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(low, zero));
			const __m256 p2 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(high, zero));
			const __m256 p3 = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(high, zero));
			__m256 sum = _mm256_add_ps(_mm256_mul_ps(across[0], p0), _mm256_mul_ps(across[1], p1));
			sum = _mm256_add_ps(sum, _mm256_mul_ps(across[2], p2));
			return _mm256_add_ps(sum, _mm256_mul_ps(across[3], p3));
		}

		inline __m256 Pair(const float a, const float b) { return _mm256_setr_m128(_mm_set1_ps(a), _mm_set1_ps(b)); }
	}

	void ColumnSumsAVX2(const uint8_t* row, const int32_t* x0, const float* across, const uint32_t stride,
		const uint32_t columns, float* sums)
	{
		uint32_t k = 0;
		for (; k + 2 <= columns; k += 2)
		{
			const __m256 weights[4] = { _mm256_loadu_ps(across + 4 * size_t(k)), _mm256_loadu_ps(across + 4 * (size_t(stride) + k)),
				_mm256_loadu_ps(across + 4 * (2 * size_t(stride) + k)), _mm256_loadu_ps(across + 4 * (3 * size_t(stride) + k)) };
			_mm256_storeu_ps(sums + 4 * size_t(k), Row(row + 4 * size_t(x0[k]), row + 4 * size_t(x0[k + 1]), weights));
		}
		if (k < columns)
		{
			const __m256 weights[4] = { Pair(across[4 * k], 0), Pair(across[4 * (stride + k)], 0),
				Pair(across[4 * (2 * stride + k)], 0), Pair(across[4 * (3 * stride + k)], 0) };
			_mm_storeu_ps(sums + 4 * size_t(k), _mm256_castps256_ps128(Row(row + 4 * size_t(x0[k]), row + 4 * size_t(x0[k]), weights)));
		}
	}

	void BoxRowAVX2(const uint8_t* pixels, const size_t rowBytes, const int32_t width, const int32_t height,
		const float* px, const float* py, const float* wx, const float* wy, const uint32_t count, uint8_t* out,
		uint8_t* general)
	{
		alignas(32) float across[4][8], down[3][8], fx[8], fy[8], sx[8], sy[8];
		alignas(32) int32_t x0[8], y0[8], fits[8];
		const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
		for (uint32_t start = 0; start < count; start += 8)
		{
			const uint32_t n = std::min(8u, count - start);
			// A short last block works on copies, its missing lanes a one-pixel box at the origin.
			std::fill_n(fx, 8, 0.0f), std::fill_n(fy, 8, 0.0f), std::fill_n(sx, 8, 1.0f), std::fill_n(sy, 8, 1.0f);
			std::memcpy(fx, px + start, n * sizeof(float)), std::memcpy(fy, py + start, n * sizeof(float));
			std::memcpy(sx, wx + start, n * sizeof(float)), std::memcpy(sy, wy + start, n * sizeof(float));
			const __m256 cx = _mm256_load_ps(fx), cy = _mm256_load_ps(fy);
			const __m256 hx = _mm256_mul_ps(half, _mm256_min_ps(_mm256_max_ps(_mm256_load_ps(sx), one), _mm256_set1_ps(float(width))));
			const __m256 hy = _mm256_mul_ps(half, _mm256_min_ps(_mm256_max_ps(_mm256_load_ps(sy), one), _mm256_set1_ps(62.0f)));
			const __m256 loX = _mm256_sub_ps(cx, hx), hiX = _mm256_add_ps(cx, hx);
			const __m256 loY = _mm256_sub_ps(cy, hy), hiY = _mm256_add_ps(cy, hy);
			const __m256i firstX = Floor(_mm256_add_ps(loX, half)), firstY = Floor(_mm256_add_ps(loY, half));
			const __m256 small = _mm256_and_ps(_mm256_cmp_ps(hx, _mm256_set1_ps(1.5f), _CMP_LE_OQ), _mm256_cmp_ps(hy, one, _CMP_LE_OQ));
			const __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), firstX),
				_mm256_cmpgt_epi32(_mm256_set1_epi32(width - 3), firstX));
			_mm256_store_si256(reinterpret_cast<__m256i*>(fits), _mm256_and_si256(_mm256_castps_si256(small), inside));
			_mm256_store_si256(reinterpret_cast<__m256i*>(x0), firstX);
			_mm256_store_si256(reinterpret_cast<__m256i*>(y0), firstY);
			BoxWeights(loX, hiX, firstX, across, 4);
			BoxWeights(loY, hiY, firstY, down, 3);
			// The block's fitting texels in pairs (an odd one out paired with itself).
			uint32_t lanes[8], m = 0;
			for (uint32_t i = 0; i < n; ++i)
			{
				general[start + i] = fits[i] ? 0 : 1;
				if (fits[i]) lanes[m++] = i;
			}
			for (uint32_t p = 0; p < m; p += 2)
			{
				const uint32_t a = lanes[p], b = lanes[std::min(p + 1, m - 1)];
				const __m256 weights[4] = { Pair(across[0][a], across[0][b]), Pair(across[1][a], across[1][b]),
					Pair(across[2][a], across[2][b]), Pair(across[3][a], across[3][b]) };
				__m256 rows[3];
				for (int j = 0; j < 3; ++j)
				{
					const uint8_t* rowA = pixels + size_t(std::clamp(y0[a] + j, 0, height - 1)) * rowBytes + 4 * size_t(x0[a]);
					const uint8_t* rowB = pixels + size_t(std::clamp(y0[b] + j, 0, height - 1)) * rowBytes + 4 * size_t(x0[b]);
					rows[j] = Row(rowA, rowB, weights);
				}
				__m256 sum = _mm256_add_ps(_mm256_mul_ps(Pair(down[0][a], down[0][b]), rows[0]), _mm256_mul_ps(Pair(down[1][a], down[1][b]), rows[1]));
				sum = _mm256_add_ps(sum, _mm256_mul_ps(Pair(down[2][a], down[2][b]), rows[2]));
				sum = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)), half);
				const __m256i ints = _mm256_cvttps_epi32(sum);
				const __m256i words = _mm256_packs_epi32(ints, ints);
				const __m256i bytes = _mm256_packus_epi16(words, words);
				const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
				const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
				std::memcpy(out + 4 * size_t(start + a), &first, 4);
				std::memcpy(out + 4 * size_t(start + b), &second, 4);
			}
		}
	}
}

KVO_TARGET_END

#endif
