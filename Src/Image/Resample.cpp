// Lanczos-4 plan (tap positions and fixed-point taps), the band driver with its ring of horizontal rows, the
// portable kernels and the run-time choice of kernels. Taps are made exactly as OpenCV makes them for 8-bit
// images: a normalised windowed sinc in float, scaled by 2^11 and rounded to 16 bits, so the sums and the final
// rounding match cv::resize's bit for bit (the rounded taps need not add up to exactly 2^11, and OpenCV does not fix
// that up either).
#include "Resample.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <thread>
#include "Base/CpuFeatures.hpp"
#include "Image/Resample/ResampleKernels.hpp"

namespace kvo::resample
{
	namespace
	{
		constexpr int kTaps = 8;
		constexpr int kPad = 4;                // replicated pixels on each side of a padded source row
		constexpr float kCoefScale = 2048.0f;  // 2^11, OpenCV's INTER_RESIZE_COEF_SCALE

		Isa BestIsa()
		{
			static const Isa s_best = cpu::HasAVX512() ? Isa::AVX512 : cpu::HasAVX2() ? Isa::AVX2 : Isa::Portable;
			return s_best;
		}

		// OpenCV's interpolateLanczos4: sin((x+3-i)·π/4) from one sine and cosine by the angle-sum rule, float sums.
		void LanczosTaps(float x, float taps[kTaps])
		{
			static const double s45 = 0.70710678118654752440084436210485;
			static const double cs[kTaps][2] = {
				{1, 0}, {-s45, -s45}, {0, 1}, {s45, -s45}, {-1, 0}, {s45, s45}, {0, -1}, {-s45, s45}};
			if (x < 1.1920928955078125e-7f)  // FLT_EPSILON: on a source sample, the sinc is a unit impulse
			{
				std::fill(taps, taps + kTaps, 0.0f);
				taps[3] = 1.0f;
				return;
			}
			constexpr double kPi = 3.1415926535897932384626433832795;
			float sum = 0;
			const double y0 = -(x + 3) * kPi * 0.25, s0 = std::sin(y0), c0 = std::cos(y0);
			for (int i = 0; i < kTaps; ++i)
			{
				const double y = -(x + 3 - i) * kPi * 0.25;
				taps[i] = static_cast<float>((cs[i][0] * s0 + cs[i][1] * c0) / (y * y));
				sum += taps[i];
			}
			sum = 1.f / sum;
			for (int i = 0; i < kTaps; ++i)
				taps[i] *= sum;
		}

		// Position and fixed-point taps of target sample d: centre-to-centre mapping in double, then float, as cv::resize.
		int32_t MakeTaps(uint32_t d, double scale, int16_t fixed[kTaps])
		{
			float f = static_cast<float>((d + 0.5) * scale - 0.5);
			const int32_t s = static_cast<int32_t>(std::floor(f));
			f -= static_cast<float>(s);
			float taps[kTaps];
			LanczosTaps(f, taps);
			for (int k = 0; k < kTaps; ++k)
			{
				const long r = std::lrint(taps[k] * kCoefScale);
				fixed[k] = static_cast<int16_t>(std::clamp<long>(r, INT16_MIN, INT16_MAX));
			}
			return s - 3;  // first tap
		}

	}

	namespace detail
	{
		struct RowCache
		{
			std::vector<int32_t> ring;    // kTaps horizontal rows; source row r lives in slot r % kTaps
			std::vector<uint8_t> padded;  // one source row with kPad replicated pixels on each side
			int32_t held[kTaps];          // source row in each slot, -1 for none

			void forget() { std::fill(held, held + kTaps, -1); }
		};
	}

	Lanczos4Plan::Lanczos4Plan(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH, Isa limit)
		: m_srcW(srcW), m_srcH(srcH), m_dstW(dstW), m_dstH(dstH), m_isa(std::min(limit, BestIsa()))
	{
		// cv::resize divides the target size by the source size and inverts that; the inverse can differ from
		// src/dst in the last bit, which moves taps.
		const double scaleX = 1.0 / (static_cast<double>(dstW) / srcW);
		const double scaleY = 1.0 / (static_cast<double>(dstH) / srcH);

		const bool wide = m_isa != Isa::Portable;  // the AVX-512 set keeps the AVX2 horizontal pass
		const uint32_t perColumn = wide ? detail::kAvx2TapsPerColumn : kTaps;
		m_xStart.resize(dstW);
		m_xCoef.resize(size_t(dstW) * perColumn);
		for (uint32_t x = 0; x < dstW; ++x)
		{
			int16_t t[kTaps];
			// The first tap is at least -4 and the last at most srcW + 3, so the padded row always holds all 8.
			m_xStart[x] = MakeTaps(x, scaleX, t) + kPad;
			int16_t* c = &m_xCoef[size_t(x) * perColumn];
			if (!wide)
				std::copy(t, t + kTaps, c);
			else
				for (int half = 0; half < 2; ++half)       // low then high 16-bit unpack of the pixels
					for (int lane = 0; lane < 2; ++lane)   // pixels 0..3, then 4..7
						for (int i = 0; i < 4; ++i)
						{
							*c++ = t[lane * 4 + half * 2];
							*c++ = t[lane * 4 + half * 2 + 1];
						}
		}
		m_yStart.resize(dstH);
		m_yCoef.resize(size_t(dstH) * kTaps);
		for (uint32_t y = 0; y < dstH; ++y)
			m_yStart[y] = MakeTaps(y, scaleY, &m_yCoef[size_t(y) * kTaps]);
	}

	void Lanczos4Plan::resampleRows(const Color* src, Color* dst, uint32_t y0, uint32_t y1) const
	{
		// Memory is kept per thread between calls, rows are not: the caller may change the source in between.
		thread_local detail::RowCache s_cache;
		s_cache.forget();
		run(src, dst, y0, y1, s_cache);
	}

	Lanczos4Cursor::Lanczos4Cursor(const Lanczos4Plan& plan, const Color* src)
		: m_plan(plan), m_src(src), m_cache(std::make_unique<detail::RowCache>())
	{
		// The scratch rows are made here, on the cursor's thread, before any work: running out of memory shows at
		// once, whether or not the thread gets rows to do.
		m_cache->forget();
		m_plan.prepare(*m_cache);
	}

	Lanczos4Cursor::~Lanczos4Cursor() = default;

	void Lanczos4Cursor::resampleRows(Color* dst, uint32_t y0, uint32_t y1)
	{
		m_plan.run(m_src, dst, y0, y1, *m_cache);
	}

	size_t Lanczos4Plan::prepare(detail::RowCache& cache) const
	{
		// Row stride rounded to 64 bytes so every horizontal row starts on a cache line.
		const size_t ringStride = (size_t(m_dstW) * 4 + 15) & ~size_t(15);
		if (cache.ring.size() < ringStride * kTaps + 16)
		{
			cache.ring.resize(ringStride * kTaps + 16);
			cache.forget();
		}
		if (cache.padded.size() < (size_t(m_srcW) + 2 * kPad) * 4)
			cache.padded.resize((size_t(m_srcW) + 2 * kPad) * 4);
		return ringStride;
	}

	void Lanczos4Plan::run(const Color* src, Color* dst, uint32_t y0, uint32_t y1, detail::RowCache& cache) const
	{
		y1 = std::min(y1, m_dstH);
		if (y0 >= y1)
			return;
		const detail::HorizontalFn horizontal = m_isa == Isa::Portable ? detail::HorizontalScalar : detail::HorizontalAVX2;
		const detail::VerticalFn vertical = m_isa == Isa::AVX512 ? detail::VerticalAVX512
			: m_isa == Isa::AVX2 ? detail::VerticalAVX2 : detail::VerticalScalar;

		const size_t ringStride = prepare(cache);
		int32_t* ring = reinterpret_cast<int32_t*>((reinterpret_cast<uintptr_t>(cache.ring.data()) + 63) & ~uintptr_t(63));
		Color* padded = reinterpret_cast<Color*>(cache.padded.data());
		int32_t* held = cache.held;

		const int32_t lastRow = static_cast<int32_t>(m_srcH) - 1;
		for (uint32_t y = y0; y < y1;)
		{
			const int32_t first = m_yStart[y];
			const int32_t* rows[kTaps];
			for (int k = 0; k < kTaps; ++k)
			{
				// Rows above and below the image repeat the edge row (cv::resize's border for these taps).
				const int32_t r = std::clamp(first + k, 0, lastRow);
				const int slot = r % kTaps;
				int32_t* row = ring + ringStride * slot;
				if (held[slot] != r)
				{
					const Color* line = src + size_t(r) * m_srcW;
					std::fill(padded, padded + kPad, line[0]);
					std::copy(line, line + m_srcW, padded + kPad);
					std::fill(padded + kPad + m_srcW, padded + 2 * kPad + m_srcW, line[m_srcW - 1]);
					horizontal(reinterpret_cast<const uint8_t*>(padded), m_xStart.data(), m_xCoef.data(), row, m_dstW);
					held[slot] = r;
				}
				rows[k] = row;
			}
			uint32_t end = y + 1;
			while (end < y1 && m_yStart[end] == first)
				++end;
			vertical(rows, &m_yCoef[size_t(y) * kTaps], reinterpret_cast<uint8_t*>(dst + size_t(y - y0) * m_dstW),
				m_dstW, end - y);
			y = end;
		}
	}

	void Lanczos4(const Color* src, uint32_t sw, uint32_t sh, Color* dst, uint32_t dw, uint32_t dh, unsigned threads)
	{
		const Lanczos4Plan plan(sw, sh, dw, dh);
		threads = std::clamp(threads, 1u, dh);
		if (threads == 1)
		{
			plan.resampleRows(src, dst, 0, dh);
			return;
		}
		std::vector<std::thread> workers;
		workers.reserve(threads - 1);
		auto band = [&](unsigned i) {
			const uint32_t a = uint32_t(uint64_t(dh) * i / threads), b = uint32_t(uint64_t(dh) * (i + 1) / threads);
			plan.resampleRows(src, dst + size_t(a) * dw, a, b);
		};
		for (unsigned i = 1; i < threads; ++i)
			workers.emplace_back(band, i);
		band(0);
		for (std::thread& t : workers)
			t.join();
	}

	namespace detail
	{
		void HorizontalScalar(const uint8_t* padded, const int32_t* xStart, const int16_t* xCoef, int32_t* out,
			uint32_t dstW)
		{
			for (uint32_t x = 0; x < dstW; ++x, xCoef += kTaps, out += 4)
			{
				const uint8_t* p = padded + size_t(xStart[x]) * 4;
				for (int c = 0; c < 4; ++c)
				{
					int32_t sum = 0;
					for (int k = 0; k < kTaps; ++k)
						sum += p[k * 4 + c] * xCoef[k];
					out[c] = sum;
				}
			}
		}

		void VerticalScalar(const int32_t* const* rows, const int16_t* yCoef, uint8_t* out, uint32_t dstW,
			uint32_t count)
		{
			const size_t n = size_t(dstW) * 4;
			for (uint32_t r = 0; r < count; ++r, yCoef += kTaps, out += n)
				for (size_t i = 0; i < n; ++i)
				{
					// Unsigned sums: OpenCV's 32-bit sums wrap, and so do these, without undefined behaviour.
					uint32_t sum = 0;
					for (int k = 0; k < kTaps; ++k)
						sum += static_cast<uint32_t>(rows[k][i]) * static_cast<uint32_t>(int32_t(yCoef[k]));
					out[i] = Narrow(static_cast<int32_t>(sum));
				}
		}
	}

	uint32_t FastAreaFactor(const uint32_t srcW, const uint32_t srcH, const uint32_t dstW, const uint32_t dstH)
	{
		if (dstW == 0 || dstH == 0 || srcW % dstW != 0 || srcH % dstH != 0)
		{
			return 0;
		}
		const uint32_t factor = srcW / dstW;
		const bool powerOfTwo = (factor & (factor - 1)) == 0;
		return srcH / dstH == factor && powerOfTwo && factor >= 4 && factor <= 16 ? factor : 0;
	}

	void AreaReduce(const Color* src, const uint32_t srcW, const uint32_t srcH, const uint32_t factor, Color* dst)
	{
		// Sums of up to 16 x 16 bytes fit 16 bits: the row of column sums is 16-bit so that the compiler's vectors
		// take eight lanes at a time.
		const uint32_t dstW = srcW / factor, dstH = srcH / factor;
		const uint32_t shift = static_cast<uint32_t>(std::countr_zero(factor * factor));
		const uint32_t half = (factor * factor) / 2;
		const size_t rowBytes = static_cast<size_t>(srcW) * 4;
		std::vector<uint16_t> columns(rowBytes);
		uint16_t* const sums = columns.data();
		for (uint32_t dy = 0; dy < dstH; ++dy)
		{
			const uint8_t* row = reinterpret_cast<const uint8_t*>(src + static_cast<size_t>(dy) * factor * srcW);
			for (size_t i = 0; i < rowBytes; ++i)
			{
				sums[i] = row[i];
			}
			for (uint32_t k = 1; k < factor; ++k)
			{
				row += rowBytes;
				for (size_t i = 0; i < rowBytes; ++i)
				{
					sums[i] = static_cast<uint16_t>(sums[i] + row[i]);
				}
			}
			Color* const out = dst + static_cast<size_t>(dy) * dstW;
			for (uint32_t dx = 0; dx < dstW; ++dx)
			{
				const uint16_t* const block = sums + static_cast<size_t>(dx) * factor * 4;
				uint8_t channel[4];
				for (uint32_t c = 0; c < 4; ++c)
				{
					uint32_t sum = 0;
					for (uint32_t k = 0; k < factor; ++k)
					{
						sum += block[k * 4 + c];
					}
					// Round half to even: a remainder of exactly half rounds up only from an odd quotient.
					channel[c] = static_cast<uint8_t>((sum + half - 1 + ((sum >> shift) & 1)) >> shift);
				}
				out[dx] = Color(channel[0], channel[1], channel[2], channel[3]);
			}
		}
	}
}
