// Lanczos-4 resampling of RGBA8 pixels, computed band by band so that a caller can overlap it with other work on
// rows that are still in cache. The arithmetic is OpenCV's 8-bit INTER_LANCZOS4 path (11-bit fixed-point taps, a
// 32-bit horizontal intermediate, replicated borders), so the output equals cv::resize's byte for byte.
// AVX2 and AVX-512 kernels are chosen at run time when the CPU has them; portable ones give the same bytes elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include "Image/Color.hpp"

namespace kvo::resample
{
	namespace detail { struct RowCache; }
	class Lanczos4Cursor;

	// Kernel sets, each giving the same bytes: the plan takes the best one the CPU has, up to a limit.
	enum class Isa : uint8_t { Portable, AVX2, AVX512 };

	// The taps of one source size → target size pair, computed once and shared by every band and thread.
	class Lanczos4Plan
	{
	public:
		// Sizes 1..8192 on each axis; any ratio, although beyond a halving the 8 taps alias like OpenCV's do.
		// A lower limit than the CPU allows serves to test the other kernels and to measure what the wider ones gain.
		Lanczos4Plan(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH, Isa limit = Isa::AVX512);

		// Writes target rows [y0, y1) into dst (row stride dstW pixels, dst points at row y0). src holds the whole
		// source image (row stride srcW). Bands give exactly the bytes of a whole-image call; disjoint bands may run
		// on several threads at once. Scratch memory is per thread and reused across calls.
		void resampleRows(const Color* src, Color* dst, uint32_t y0, uint32_t y1) const;

		uint32_t srcWidth() const { return m_srcW; }
		uint32_t srcHeight() const { return m_srcH; }
		uint32_t dstWidth() const { return m_dstW; }
		uint32_t dstHeight() const { return m_dstH; }
		Isa isa() const { return m_isa; }

	private:
		friend class Lanczos4Cursor;
		void run(const Color* src, Color* dst, uint32_t y0, uint32_t y1, detail::RowCache& cache) const;
		// Sizes the scratch rows for this plan; the ring's row stride in words.
		size_t prepare(detail::RowCache& cache) const;

		uint32_t m_srcW, m_srcH, m_dstW, m_dstH;
		// Per target column: index of the first of 8 taps in a source row padded by 4 replicated pixels per side.
		std::vector<int32_t> m_xStart;
		// Per target column: the 8 taps laid out for the kernel in use (see Resample.cpp).
		std::vector<int16_t> m_xCoef;
		// Per target row: the unclamped source row of tap 0, and the 8 taps.
		std::vector<int32_t> m_yStart;
		std::vector<int16_t> m_yCoef;
		Isa m_isa;
	};

	// One thread walking down one source image band by band (say, resampling the next rows while another thread
	// compresses the last ones): keeps the horizontal rows between calls, so bands taken in increasing order compute
	// each source row once, where separate resampleRows calls recompute up to 7 per band. Same bytes either way.
	// The plan and the source pixels must outlive the cursor and stay unchanged while it is used.
	class Lanczos4Cursor
	{
	public:
		Lanczos4Cursor(const Lanczos4Plan& plan, const Color* src);
		~Lanczos4Cursor();
		Lanczos4Cursor(const Lanczos4Cursor&) = delete;
		Lanczos4Cursor& operator=(const Lanczos4Cursor&) = delete;

		// As Lanczos4Plan::resampleRows; bands may come in any order, but only increasing order saves work.
		void resampleRows(Color* dst, uint32_t y0, uint32_t y1);

	private:
		const Lanczos4Plan& m_plan;
		const Color* m_src;
		std::unique_ptr<detail::RowCache> m_cache;
	};

	// Whole-image convenience: splits the target rows into `threads` bands (at least 1) run in parallel.
	void Lanczos4(const Color* src, uint32_t sw, uint32_t sh, Color* dst, uint32_t dw, uint32_t dh, unsigned threads = 1);

	// Area reduction by a power of two on both axes (a large face to its export size, 4096 to 1024): each target
	// pixel is the mean of its factor x factor source pixels rounded half to even, which is exactly what cv::resize's
	// INTER_AREA computes for an integer ratio (an integer sum times 1 / area in float, then cvRound) at a fifth of
	// its time. FastAreaFactor gives the factor such a pair of sizes allows, 0 for any other pair: the ratio
	// must be the same power of two on both axes, from 4 to 16 (2 goes through OpenCV's own vector path, which
	// rounds halves up).
	uint32_t FastAreaFactor(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH);
	void AreaReduce(const Color* src, uint32_t srcW, uint32_t srcH, uint32_t factor, Color* dst);
}
