// BC1 encoder for SSE4.1: four blocks per 128-bit vector. Compiled for SSE4.1 inside a target region
// (Base/InstructionSet.hpp), so the rest of the program stays baseline x86-64; called only when the CPU reports
// SSE4.1.
#include "Image/BC1/BC1Kernels.hpp"

#include <cstring>
#include "Base/InstructionSet.hpp"
#include "Image/BC.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

KVO_TARGET_BEGIN("sse4.1")

namespace
{
	using kvo::Color;

	// Stateless set of vector operations handed to EncodeBC1Rows as its template argument; one
	// 32-bit lane belongs to one tile.
	struct SSE41
	{
		using I = __m128i;
		static constexpr uint32_t kLanes = 4;

		static I Set1(const int32_t v) { return _mm_set1_epi32(v); }
		static I Zero() { return _mm_setzero_si128(); }
		static I Add(const I a, const I b) { return _mm_add_epi32(a, b); }
		static I Sub(const I a, const I b) { return _mm_sub_epi32(a, b); }
		static I And(const I a, const I b) { return _mm_and_si128(a, b); }
		static I Or(const I a, const I b) { return _mm_or_si128(a, b); }
		static I Xor(const I a, const I b) { return _mm_xor_si128(a, b); }
		// ~a & b
		static I AndNot(const I a, const I b) { return _mm_andnot_si128(a, b); }
		static I MinU8(const I a, const I b) { return _mm_min_epu8(a, b); }
		static I MaxU8(const I a, const I b) { return _mm_max_epu8(a, b); }
		static I Min32(const I a, const I b) { return _mm_min_epi32(a, b); }
		// Multiplies signed 16-bit halves and adds each neighbouring pair into its 32-bit lane:
		// halves (2, 3) and (4, 5) give 2 * 4 + 3 * 5 = 23.
		static I Madd16(const I a, const I b) { return _mm_madd_epi16(a, b); }
		static I MulLo32(const I a, const I b) { return _mm_mullo_epi32(a, b); }
		static I Shuffle8(const I a, const I control) { return _mm_shuffle_epi8(a, control); }
		static I CmpGt(const I a, const I b) { return _mm_cmpgt_epi32(a, b); }
		static I CmpEq(const I a, const I b) { return _mm_cmpeq_epi32(a, b); }
		// mask ? b : a, per 32-bit lane (masks are all-ones or zero).
		static I Blend(const I a, const I b, const I mask) { return _mm_blendv_epi8(a, b, mask); }
		template <int N> static I Srli(const I a) { return _mm_srli_epi32(a, N); }
		template <int N> static I Slli(const I a) { return _mm_slli_epi32(a, N); }
		// Each lane's first byte offset, repeated in its four bytes. Shuffle8 counts bytes across
		// the whole vector, so in-lane indices need this added: in lane 2, 0x03020100 becomes
		// 0x0B0A0908.
		static I LaneByteBase() { return _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C); }

		// px[k] = pixel k of each of the four tiles, tile i in lane i.
		static void LoadTiles(const Color* topLeft, const size_t rowPitch, I px[16])
		{
			for (int row = 0; row < 4; ++row)
			{
				// rowPitch counts pixels, not bytes. Four loads of four pixels take the row across
				// all four tiles, so 16 pixels must be readable from here.
				const Color* p = topLeft + row * rowPitch;
				const I l0 = _mm_loadu_si128(reinterpret_cast<const I*>(p));
				const I l1 = _mm_loadu_si128(reinterpret_cast<const I*>(p + 4));
				const I l2 = _mm_loadu_si128(reinterpret_cast<const I*>(p + 8));
				const I l3 = _mm_loadu_si128(reinterpret_cast<const I*>(p + 12));
				// A 4 x 4 transpose: with tiles a, b, c, d, t0 is a0 b0 a1 b1 and t2 is c0 d0 c1
				// d1, so their low halves join to a0 b0 c0 d0, pixel 0 of every tile.
				const I t0 = _mm_unpacklo_epi32(l0, l1);
				const I t1 = _mm_unpackhi_epi32(l0, l1);
				const I t2 = _mm_unpacklo_epi32(l2, l3);
				const I t3 = _mm_unpackhi_epi32(l2, l3);
				px[4 * row + 0] = _mm_unpacklo_epi64(t0, t2);
				px[4 * row + 1] = _mm_unpackhi_epi64(t0, t2);
				px[4 * row + 2] = _mm_unpacklo_epi64(t1, t3);
				px[4 * row + 3] = _mm_unpackhi_epi64(t1, t3);
			}
		}

		static void StoreBlocks(uint8_t* out, const size_t blockStride, const I colours, const I indices)
		{
			// Pairs each tile's colour word with its index word, so lo holds blocks 0 and 1 whole
			// and hi holds blocks 2 and 3.
			const I lo = _mm_unpacklo_epi32(colours, indices);
			const I hi = _mm_unpackhi_epi32(colours, indices);
			if (blockStride == 8)
			{
				_mm_storeu_si128(reinterpret_cast<I*>(out), lo);
				_mm_storeu_si128(reinterpret_cast<I*>(out + 16), hi);
				return;
			}
			// With any other stride each block is stored as exactly 8 bytes, leaving the bytes
			// between blocks untouched.
			_mm_storel_epi64(reinterpret_cast<I*>(out), lo);
			_mm_storel_epi64(reinterpret_cast<I*>(out + blockStride), _mm_unpackhi_epi64(lo, lo));
			_mm_storel_epi64(reinterpret_cast<I*>(out + 2 * blockStride), hi);
			_mm_storel_epi64(reinterpret_cast<I*>(out + 3 * blockStride), _mm_unpackhi_epi64(hi, hi));
		}

		// Two lanes in doubles: floor((sy * sxx - sx * sxy + n * end) / d) clamped to 0..255 for both ends.
		static void FitHalf(const I sy, const I sxx, const I sx, const I sxy, const I n, const I d, const I hi,
			const I lo, I& e0, I& e1)
		{
			// Doubles keep whole numbers exact up to 2^53, where these products and their sums
			// could overflow 32 bits.
			const __m128d b = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(sy), _mm_cvtepi32_pd(sxx)),
				_mm_mul_pd(_mm_cvtepi32_pd(sx), _mm_cvtepi32_pd(sxy)));
			const __m128d nd = _mm_cvtepi32_pd(n);
			const __m128d dd = _mm_cvtepi32_pd(d);
			const __m128d zero = _mm_setzero_pd();
			const __m128d top = _mm_set1_pd(255.0);
			// With b = 100, n = 16, hi = 20 and d = 64 this is floor(420 / 64) = 6.
			const __m128d q0 = _mm_floor_pd(_mm_div_pd(_mm_add_pd(b, _mm_mul_pd(nd, _mm_cvtepi32_pd(hi))), dd));
			const __m128d q1 = _mm_floor_pd(_mm_div_pd(_mm_add_pd(b, _mm_mul_pd(nd, _mm_cvtepi32_pd(lo))), dd));
			// The clamp comes before the conversion, so an infinite quotient also ends in 0..255.
			// The operand order matters: max returns its second operand for a NaN, so 0 / 0 gives
			// 0.
			e0 = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(q0, zero), top));
			e1 = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(q1, zero), top));
		}

		static void FitEndpoints(const I sy, const I sxx, const I sx, const I sxy, const I n, const I d, const I hi,
			const I lo, I& e0, I& e1)
		{
			I e0Low, e1Low, e0High, e1High;
			FitHalf(sy, sxx, sx, sxy, n, d, hi, lo, e0Low, e1Low);
			// FitHalf converts only the two low lanes, so shifting by 8 bytes brings lanes 2 and 3
			// down for the second call.
			FitHalf(_mm_srli_si128(sy, 8), _mm_srli_si128(sxx, 8), _mm_srli_si128(sx, 8), _mm_srli_si128(sxy, 8),
				_mm_srli_si128(n, 8), _mm_srli_si128(d, 8), _mm_srli_si128(hi, 8), _mm_srli_si128(lo, 8), e0High,
				e1High);
			// Each half's results sit in its low 64 bits; joining those restores the tile order.
			e0 = _mm_unpacklo_epi64(e0Low, e0High);
			e1 = _mm_unpacklo_epi64(e1Low, e1High);
		}
	};

#include "Image/BC1/BC1Kernel.inl"
}

namespace kvo::bc::detail
{
	void EncodeBC1RowsSSE41(const Color* pixels, const uint32_t width, const uint32_t tileRow0,
		const uint32_t tileRow1, uint8_t* out, const size_t blockStride)
	{
		EncodeBC1Rows<SSE41>(pixels, width, tileRow0, tileRow1, out, blockStride);
	}
}

KVO_TARGET_END

#else

namespace kvo::bc::detail
{
	// RowsFor names this function on every platform, so a definition must exist here too; it
	// writes no blocks.
	void EncodeBC1RowsSSE41(const Color*, uint32_t, uint32_t, uint32_t, uint8_t*, size_t) {}
}

#endif
