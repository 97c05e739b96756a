// The high-quality BC1 encoder: a cluster fit followed by refinement against the real decoder.
// Purpose: smaller error than the exact encoder (BC.cpp) where the output need not match the editor's bytes; used
// by the exporter when asked for, never by default.
// Method, per block, sixteen blocks at a time:
// 1. Principal axis of the 16 colours (power iteration on the covariance), pixels sorted along it (stable: equal
//    projections keep their order); vectorised across blocks (SortAlongAxis in BC1PartitionSearch.inl).
// 2. Every cut of the sorted pixels into the palette entries 0, 2, 3, 1 (969 cuts) is scored by the error its
//    least-squares endpoints on the axis leave, endpoints outside 0..255 ruled out (BC1PartitionSearch.inl).
// 3. The best cut's least-squares endpoints are rounded to 5:6:5 and refined on the error of the block as graphics
//    hardware and outside readers decode it (5:6:5 expanded with bit replication: 5-bit v decodes to 8 v + v / 4,
//    so 31 is 255; entries 2 and 3 the rounded 2:1 mixes) by moving endpoint channels a level at a time; the
//    single-colour fit of the block mean (the pair whose 2:1 mix comes nearest, per channel) competes with the
//    result (BC1Refine.inl).
// Flat blocks (sixteen equal pixels) take the single-colour fit at once, the best block for them; a group of flat
// blocks skips steps 1 and 2.
// Limits: always four-colour blocks (colour0 > colour1), since the cube is opaque; endpoints that quantise equal are
// split by green's lowest bit as in the exact encoder, then the indices are chosen again. Alpha is ignored.
// Deterministic: integer error, float arithmetic without contraction; the baseline, AVX2 and AVX-512 builds give the
// same bytes, so the output depends neither on the CPU nor on the thread count.
// Threads: the functions are reentrant; EncodeBC1Image spreads tile rows over its worker pool.
#include "Image/BC1/BC1Kernels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include "Base/CpuFeatures.hpp"
#include "Base/InstructionSet.hpp"
#include "Base/LittleEndian.hpp"
#include "Image/BC.hpp"

namespace kvo::bc::detail
{
	// Blocks encoded together: the search runs over them a vector at a time.
	constexpr int kGroupLanes = 16;

	// The per-cut tables the search reads (BC1PartitionSearch.inl), built once.
	struct CutConstants
	{
		const uint8_t* cuts;	// i, j, k of each cut
		const float* weights;	// K; 0 for the four cuts that give every pixel the same entry
		const float* g0;		// endpoint factors
		const float* g1;
	};
}

namespace kvo::bc::detail::hq
{
	namespace
	{
		// A 5-bit (red, blue) or 6-bit (green) endpoint as the decoder expands it, by bit replication.
		constexpr int32_t Expand(const int32_t q, const bool sixBits)
		{
			return sixBits ? (q << 2) | (q >> 4) : (q << 3) | (q >> 2);
		}

		// Per channel and 8-bit value: the 5- or 6-bit endpoints (e0, e1) whose entry 2 decodes nearest to the
		// value; e0 == e1 when the value is exact. The smallest |e0 - e1| wins ties, then the smaller e0.
		struct SingleColourTable
		{
			uint8_t pair[2][256][2];	// [0]: 5 bits; [1]: 6 bits

			SingleColourTable()
			{
				for (int t = 0; t < 2; ++t)
				{
					const int levels = t == 0 ? 32 : 64;
					for (int v = 0; v < 256; ++v)
					{
						int bestError = 1 << 30, bestSpread = 1 << 30;
						for (int e0 = 0; e0 < levels; ++e0)
						{
							for (int e1 = 0; e1 < levels; ++e1)
							{
								const int decoded = (2 * Expand(e0, t == 1) + Expand(e1, t == 1) + 1) / 3;
								const int error = std::abs(decoded - v), spread = std::abs(e0 - e1);
								if (error < bestError || (error == bestError && spread < bestSpread))
								{
									bestError = error;
									bestSpread = spread;
									pair[t][v][0] = static_cast<uint8_t>(e0);
									pair[t][v][1] = static_cast<uint8_t>(e1);
								}
							}
						}
					}
				}
			}
		};

		const SingleColourTable& SingleColours()
		{
			static const SingleColourTable table;
			return table;
		}

		// Sixteen floats: whole numbers below 2^24 stay exact, so sums and squared distances over these are exact.
		using F16 = float __attribute__((vector_size(64)));
		using I16 = int32_t __attribute__((vector_size(64)));

		// A block's colours, one vector per channel.
		struct Pixels
		{
			F16 channel[3];
		};

		uint16_t Pack(const int32_t* q)
		{
			return static_cast<uint16_t>((q[0] << 11) | (q[1] << 5) | q[2]);
		}

		void Unpack(const uint16_t word, int32_t* q)
		{
			q[0] = word >> 11;
			q[1] = (word >> 5) & 0x3F;
			q[2] = word & 0x1F;
		}

		// The single-colour fit of a mean colour (whole numbers in 0..255): per channel the pair of the table.
		void SingleColourWords(const int32_t* mean, uint16_t& s0, uint16_t& s1)
		{
			const SingleColourTable& table = SingleColours();
			int32_t q0[3], q1[3];
			for (int c = 0; c < 3; ++c)
			{
				const auto& pair = table.pair[c == 1 ? 1 : 0][mean[c]];
				q0[c] = pair[0];
				q1[c] = pair[1];
			}
			s0 = Pack(q0);
			s1 = Pack(q1);
		}

		// A finished block: its words in order (c0 > c1), the indices, and its squared error over RGB.
		struct Candidate
		{
			uint16_t c0 = 0, c1 = 0;
			uint32_t indices = 0;
			int32_t error = INT32_MAX;
		};

		// Rounds a colour in 0..255 (floats, clamped here) to the nearest 5:6:5 word as the decoder expands it (the
		// replicated levels lie at v * 255 / 31 and g * 255 / 63, within half a unit).
		uint16_t Quantise(const float* e)
		{
			int32_t q[3];
			for (int c = 0; c < 3; ++c)
			{
				const int32_t top = c == 1 ? 63 : 31;
				q[c] = std::clamp(static_cast<int32_t>(std::clamp(e[c], 0.0f, 255.0f) * static_cast<float>(top) / 255.0f + 0.5f), 0, top);
			}
			return Pack(q);
		}

		// The endpoint words as the decoder reads them: equal words split by green's lowest bit, then ordered
		// (w0 > w1, four colours), and the four-colour palette they decode to (5:6:5 expanded by bit replication,
		// entries 2 and 3 the rounded 2:1 mixes).
		void Palette(uint16_t& w0, uint16_t& w1, int32_t palette[4][3])
		{
			if (w0 == w1)
			{
				w0 |= 0x20;
				w1 &= static_cast<uint16_t>(~0x20);
			}
			if (w0 < w1)
			{
				std::swap(w0, w1);
			}
			int32_t q0[3], q1[3];
			Unpack(w0, q0);
			Unpack(w1, q1);
			for (int c = 0; c < 3; ++c)
			{
				palette[0][c] = Expand(q0[c], c == 1);
				palette[1][c] = Expand(q1[c], c == 1);
				palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
				palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
			}
		}

	}
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace kvo::bc::detail::hq_base
{
	using namespace kvo::bc::detail::hq;
	using FV = float __attribute__((vector_size(32)));
	using IV = int32_t __attribute__((vector_size(32)));
	constexpr int kVectorLanes = 8;

	// Whether any lane of a is greater than b's (SSE2, baseline x86-64).
	static bool AnyGreater(const FV a, const FV b)
	{
		const IV mask = a > b;
		__m128i half[2];
		__builtin_memcpy(half, &mask, sizeof(half));
		return _mm_movemask_epi8(_mm_or_si128(half[0], half[1])) != 0;
	}

	// The lane-wise minimum of sixteen floats (the compiler would compare them one by one when the vector is wider
	// than the instruction set's).
	static F16 Min(const F16 a, const F16 b)
	{
		__m128 x[4], y[4];
		__builtin_memcpy(x, &a, sizeof(x));
		__builtin_memcpy(y, &b, sizeof(y));
		for (int q = 0; q < 4; ++q)
		{
			x[q] = _mm_min_ps(x[q], y[q]);
		}
		F16 result;
		__builtin_memcpy(&result, x, sizeof(result));
		return result;
	}

#include "Image/BC1/BC1PartitionSearch.inl"
#include "Image/BC1/BC1Refine.inl"
}

KVO_TARGET_BEGIN("avx2")
namespace kvo::bc::detail::hq_avx2
{
	using namespace kvo::bc::detail::hq;
	using FV = float __attribute__((vector_size(32)));
	using IV = int32_t __attribute__((vector_size(32)));
	constexpr int kVectorLanes = 8;

	static bool AnyGreater(const FV a, const FV b)
	{
		__m256 x, y;
		__builtin_memcpy(&x, &a, sizeof(x));
		__builtin_memcpy(&y, &b, sizeof(y));
		return _mm256_movemask_ps(_mm256_cmp_ps(x, y, _CMP_GT_OQ)) != 0;
	}

	static F16 Min(const F16 a, const F16 b)
	{
		__m256 x[2], y[2];
		__builtin_memcpy(x, &a, sizeof(x));
		__builtin_memcpy(y, &b, sizeof(y));
		x[0] = _mm256_min_ps(x[0], y[0]);
		x[1] = _mm256_min_ps(x[1], y[1]);
		F16 result;
		__builtin_memcpy(&result, x, sizeof(result));
		return result;
	}

#include "Image/BC1/BC1PartitionSearch.inl"
#include "Image/BC1/BC1Refine.inl"
}
KVO_TARGET_END

// Sixteen lanes. AVX-512 brings fused multiply-adds, which the compiler would use for a * b + c; the search must round
// as the other builds do, so contraction is off here.
KVO_TARGET_BEGIN("avx512f")
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif
namespace kvo::bc::detail::hq_avx512
{
	using namespace kvo::bc::detail::hq;
	using FV = float __attribute__((vector_size(64)));
	using IV = int32_t __attribute__((vector_size(64)));
	constexpr int kVectorLanes = 16;

	static bool AnyGreater(const FV a, const FV b)
	{
		__m512 x, y;
		__builtin_memcpy(&x, &a, sizeof(x));
		__builtin_memcpy(&y, &b, sizeof(y));
		return _mm512_cmp_ps_mask(x, y, _CMP_GT_OQ) != 0;
	}

	static F16 Min(const F16 a, const F16 b)
	{
		__m512 x, y;
		__builtin_memcpy(&x, &a, sizeof(x));
		__builtin_memcpy(&y, &b, sizeof(y));
		x = _mm512_min_ps(x, y);
		F16 result;
		__builtin_memcpy(&result, &x, sizeof(result));
		return result;
	}

#include "Image/BC1/BC1PartitionSearch.inl"
#include "Image/BC1/BC1Refine.inl"
}
KVO_TARGET_END
#define KVO_BC1HQ_HAS_AVX2 1
#else
namespace kvo::bc::detail::hq_base
{
	using namespace kvo::bc::detail::hq;
	using FV = float __attribute__((vector_size(32)));
	using IV = int32_t __attribute__((vector_size(32)));
	constexpr int kVectorLanes = 8;

	static bool AnyGreater(const FV a, const FV b)
	{
		const IV mask = a > b;
		uint64_t words[4];
		__builtin_memcpy(words, &mask, sizeof(words));
		return (words[0] | words[1] | words[2] | words[3]) != 0;
	}

	static F16 Min(const F16 a, const F16 b)
	{
		return b < a ? b : a;
	}

#include "Image/BC1/BC1PartitionSearch.inl"
#include "Image/BC1/BC1Refine.inl"
}
#endif

namespace kvo::bc
{
	namespace
	{
		using namespace detail::hq;

		constexpr int kLanes = detail::kGroupLanes;
		constexpr int kCutCount = 969;	// i <= j <= k in 0..16

		struct CutTable
		{
			uint8_t cuts[kCutCount * 3];
			float weights[kCutCount];
			// Endpoint factors of each cut: e0 = mean + g0 * S, e1 = mean - g1 * S with S = s_i + s_j + s_k.
			float g0[kCutCount];
			float g1[kCutCount];

			CutTable()
			{
				// Fewer pixels on the mixed entries 2 and 3 first (k - i), then i, then j: on equal scores the
				// earlier cut wins.
				int p = 0;
				for (int mixed = 0; mixed <= 16; ++mixed)
				{
					for (int i = 0; i + mixed <= 16; ++i)
					{
						const int k = i + mixed;
						for (int j = i; j <= k; ++j, ++p)
						{
							cuts[3 * p] = static_cast<uint8_t>(i);
							cuts[3 * p + 1] = static_cast<uint8_t>(j);
							cuts[3 * p + 2] = static_cast<uint8_t>(k);
							// Entry 0 for [0, i), entry 2 for [i, j), entry 3 for [j, k), entry 1 for [k, 16).
							const double n0 = i, n2 = j - i, n3 = k - j, n1 = 16 - k;
							const double a2 = n0 + n2 * 4.0 / 9.0 + n3 / 9.0;
							const double b2 = n1 + n2 / 9.0 + n3 * 4.0 / 9.0;
							const double ab2 = (n2 + n3) * 2.0 / 9.0;
							const double det = a2 * b2 - ab2 * ab2;
							const bool flat = det < 1e-9;
							weights[p] = flat ? 0.0f : static_cast<float>(16.0 / (9.0 * det));
							g0[p] = flat ? 0.0f : static_cast<float>((b2 + ab2) / (3.0 * det));
							g1[p] = flat ? 0.0f : static_cast<float>((a2 + ab2) / (3.0 * det));
						}
					}
				}
			}
		};

		const CutTable& Cuts()
		{
			static const CutTable table;
			return table;
		}

		using PrepareFunction = void (*)(const float*, float*, float*);
		using SearchFunction = void (*)(const float*, const float*, const detail::CutConstants&, int32_t*);
		using RefineFunction = Candidate (*)(const Pixels&, const float*, const float*, const int32_t*, bool);

		// The search and the refinement for one instruction set.
		struct Kernels
		{
			PrepareFunction prepare;
			SearchFunction search;
			RefineFunction refine;
		};

		constexpr Kernels kBaseline{ detail::hq_base::SortGroup, detail::hq_base::SearchGroup, detail::hq_base::Refine };

		// The widest the CPU runs.
		const Kernels& Widest()
		{
#ifdef KVO_BC1HQ_HAS_AVX2
			static const Kernels kernels = cpu::HasAVX512()
				? Kernels{ detail::hq_avx512::SortGroup, detail::hq_avx512::SearchGroup, detail::hq_avx512::Refine }
				: cpu::HasAVX2() ? Kernels{ detail::hq_avx2::SortGroup, detail::hq_avx2::SearchGroup, detail::hq_avx2::Refine }
								 : kBaseline;
			return kernels;
#else
			return kBaseline;
#endif
		}

		// Encodes count (1..8) tiles; tile t's top-left pixel is tiles[t], its block goes to out[t].
		void EncodeGroup(const Color* const* tiles, const size_t rowPitch, const int count, uint8_t* const* out,
			const Kernels& kernels)
		{
			Pixels px[kLanes];
			alignas(64) float pixels[16][3][kLanes];
			alignas(64) float mean[3][kLanes];
			alignas(64) float prefix[17][4][kLanes];
			for (int t = 0; t < kLanes; ++t)
			{
				const Color* tile = tiles[std::min(t, count - 1)];
				for (int k = 0; k < 16; ++k)
				{
					const Color& c = tile[(k / 4) * rowPitch + (k % 4)];
					const float rgb[3] = { static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b) };
					for (int channel = 0; channel < 3; ++channel)
					{
						pixels[k][channel][t] = rgb[channel];
						px[t].channel[channel][k] = rgb[channel];
					}
				}
			}
			// Flat blocks need neither the search nor the moves; a group of them skips the search.
			bool flat[kLanes];
			bool allFlat = true;
			for (int t = 0; t < count; ++t)
			{
				flat[t] = true;
				for (int k = 1; k < 16; ++k)
				{
					for (int c = 0; c < 3; ++c)
					{
						flat[t] = flat[t] && px[t].channel[c][k] == px[t].channel[c][0];
					}
				}
				allFlat = allFlat && flat[t];
			}
			int32_t bestCut[kLanes] = {};
			const CutTable& table = Cuts();
			if (!allFlat)
			{
				kernels.prepare(&pixels[0][0][0], &prefix[0][0][0], &mean[0][0]);
				const detail::CutConstants constants{ table.cuts, table.weights, table.g0, table.g1 };
				kernels.search(&prefix[0][0][0], &mean[0][0], constants, bestCut);
			}

			for (int t = 0; t < count; ++t)
			{
				float e0[3] = {}, e1[3] = {};
				int32_t meanByte[3];
				for (int c = 0; c < 3; ++c)
				{
					meanByte[c] = static_cast<int32_t>(pixels[0][c][t]);
				}
				if (!flat[t])
				{
					const int p = bestCut[t];
					const int i = table.cuts[3 * p], j = table.cuts[3 * p + 1], k = table.cuts[3 * p + 2];
					for (int c = 0; c < 3; ++c)
					{
						const float x = prefix[i][c][t] + prefix[j][c][t] + prefix[k][c][t];
						e0[c] = mean[c][t] + x * table.g0[p];
						e1[c] = mean[c][t] - x * table.g1[p];
						meanByte[c] = std::clamp(static_cast<int32_t>(mean[c][t] + 0.5f), 0, 255);
					}
				}
				const Candidate best = kernels.refine(px[t], e0, e1, meanByte, flat[t]);
				PutU16LE(out[t], best.c0);
				PutU16LE(out[t] + 2, best.c1);
				PutU32LE(out[t] + 4, best.indices);
			}
		}
	}

	void EncodeBC1BlockHighQuality(const Color* topLeft, const size_t rowPitch, uint8_t out[8])
	{
		EncodeGroup(&topLeft, rowPitch, 1, &out, Widest());
	}

	namespace
	{
		void EncodeRows(const Color* pixels, const uint32_t width, const uint32_t tileRow0, const uint32_t tileRow1,
			uint8_t* out, const size_t blockStride, const Kernels& kernels)
		{
			const uint32_t tilesPerRow = width / 4;
			for (uint32_t ty = tileRow0; ty < tileRow1; ++ty)
			{
				for (uint32_t tx = 0; tx < tilesPerRow; tx += kLanes)
				{
					const int count = static_cast<int>(std::min<uint32_t>(kLanes, tilesPerRow - tx));
					const Color* tiles[kLanes];
					uint8_t* blocks[kLanes];
					for (int t = 0; t < count; ++t)
					{
						tiles[t] = pixels + static_cast<size_t>(ty) * 4 * width + 4 * (tx + t);
						blocks[t] = out + (static_cast<size_t>(ty) * tilesPerRow + tx + t) * blockStride;
					}
					EncodeGroup(tiles, width, count, blocks, kernels);
				}
			}
		}
	}

	namespace detail
	{
		void EncodeBC1RowsHighQuality(const Color* pixels, const uint32_t width, const uint32_t tileRow0,
			const uint32_t tileRow1, uint8_t* out, const size_t blockStride)
		{
			EncodeRows(pixels, width, tileRow0, tileRow1, out, blockStride, Widest());
		}

		void EncodeBC1RowsHighQualityBaseline(const Color* pixels, const uint32_t width, const uint32_t tileRow0,
			const uint32_t tileRow1, uint8_t* out, const size_t blockStride)
		{
			EncodeRows(pixels, width, tileRow0, tileRow1, out, blockStride, kBaseline);
		}

		void EncodeBC1RowsHighQualityAVX2(const Color* pixels, const uint32_t width, const uint32_t tileRow0,
			const uint32_t tileRow1, uint8_t* out, const size_t blockStride)
		{
#ifdef KVO_BC1HQ_HAS_AVX2
			static const Kernels avx2{ detail::hq_avx2::SortGroup, detail::hq_avx2::SearchGroup, detail::hq_avx2::Refine };
			EncodeRows(pixels, width, tileRow0, tileRow1, out, blockStride, cpu::HasAVX2() ? avx2 : kBaseline);
#else
			EncodeRows(pixels, width, tileRow0, tileRow1, out, blockStride, kBaseline);
#endif
		}
	}
}
