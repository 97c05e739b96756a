// A pixel's four channels as four float lanes of one vector (GCC/clang vector extension), for filters that weigh
// whole pixels: on x86-64 the conversions are SSE2 unpacks and packs, elsewhere per-channel casts.
// Limits: TruncatedColor expects every lane within 0..255 (it truncates towards zero, as a cast of each channel).
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <cstring>
#include "Image/Color.hpp"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvo
{
	using Float4 = float __attribute__((vector_size(16)));

	inline Float4 ColorLanes(const Color* p)
	{
#if defined(__SSE2__)
		int32_t bits;
		std::memcpy(&bits, p, sizeof(bits));
		const __m128i zero = _mm_setzero_si128();
		const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero);
		return Float4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
#else
		return Float4{ float(p->r), float(p->g), float(p->b), float(p->a) };
#endif
	}

	inline void StoreTruncated(Color* p, const Float4 lanes)
	{
#if defined(__SSE2__)
		const __m128i ints = _mm_cvttps_epi32(__m128(lanes));
		const __m128i words = _mm_packs_epi32(ints, ints);
		const int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
		std::memcpy(p, &bits, sizeof(bits));
#else
		*p = Color(uint8_t(lanes[0]), uint8_t(lanes[1]), uint8_t(lanes[2]), uint8_t(lanes[3]));
#endif
	}
}
