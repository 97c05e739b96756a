// BC1 encoder for AVX2: eight blocks per 256-bit vector. Compiled for AVX2 inside a target region
// (Base/InstructionSet.hpp), so the rest of the program stays baseline x86-64; called only when the CPU reports AVX2.
#include "Image/BC1/BC1Kernels.hpp"

#include <cstring>
#include "Base/InstructionSet.hpp"
#include "Image/BC.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Code from here to KVO_TARGET_END may use AVX2 instructions. The shared headers are included
// above it, so their inline functions stay outside the region.
KVO_TARGET_BEGIN("avx2")

namespace
{
	using kvo::Color;

	// Template argument for EncodeBC1Rows, with static functions only and no state. The unnamed
	// namespace also takes in the kernel's .inl, so this AVX2 copy stays local and the linker
	// cannot merge it with a baseline one.
	struct AVX2
	{
		using I = __m256i;
		static constexpr uint32_t kLanes = 8;

		static I Set1(const int32_t v) { return _mm256_set1_epi32(v); }
		static I Zero() { return _mm256_setzero_si256(); }
		static I Add(const I a, const I b) { return _mm256_add_epi32(a, b); }
		static I Sub(const I a, const I b) { return _mm256_sub_epi32(a, b); }
		static I And(const I a, const I b) { return _mm256_and_si256(a, b); }
		static I Or(const I a, const I b) { return _mm256_or_si256(a, b); }
		static I Xor(const I a, const I b) { return _mm256_xor_si256(a, b); }
		// ~a & b
		static I AndNot(const I a, const I b) { return _mm256_andnot_si256(a, b); }
		static I MinU8(const I a, const I b) { return _mm256_min_epu8(a, b); }
		static I MaxU8(const I a, const I b) { return _mm256_max_epu8(a, b); }
		static I Min32(const I a, const I b) { return _mm256_min_epi32(a, b); }
		// Multiplies signed 16-bit pairs and adds both products per 32-bit lane: a lane holding
		// 200 squares to 40000, as its upper half adds 0.
		static I Madd16(const I a, const I b) { return _mm256_madd_epi16(a, b); }
		static I MulLo32(const I a, const I b) { return _mm256_mullo_epi32(a, b); }
		// A control byte with its top bit set gives 0; otherwise its low four bits pick a byte
		// from the same 128-bit half.
		static I Shuffle8(const I a, const I control) { return _mm256_shuffle_epi8(a, control); }
		static I CmpGt(const I a, const I b) { return _mm256_cmpgt_epi32(a, b); }
		static I CmpEq(const I a, const I b) { return _mm256_cmpeq_epi32(a, b); }
		// mask ? b : a, per 32-bit lane (masks are all-ones or zero).
		static I Blend(const I a, const I b, const I mask) { return _mm256_blendv_epi8(a, b, mask); }
		template <int N> static I Srli(const I a) { return _mm256_srli_epi32(a, N); }
		template <int N> static I Slli(const I a) { return _mm256_slli_epi32(a, N); }
		// Byte shuffles stay inside each 128-bit half, so the base repeats per half.
		static I LaneByteBase()
		{
			// Adding 0x02020202 turns the second lane into 0x06060606, a Shuffle8 control that
			// repeats byte 2 of that lane's own pixel.
			return _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404, 0x08080808, 0x0C0C0C0C);
		}

		// px[k] = pixel k of each of the eight tiles. Lanes hold the tiles in the order 0 2 4 6 1 3 5 7, which the
		// 128-bit halves of the unpack instructions give for free; StoreBlocks undoes it.
		static void LoadTiles(const Color* topLeft, const size_t rowPitch, I px[16])
		{
			for (int row = 0; row < 4; ++row)
			{
				const Color* p = topLeft + row * rowPitch;
				// The four loads read 32 pixels per row unchecked, so eight whole tiles must
				// remain from topLeft.
				const I l0 = _mm256_loadu_si256(reinterpret_cast<const I*>(p));
				const I l1 = _mm256_loadu_si256(reinterpret_cast<const I*>(p + 8));
				const I l2 = _mm256_loadu_si256(reinterpret_cast<const I*>(p + 16));
				const I l3 = _mm256_loadu_si256(reinterpret_cast<const I*>(p + 24));
				// In row 0, t0 becomes pixels 0 8 1 9 | 4 12 5 13 and t2 becomes 16 24 17 25 | 20
				// 28 21 29. Joining their low 64-bit parts gives 0 8 16 24 | 4 12 20 28, the first
				// pixel of each tile.
				const I t0 = _mm256_unpacklo_epi32(l0, l1);
				const I t1 = _mm256_unpackhi_epi32(l0, l1);
				const I t2 = _mm256_unpacklo_epi32(l2, l3);
				const I t3 = _mm256_unpackhi_epi32(l2, l3);
				px[4 * row + 0] = _mm256_unpacklo_epi64(t0, t2);
				px[4 * row + 1] = _mm256_unpackhi_epi64(t0, t2);
				px[4 * row + 2] = _mm256_unpacklo_epi64(t1, t3);
				px[4 * row + 3] = _mm256_unpackhi_epi64(t1, t3);
			}
		}

		static void StoreBlocks(uint8_t* out, const size_t blockStride, const I colours, const I indices)
		{
			// 64-bit blocks 0 2 1 3 and 4 6 5 7, put in order by the cross-half permute.
			const I lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi32(colours, indices), _MM_SHUFFLE(3, 1, 2, 0));
			const I hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi32(colours, indices), _MM_SHUFFLE(3, 1, 2, 0));
			// Blocks that touch can be written as two whole vectors; a wider stride needs one copy
			// per block.
			if (blockStride == 8)
			{
				_mm256_storeu_si256(reinterpret_cast<I*>(out), lo);
				_mm256_storeu_si256(reinterpret_cast<I*>(out + 32), hi);
				return;
			}
			alignas(32) uint64_t blocks[8];
			_mm256_store_si256(reinterpret_cast<I*>(blocks), lo);
			_mm256_store_si256(reinterpret_cast<I*>(blocks + 4), hi);
			for (int i = 0; i < 8; ++i)
			{
				// Exactly 8 bytes are written, so alpha data lying between colour blocks survives.
				std::memcpy(out + i * blockStride, &blocks[i], 8);
			}
		}

		// Four lanes in doubles: floor((sy * sxx - sx * sxy + n * end) / d) clamped to 0..255 for both ends.
		static void FitHalf(const __m128i sy, const __m128i sxx, const __m128i sx, const __m128i sxy, const __m128i n,
			const __m128i d, const __m128i hi, const __m128i lo, __m128i& e0, __m128i& e1)
		{
			// sy * sxx can reach 4080 * 1040400, beyond a signed 32-bit lane, while doubles hold
			// these integers exactly.
			const __m256d b = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sy), _mm256_cvtepi32_pd(sxx)),
				_mm256_mul_pd(_mm256_cvtepi32_pd(sx), _mm256_cvtepi32_pd(sxy)));
			const __m256d nd = _mm256_cvtepi32_pd(n);
			const __m256d dd = _mm256_cvtepi32_pd(d);
			const __m256d zero = _mm256_setzero_pd();
			const __m256d top = _mm256_set1_pd(255.0);
			// The reference truncates instead of flooring. The two differ only for negative
			// quotients, which both clamp to 0.
			const __m256d q0 =
				_mm256_floor_pd(_mm256_div_pd(_mm256_add_pd(b, _mm256_mul_pd(nd, _mm256_cvtepi32_pd(hi))), dd));
			const __m256d q1 =
				_mm256_floor_pd(_mm256_div_pd(_mm256_add_pd(b, _mm256_mul_pd(nd, _mm256_cvtepi32_pd(lo))), dd));
			// Operand order matters: where 0 / 0 gives NaN, max returns its second operand, zero.
			// Swapped, the NaN would reach min and come out as 255.
			e0 = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(q0, zero), top));
			e1 = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(q1, zero), top));
		}

		static void FitEndpoints(const I sy, const I sxx, const I sx, const I sxy, const I n, const I d, const I hi,
			const I lo, I& e0, I& e1)
		{
			// A vector holds only four doubles, so each half is fitted separately and rejoined in
			// the same lane order.
			__m128i e0Low, e1Low, e0High, e1High;
			FitHalf(_mm256_castsi256_si128(sy), _mm256_castsi256_si128(sxx), _mm256_castsi256_si128(sx),
				_mm256_castsi256_si128(sxy), _mm256_castsi256_si128(n), _mm256_castsi256_si128(d),
				_mm256_castsi256_si128(hi), _mm256_castsi256_si128(lo), e0Low, e1Low);
			FitHalf(_mm256_extracti128_si256(sy, 1), _mm256_extracti128_si256(sxx, 1), _mm256_extracti128_si256(sx, 1),
				_mm256_extracti128_si256(sxy, 1), _mm256_extracti128_si256(n, 1), _mm256_extracti128_si256(d, 1),
				_mm256_extracti128_si256(hi, 1), _mm256_extracti128_si256(lo, 1), e0High, e1High);
			e0 = _mm256_inserti128_si256(_mm256_castsi128_si256(e0Low), e0High, 1);
			e1 = _mm256_inserti128_si256(_mm256_castsi128_si256(e1Low), e1High, 1);
		}
	};

#include "Image/BC1/BC1Kernel.inl"
}

namespace kvo::bc::detail
{
	// pixels and out are the start of the whole image, not of the chunk; tileRow1 is exclusive.
	void EncodeBC1RowsAVX2(const Color* pixels, const uint32_t width, const uint32_t tileRow0,
		const uint32_t tileRow1, uint8_t* out, const size_t blockStride)
	{
		EncodeBC1Rows<AVX2>(pixels, width, tileRow0, tileRow1, out, blockStride);
	}
}

KVO_TARGET_END

#else

namespace kvo::bc::detail
{
	// Lets RowsFor link on other processors; it leaves out unwritten.
	void EncodeBC1RowsAVX2(const Color*, uint32_t, uint32_t, uint32_t, uint8_t*, size_t) {}
}

#endif
