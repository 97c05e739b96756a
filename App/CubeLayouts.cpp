// Faces from panoramas, crosses and strips.
#include "CubeLayouts.hpp"

#include <algorithm>
#include <functional>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>
#include "Base/CpuFeatures.hpp"
#include "Image/ColorLanes.hpp"
#include "PanoramaKernels.hpp"

namespace app
{
	using kvo::Color;
	using kvo::Float4;

	namespace
	{
		constexpr double kPi = std::numbers::pi;

		std::string Shape(const Image& image)
		{
			return std::to_string(image.width()) + " x " + std::to_string(image.height());
		}

		// A square cell of the picture, optionally turned half way round.
		Image Cell(const Image& source, uint32_t column, uint32_t row, uint32_t edge, bool halfTurn = false)
		{
			Image cell(edge, edge);
			for (uint32_t y = 0; y < edge; ++y)
			{
				const kvo::Color* from = source.row(row * edge + y) + size_t(column) * edge;
				kvo::Color* to = cell.row(halfTurn ? edge - 1 - y : y);
				if (halfTurn)
				{
					for (uint32_t x = 0; x < edge; ++x) to[edge - 1 - x] = from[x];
				}
				else
				{
					std::copy(from, from + edge, to);
				}
			}
			return cell;
		}

		using Int4 = int32_t __attribute__((vector_size(16)));

		inline float Min(const float a, const float b) { return std::min(a, b); }
		inline Int4 Min(const Int4 a, const Int4 b) { return a < b ? a : b; }
		inline Int4 Max(const Int4 a, const Int4 b) { return a > b ? a : b; }
		inline float Max(const float a, const float b) { return std::max(a, b); }

		inline Float4 Min(const Float4 a, const Float4 b)
		{
#if defined(__SSE2__)
			return Float4(_mm_min_ps(__m128(a), __m128(b)));
#else
			return a < b ? a : b;
#endif
		}

		inline Float4 Max(const Float4 a, const Float4 b)
		{
#if defined(__SSE2__)
			return Float4(_mm_max_ps(__m128(a), __m128(b)));
#else
			return a > b ? a : b;
#endif
		}

		inline float Sqrt(const float v) { return std::sqrt(v); }

		inline Float4 Sqrt(const Float4 v)
		{
#if defined(__SSE2__)
			return Float4(_mm_sqrt_ps(__m128(v)));
#else
			return Float4{ std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3]) };
#endif
		}

		// atan2 in single precision, for one value or four lanes: a polynomial on 0..1 (Abramowitz and Stegun
		// 4.4.49, error below 1e-5 rad, about 0.013 pixel of an 8192-wide panorama) folded to every octant.
		template <class T>
		inline T FastAtan2(const T y, const T x)
		{
			const T ax = Max(x, -x), ay = Max(y, -y);
			const T hi = Max(ax, ay), lo = Min(ax, ay);
			const T a = lo / Max(hi, T{} + 1e-30f);
			const T a2 = a * a;
			T r = a * (0.99997726f + a2 * (-0.33262347f + a2 * (0.19354346f + a2 * (-0.11643287f + a2 * (0.05265332f + a2 * -0.01172120f)))));
			r = ay > ax ? float(kPi / 2) - r : r;
			r = x < T{} ? float(kPi) - r : r;
			return y < T{} ? -r : r;
		}

		// The panorama and its box-halved levels (each pixel the mean of 2 x 2 of the level above), made only as
		// deep as the widest footprint needs; levels stop where a side turns odd.
		struct Pyramid
		{
			std::vector<Image> owned;
			std::vector<const Image*> levels;

			Pyramid(const Image& panorama, const uint32_t depth)
			{
				levels.push_back(&panorama);
				owned.reserve(depth);
				while (levels.size() <= depth && levels.back()->width() % 2 == 0 && levels.back()->height() % 2 == 0
					&& levels.back()->height() > 1)
				{
					const Image& above = *levels.back();
					Image level(above.width() / 2, above.height() / 2);
					for (uint32_t y = 0; y < level.height(); ++y)
					{
						const Color* a = above.row(2 * y);
						const Color* b = above.row(2 * y + 1);
						Color* out = level.row(y);
						for (uint32_t x = 0; x < level.width(); ++x)
						{
							const Float4 sum = ColorLanes(a + 2 * x) + ColorLanes(a + 2 * x + 1) + ColorLanes(b + 2 * x) + ColorLanes(b + 2 * x + 1);
							StoreTruncated(out + x, sum * 0.25f + 0.5f);
						}
					}
					owned.push_back(std::move(level));
					levels.push_back(&owned.back());
				}
			}
		};

		// Per-thread room for one row of texels: their pixel-centre coordinates on the panorama and the size of their
		// footprint along each axis, in pixels.
		struct RowScratch
		{
			std::vector<float> px, py, wx, wy, weights;
			std::vector<uint8_t> general;					// texels the vectorised row left to the general way
			explicit RowScratch(const uint32_t edge, const uint32_t panoramaWidth)
				: px(edge), py(edge), wx(edge), wy(edge), weights(size_t(panoramaWidth) + 4), general(edge)
			{
			}
		};

		// Where the texels of one row of a face land and how large they are. A face texel's direction is
		// origin + s * across + t * down; u and v follow from two atan2, and the footprint from their derivatives
		// along s and t over one texel: the sides of the parallelogram the texel covers. Each axis gets the box
		// whose second moment matches the parallelogram's (sqrt of the squared sides' components), which is exact
		// for an axis-aligned texel and keeps the area of a turned one instead of its bounding box.
		// These are exact only every kKnot texels (and at the row's last); between two knots they are interpolated
		// linearly where the mapping is smooth: the row stays at least half a face's width from the poles' axis
		// (rho^2 >= 0.25, always so on the four side faces) and does not cross the wrap-around. There the error
		// is below 0.01 pixel on the side faces and 0.04 pixel of u at the worst knot pair of the top and bottom.
		constexpr uint32_t kKnot = 8;

		void LocateRow(const int face, const float t, const uint32_t edge, const float width, const float height, RowScratch& row)
		{
			const Direction o = CubeDirection(face, 0, 0), sAxis = CubeDirection(face, 1, 0), tAxis = CubeDirection(face, 0, 1);
			const float ox = float(o.x + t * (tAxis.x - o.x)), oy = float(o.y + t * (tAxis.y - o.y)), oz = float(o.z + t * (tAxis.z - o.z));
			const float sx = float(sAxis.x - o.x), sy = float(sAxis.y - o.y), sz = float(sAxis.z - o.z);
			const float tx = float(tAxis.x - o.x), ty = float(tAxis.y - o.y), tz = float(tAxis.z - o.z);
			const float step = 2.0f / float(edge);
			const float uScale = width / float(2 * kPi), vScale = height / float(kPi);
			// Texels' places exactly, for one (T float) or four (T Float4) at once.
			const auto place = [&]<class T>(const T s) {
				const T x = ox + s * sx, y = oy + s * sy, z = oz + s * sz;
				const T rho2 = Max(x * x + z * z, T{} + 1e-12f);
				const T rho = Sqrt(rho2);
				const T r2 = rho2 + y * y;
				// d(phi) = (z dx - x dz) / rho^2, d(theta) = (y (x dx + z dz) / rho - rho dy) / r^2, per texel step.
				const T aU = (z * sx - x * sz) / rho2 * uScale * step, bU = (z * tx - x * tz) / rho2 * uScale * step;
				const T aV = (y * (x * sx + z * sz) / rho - rho * sy) / r2 * vScale * step;
				const T bV = (y * (x * tx + z * tz) / rho - rho * ty) / r2 * vScale * step;
				struct { T px, py, wx, wy, rho2; } out{ (0.5f + FastAtan2(x, z) / float(2 * kPi)) * width - 0.5f,
					FastAtan2(rho, y) / float(kPi) * height - 0.5f, Min(Sqrt(aU * aU + bU * bU), T{} + width),
					Sqrt(aV * aV + bV * bV), rho2 };
				return out;
			};
			// Places texel i exactly; returns its rho^2 (squared distance from the poles' axis).
			const auto exact = [&](const uint32_t i) {
				const auto p = place((float(i) + 0.5f) * step - 1);
				row.px[i] = p.px, row.py[i] = p.py, row.wx[i] = p.wx, row.wy[i] = p.wy;
				return p.rho2;
			};
			// Places texels from i up to (not including) end exactly, four at a time.
			const auto exactFrom = [&](uint32_t i, const uint32_t end) {
				for (; i < end; i += 4)
				{
					const auto p = place(((float(i) + Float4{ 0.5f, 1.5f, 2.5f, 3.5f }) * step) - 1.0f);
					for (uint32_t k = 0; k < 4 && i + k < end; ++k)
						row.px[i + k] = p.px[k], row.py[i + k] = p.py[k], row.wx[i + k] = p.wx[k], row.wy[i + k] = p.wy[k];
				}
			};
			float rhoA = exact(0);
			for (uint32_t a = 0; a + 1 < edge;)
			{
				const uint32_t b = std::min(a + kKnot, edge - 1);
				const float rhoB = exact(b);
				if (rhoA >= 0.25f && rhoB >= 0.25f && std::fabs(row.px[b] - row.px[a]) < 0.25f * width)
				{
					const float scale = 1.0f / float(b - a);
					const float dx = row.px[b] - row.px[a], dy = row.py[b] - row.py[a];
					const float dwx = row.wx[b] - row.wx[a], dwy = row.wy[b] - row.wy[a];
					for (uint32_t i = a + 1; i < b; ++i)
					{
						const float f = float(i - a) * scale;
						row.px[i] = row.px[a] + f * dx;
						row.py[i] = row.py[a] + f * dy;
						row.wx[i] = row.wx[a] + f * dwx;
						row.wy[i] = row.wy[a] + f * dwy;
					}
				}
				else
				{
					exactFrom(a + 1, b);
				}
				a = b;
				rhoA = rhoB;
			}
		}

		// floor for values well inside the int range, without a library call.
		int32_t Floor(const float v)
		{
			const int32_t i = int32_t(v);
			return i - int32_t(v < float(i));
		}

		// Boxes at least this many pixels wide weigh their inner pixels' sum once.
		constexpr int32_t kWide = 8;

		// Weights of the pixels (centres at whole numbers, each covering +-0.5) under a box from lo to hi: their
		// overlap with it over its width. Returns the first pixel; count gets how many. With ends, a box of kWide
		// pixels or more gets only the weights of its first two and its last pixel (the inner ones equal the second).
		inline int32_t BoxWeights(const float lo, const float hi, float* weights, int32_t& count, const bool ends = false)
		{
			const int32_t first = Floor(lo + 0.5f);
			const int32_t last = std::max(first, -Floor(-(hi + 0.5f)) - 1);
			const float scale = 1.0f / (hi - lo);
			count = last - first + 1;
			const auto weigh = [&](const int32_t i) {
				const float p = float(first + i);
				weights[i] = std::max(0.0f, std::min(hi, p + 0.5f) - std::max(lo, p - 0.5f)) * scale;
			};
			if (ends && count >= kWide)
			{
				weigh(0), weigh(1), weigh(count - 1);
				return first;
			}
			for (int32_t i = 0; i < count; ++i) weigh(i);
			return first;
		}

		int32_t Wrap(const int32_t x, const int32_t w) { return (x >= 0 && x < w) ? x : ((x % w) + w) % w; }

		// Four pixels of a row from x on, as four float lanes each.
		inline void FourColorLanes(const Color* p, Float4 (&lanes)[4])
		{
#if defined(__SSE2__)
			const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
			const __m128i zero = _mm_setzero_si128();
			const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
			lanes[0] = Float4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
			lanes[1] = Float4(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
			lanes[2] = Float4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
			lanes[3] = Float4(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
#else
			for (int i = 0; i < 4; ++i) lanes[i] = ColorLanes(p + i);
#endif
		}

		// The weights of four pixels from `first` on under a box from lo to hi (BoxWeights' formula, without its loop).
		inline Float4 FourBoxWeights(const float lo, const float hi, const int32_t first)
		{
			const Float4 left = float(first) + Float4{ -0.5f, 0.5f, 1.5f, 2.5f };
			const Float4 overlap = Min(left + 1.0f, Float4{} + hi) - Max(left, Float4{} + lo);
			return Max(overlap, Float4{}) * (1.0f / (hi - lo));
		}

		// Weighs four pixels of a row from x on.
		inline Float4 FourPixels(const Color* row, const Float4 weights)
		{
			Float4 p[4];
			FourColorLanes(row, p);
			return weights[0] * p[0] + weights[1] * p[1] + weights[2] * p[2] + weights[3] * p[3];
		}

		// Rounds a weighed sum of pixels to a colour.
		inline Color Rounded(const Float4 sum)
		{
			Color out;
			StoreTruncated(&out, Min(Max(sum, Float4{}), Float4{} + 255.0f) + 0.5f);
			return out;
		}

		// A texel's box on one level of the pyramid: its centre and half its sides, in that level's pixels.
		struct Box
		{
			float cx, cy, hx, hy;
		};

		// The sum of n pixels of a row from x on, wrapping around, channel by channel (exact: at most 8192 x 255).
		inline Float4 PixelSum(const Color* row, int32_t x, int32_t n, const int32_t w)
		{
			Int4 total = {};
			while (n > 0)
			{
				const int32_t run = std::min(n, w - x);
				const Color* p = row + x;
				int32_t i = 0;
#if defined(__SSE2__)
				// Four pixels a load, added as 16-bit words (two pixels' channels a word per load, so at most 128
				// loads before the words are widened to the 32-bit total).
				const __m128i zero = _mm_setzero_si128();
				while (i + 4 <= run)
				{
					__m128i words = zero;
					for (const int32_t end = std::min(run, i + 4 * 128); i + 4 <= end; i += 4)
					{
						const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
						words = _mm_add_epi16(words, _mm_add_epi16(_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)));
					}
					total += Int4(_mm_add_epi32(_mm_unpacklo_epi16(words, zero), _mm_unpackhi_epi16(words, zero)));
				}
#endif
				for (; i < run; ++i) total += Int4{ p[i].r, p[i].g, p[i].b, p[i].a };
				n -= run;
				x = 0;
			}
			return __builtin_convertvector(total, Float4);
		}

		// The mean of the pixels under a box by the general loops: any size, rows wrapping around.
		[[gnu::noinline]] Color TexelByLoops(const Image& image, const Box& box, float* xWeights)
		{
			const int32_t w = int32_t(image.width()), h = int32_t(image.height());
			int32_t columns = 0, rows = 0;
			const int32_t x0 = BoxWeights(box.cx - box.hx, box.cx + box.hx, xWeights, columns, true);
			float yWeights[64];
			// A box one pixel high (the usual case) covers two rows by the tent's weights: no loop needed.
			const int32_t y0 = box.hy > 0.5f ? BoxWeights(box.cy - box.hy, box.cy + box.hy, yWeights, rows) : Floor(box.cy);
			if (box.hy <= 0.5f)
			{
				rows = 2;
				yWeights[1] = box.cy - float(y0);
				yWeights[0] = 1 - yWeights[1];
			}
			// A narrower box away from the wrap-around: eight columns at two reads, weights of zero past its last.
			Float4 narrow[2] = {};
			const bool eight = columns < kWide && Wrap(x0, w) + kWide <= w;
			for (int32_t i = 0; eight && i < columns; ++i) narrow[i / 4][i % 4] = xWeights[i];
			Float4 sum = {};
			for (int32_t j = 0; j < rows; ++j)
			{
				const Color* row = image.row(uint32_t(std::clamp(y0 + j, 0, h - 1)));
				Float4 across = {};
				int32_t x = Wrap(x0, w);
				if (eight)
				{
					across = FourPixels(row + x, narrow[0]) + FourPixels(row + x + 4, narrow[1]);
				}
				else if (columns >= kWide)
				{
					// The pixels between the ends are wholly under the box: one weight for their sum.
					const int32_t last = Wrap(x0 + columns - 1, w);
					across = xWeights[0] * ColorLanes(row + x) + xWeights[1] * PixelSum(row, x + 1 == w ? 0 : x + 1, columns - 2, w)
						+ xWeights[columns - 1] * ColorLanes(row + last);
				}
				else
				{
					for (int32_t i = 0; i < columns; ++i, x = (x + 1 == w) ? 0 : x + 1) across += xWeights[i] * ColorLanes(row + x);
				}
				sum += yWeights[j] * across;
			}
			return Rounded(sum);
		}

		// One texel: the mean of the pixels under the texel's box (at least one pixel wide, which is the bilinear
		// sample's tent along that axis). A box at most three pixels wide and two high away from the wrap-around
		// (nearly every texel of a face at least a third of the panorama's height) takes four columns at one read and
		// three rows without loops or branches (weights of zero where the box covers fewer: cheaper than a branch that
		// goes either way); the rest the general loops.
		inline Color BoxTexel(const Image& image, const Box& box, float* xWeights)
		{
			const int32_t w = int32_t(image.width()), h = int32_t(image.height());
			const int32_t x0 = Floor(box.cx - box.hx + 0.5f);
			if (!(box.hx <= 1.5f && box.hy <= 1.0f && x0 >= 0 && x0 + 4 <= w)) [[unlikely]]
				return TexelByLoops(image, box, xWeights);
			const Float4 across = FourBoxWeights(box.cx - box.hx, box.cx + box.hx, x0);
			const int32_t y0 = Floor(box.cy - box.hy + 0.5f);
			const Float4 down = FourBoxWeights(box.cy - box.hy, box.cy + box.hy, y0);
			const Color* first = image.row(uint32_t(std::clamp(y0, 0, h - 1))) + x0;
			const Color* second = image.row(uint32_t(std::clamp(y0 + 1, 0, h - 1))) + x0;
			const Color* third = image.row(uint32_t(std::clamp(y0 + 2, 0, h - 1))) + x0;
			return Rounded(down[0] * FourPixels(first, across) + down[1] * FourPixels(second, across) + down[2] * FourPixels(third, across));
		}

		// One texel from its place and footprint: the box at least one pixel wide, read from the level of the pyramid
		// where the box's shorter side covers one or two pixels.
		inline Color Texel(const Pyramid& pyramid, const float px, const float py, const float footprintX,
			const float footprintY, float* xWeights)
		{
			const int deepest = int(pyramid.levels.size()) - 1;
			const float wx = std::max(footprintX, 1.0f), wy = std::max(footprintY, 1.0f);
			if (deepest == 0)
			{
				const Image& full = *pyramid.levels[0];
				return BoxTexel(full, { px, py, 0.5f * std::min(wx, float(full.width())), 0.5f * std::min(wy, 62.0f) }, xWeights);
			}
			const int depth = std::clamp(std::ilogb(std::min(wx, wy)), 0, deepest);
			const float scale = 1.0f / float(1 << depth);
			const Image& image = *pyramid.levels[size_t(depth)];
			const Box box{ (px + 0.5f) * scale - 0.5f, (py + 0.5f) * scale - 0.5f,
				0.5f * std::min(wx * scale, float(image.width())), 0.5f * std::min(wy * scale, 62.0f) };
			return BoxTexel(image, box, xWeights);
		}

		// One row of texels from their places and footprints; on the full panorama the texels that fit the common
		// box through the AVX2 row where the processor has it (the same bytes), the rest one by one.
		void SampleRow(const Pyramid& pyramid, RowScratch& row, Color* texels, const uint32_t edge, const bool wide)
		{
			if (wide && pyramid.levels.size() == 1)
			{
				const Image& full = *pyramid.levels[0];
				panorama::detail::BoxRowAVX2(reinterpret_cast<const uint8_t*>(full.data()), size_t(full.width()) * sizeof(Color),
					int32_t(full.width()), int32_t(full.height()), row.px.data(), row.py.data(), row.wx.data(), row.wy.data(), edge,
					reinterpret_cast<uint8_t*>(texels), row.general.data());
				for (uint32_t x = 0; x < edge; ++x)
					if (row.general[x]) texels[x] = Texel(pyramid, row.px[x], row.py[x], row.wx[x], row.wy[x], row.weights.data());
				return;
			}
			for (uint32_t x = 0; x < edge; ++x) texels[x] = Texel(pyramid, row.px[x], row.py[x], row.wx[x], row.wy[x], row.weights.data());
		}

		// The side faces (+X, -X, +Z, -Z) by strips of kStrip columns, kChunk rows at a time. On a side face the
		// direction's horizontal part is the same down a column and its height the same along a row: a texel's
		// panorama column and its footprint's width depend on its face column only. So each column's horizontal
		// weights are made once, applied once to each panorama row under the chunk (a pass across shared by the
		// column's texels), and each texel weighs three of these sums down: the same sums as the texel-by-texel
		// box, with a third of its pixel reads. Columns whose box is wider than three pixels (or two, where the
		// panorama has halved levels) and texels whose box is higher than two take the general way.
		constexpr uint32_t kStrip = 64, kChunk = 32;

		struct StripScratch
		{
			std::vector<Float4> sums;							// per panorama row of the chunk, kStrip columns
			Float4 across[4][kStrip];							// a column's horizontal weights, each in all lanes
			int32_t x0[kStrip];									// its first pixel
			int32_t fast[kStrip];								// whether its texels may take the sums (0 or 1)
			bool wraps[kStrip];
			float rho[kStrip], lean[kStrip];					// its distance from the poles' axis, and (x sx + z sz) / rho
			float py[kChunk][kStrip], hy[kChunk][kStrip];		// a texel's row and half its box's height
			int32_t y0[kChunk][kStrip];							// the box's first row; INT32_MIN where it takes the general way
		};

		// The box weights of three rows from y0 on for four texels at once (FourBoxWeights' formula, a texel a lane).
		inline void ThreeRowWeights(const Float4 py, const Float4 hy, const Int4 y0, Float4 (&weights)[3])
		{
			const Float4 lo = py - hy, hi = py + hy, scale = 1.0f / (hi - lo);
			const Float4 top = __builtin_convertvector(y0, Float4) - 0.5f;
			for (int i = 0; i < 3; ++i)
			{
				const Float4 edge = top + float(i);
				weights[i] = Max(Min(edge + 1.0f, hi) - Max(edge, lo), Float4{}) * scale;
			}
		}

		void SampleSideStrip(const Pyramid& pyramid, const int face, const uint32_t first, const uint32_t edge,
			RowScratch& row, StripScratch& strip, Image& out, const bool wide)
		{
			const Image& full = *pyramid.levels[0];
			const int32_t w = int32_t(full.width()), h = int32_t(full.height());
			const uint32_t columns = std::min(kStrip, edge - first);
			const float step = 2.0f / float(edge);
			// The columns' places and widths: those of any row (the middle one here).
			LocateRow(face, 0, edge, float(w), float(h), row);
			const Direction o = CubeDirection(face, 0, 0), sAxis = CubeDirection(face, 1, 0);
			const float maxWidth = pyramid.levels.size() == 1 ? 3.0f : 2.0f;
			for (uint32_t k = 0; k < kStrip; ++k)
			{
				const uint32_t c = std::min(first + k, edge - 1);
				const Direction d = CubeDirection(face, (double(c) + 0.5) * step - 1, 0);
				const double rho = std::max(std::sqrt(d.x * d.x + d.z * d.z), 1e-6);
				strip.rho[k] = float(rho);
				strip.lean[k] = float((d.x * (sAxis.x - o.x) + d.z * (sAxis.z - o.z)) / rho);
				const float hx = 0.5f * std::max(row.wx[c], 1.0f);
				strip.x0[k] = Floor(row.px[c] - hx + 0.5f);
				const Float4 across = FourBoxWeights(row.px[c] - hx, row.px[c] + hx, strip.x0[k]);
				for (int i = 0; i < 4; ++i) strip.across[i][k] = Float4{} + across[i];
				strip.fast[k] = k < columns && row.wx[c] <= maxWidth && w >= 8 ? 1 : 0;
				strip.wraps[k] = strip.x0[k] < 0 || strip.x0[k] + 4 > w;
			}
			const float vScale = float(h) / float(kPi) * step;
			for (uint32_t top = 0; top < edge; top += kChunk)
			{
				const uint32_t rows = std::min(kChunk, edge - top);
				// Each texel's row and height: LocateRow's formulas where y = -t, sy = tx = tz = 0 and ty = -1.
				Int4 lowest = Int4{} + INT32_MAX, highest = Int4{} + INT32_MIN;
				for (uint32_t j = 0; j < rows; ++j)
				{
					const float y = 1 - (float(top + j) + 0.5f) * step;
					for (uint32_t k = 0; k < kStrip; k += 4)
					{
						Float4 rho, lean;
						Int4 fast;
						std::memcpy(&rho, &strip.rho[k], sizeof(rho));
						std::memcpy(&lean, &strip.lean[k], sizeof(lean));
						std::memcpy(&fast, &strip.fast[k], sizeof(fast));
						const Float4 r2 = 1.0f / (rho * rho + y * y);
						const Float4 py = FastAtan2(rho, Float4{} + y) * (float(h) / float(kPi)) - 0.5f;
						const Float4 aV = y * lean * r2 * vScale, bV = rho * r2 * vScale;
						const Float4 hy = 0.5f * Max(Sqrt(aV * aV + bV * bV), Float4{} + 1.0f);
						const Float4 start = py - hy + 0.5f;
						Int4 y0 = __builtin_convertvector(start, Int4);
						y0 -= start < __builtin_convertvector(y0, Float4) ? 1 : 0;
						y0 = (fast != 0) & (hy <= 1.0f) ? y0 : INT32_MIN;
						std::memcpy(&strip.py[j][k], &py, sizeof(py));
						std::memcpy(&strip.hy[j][k], &hy, sizeof(hy));
						std::memcpy(&strip.y0[j][k], &y0, sizeof(y0));
						lowest = Min(lowest, y0 == INT32_MIN ? INT32_MAX : y0);
						highest = Max(highest, y0 + 2);
					}
				}
				const int32_t lo = std::min({ lowest[0], lowest[1], lowest[2], lowest[3] });
				const int32_t hi = std::max({ highest[0], highest[1], highest[2], highest[3] });
				// The columns' weighed sums of every panorama row under the chunk (rows clamped at the poles).
				if (lo <= hi)
				{
					strip.sums.resize(size_t(hi - lo + 1) * kStrip);
					// Where every column takes the sums without wrapping around, the AVX2 pass (the same bytes).
					bool plain = wide;
					for (uint32_t k = 0; k < columns; ++k) plain = plain && strip.fast[k] && !strip.wraps[k];
					for (int32_t r = lo; r <= hi; ++r)
					{
						const Color* pixels = full.row(uint32_t(std::clamp(r, 0, h - 1)));
						Float4* sums = strip.sums.data() + size_t(r - lo) * kStrip;
						if (plain)
						{
							panorama::detail::ColumnSumsAVX2(reinterpret_cast<const uint8_t*>(pixels), strip.x0,
								reinterpret_cast<const float*>(strip.across), kStrip, columns, reinterpret_cast<float*>(sums));
							continue;
						}
						for (uint32_t k = 0; k < columns; ++k)
						{
							if (!strip.fast[k]) continue;
							Float4 p[4];
							if (!strip.wraps[k]) [[likely]]
								FourColorLanes(pixels + strip.x0[k], p);
							else
								for (int32_t i = 0; i < 4; ++i) p[i] = ColorLanes(pixels + Wrap(strip.x0[k] + i, w));
							sums[k] = strip.across[0][k] * p[0] + strip.across[1][k] * p[1] + strip.across[2][k] * p[2] + strip.across[3][k] * p[3];
						}
					}
				}
				// Four texels at a time: their weights in lanes, then each the weighed sum of three rows' sums.
				for (uint32_t j = 0; j < rows; ++j)
				{
					Color* texels = out.row(top + j) + first;
					for (uint32_t k = 0; k < columns; k += 4)
					{
						Int4 y0;
						Float4 py, hy, weights[3];
						std::memcpy(&y0, &strip.y0[j][k], sizeof(y0));
						std::memcpy(&py, &strip.py[j][k], sizeof(py));
						std::memcpy(&hy, &strip.hy[j][k], sizeof(hy));
						ThreeRowWeights(py, hy, y0, weights);
						Float4 sum[4];
						for (int i = 0; i < 4; ++i)
						{
							if (y0[i] == INT32_MIN) continue;
							const Float4* at = strip.sums.data() + size_t(y0[i] - lo) * kStrip + k + i;
							sum[i] = weights[0][i] * at[0] + weights[1][i] * at[kStrip] + weights[2][i] * at[2 * kStrip];
						}
#if defined(__SSE2__)
						if (y0[0] != INT32_MIN && y0[1] != INT32_MIN && y0[2] != INT32_MIN && y0[3] != INT32_MIN) [[likely]]
						{
							// Rounded as Rounded rounds, four texels a store.
							__m128i ints[4];
							for (int i = 0; i < 4; ++i) ints[i] = _mm_cvttps_epi32(__m128(Min(Max(sum[i], Float4{}), Float4{} + 255.0f) + 0.5f));
							const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints[0], ints[1]), _mm_packs_epi32(ints[2], ints[3]));
							_mm_storeu_si128(reinterpret_cast<__m128i*>(texels + k), bytes);
							continue;
						}
#endif
						for (uint32_t i = 0; i < 4 && k + i < columns; ++i)
						{
							const uint32_t c = first + k + i;
							texels[k + i] = y0[i] != INT32_MIN ? Rounded(sum[i])
								: Texel(pyramid, row.px[c], py[i], row.wx[c], 2 * hy[i], row.weights.data());
						}
					}
				}
			}
		}
	}

	Direction CubeDirection(const int face, const double s, const double t)
	{
		switch (face)
		{
		case 0: return { 1, -t, -s };
		case 1: return { -1, -t, s };
		case 2: return { s, 1, t };
		case 3: return { s, -1, -t };
		case 4: return { s, -t, 1 };
		default: return { -s, -t, -1 };
		}
	}

	void PanoramaCoordinates(const Direction& d, double& u, double& v)
	{
		const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
		u = 0.5 + std::atan2(d.x, d.z) / (2 * kPi);
		v = length > 0 ? std::acos(std::clamp(d.y / length, -1.0, 1.0)) / kPi : 0.5;
	}

	LayoutFaces FacesFromPanorama(const Image& panorama, const uint32_t edge, const unsigned threads, const bool vectorised)
	{
		const bool wide = vectorised && kvo::cpu::HasAVX2();
		LayoutFaces out;
		if (panorama.isEmpty())
		{
			out.error = "the panorama holds no picture";
			return out;
		}
		if (panorama.width() != 2 * panorama.height())
		{
			out.error = "a panorama must be twice as wide as it is high (2:1), not " + Shape(panorama);
			return out;
		}
		if (edge == 0)
		{
			out.error = "a face needs at least one texel";
			return out;
		}
		for (Image& face : out.faces) face = Image(edge, edge);
		// The widest footprint's shorter side, at a face's centre: H / pi pixels a radian, 2 / edge radians a texel.
		const double widest = panorama.height() / kPi * 2.0 / edge;
		const Pyramid pyramid(panorama, uint32_t(std::max(0.0, std::floor(std::log2(widest)))));
		const unsigned count = std::min(6 * edge, std::max(1u, threads ? threads : std::thread::hardware_concurrency()));
		std::vector<RowScratch> scratch;
		scratch.reserve(count);
		for (unsigned i = 0; i < count; ++i) scratch.emplace_back(edge, panorama.width());
		// Work in pieces: first the side faces' strips, then the top and bottom faces' rows (smaller pieces last, so
		// that the threads finish together).
		const uint32_t strips = (edge + kStrip - 1) / kStrip;
		const uint32_t pieces = 4 * strips + 2 * edge;
		std::atomic<uint32_t> next{ 0 };
		auto work = [&](RowScratch& row) {
			StripScratch strip;
			for (uint32_t p = next.fetch_add(1); p < pieces; p = next.fetch_add(1))
			{
				if (p < 4 * strips)
				{
					constexpr int sides[4] = { 0, 1, 4, 5 };
					const int face = sides[p / strips];
					SampleSideStrip(pyramid, face, (p % strips) * kStrip, edge, row, strip, out.faces[face], wide);
					continue;
				}
				const int face = 2 + int((p - 4 * strips) / edge);
				const uint32_t y = (p - 4 * strips) % edge;
				LocateRow(face, (float(y) + 0.5f) * 2.0f / float(edge) - 1, edge, float(panorama.width()), float(panorama.height()), row);
				SampleRow(pyramid, row, out.faces[face].row(y), edge, wide);
			}
		};
		std::vector<std::thread> helpers;
		for (unsigned i = 1; i < count; ++i) helpers.emplace_back(work, std::ref(scratch[i]));
		work(scratch[0]);
		for (std::thread& helper : helpers) helper.join();
		return out;
	}

	LayoutFaces FacesFromCross(const Image& cross)
	{
		LayoutFaces out;
		const uint32_t w = cross.width(), h = cross.height();
		if (!cross.isEmpty() && w % 4 == 0 && h % 3 == 0 && w / 4 == h / 3)
		{
			const uint32_t e = w / 4;
			const uint32_t at[6][2] = { { 2, 1 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 }, { 3, 1 } };
			for (int f = 0; f < 6; ++f) out.faces[f] = Cell(cross, at[f][0], at[f][1], e);
			return out;
		}
		if (!cross.isEmpty() && w % 3 == 0 && h % 4 == 0 && w / 3 == h / 4)
		{
			const uint32_t e = w / 3;
			const uint32_t at[6][2] = { { 2, 1 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 }, { 1, 3 } };
			for (int f = 0; f < 6; ++f) out.faces[f] = Cell(cross, at[f][0], at[f][1], e, f == 5);
			return out;
		}
		out.error = "a cross must be 4:3 (horizontal) or 3:4 (vertical) with square cells, not " + Shape(cross);
		return out;
	}

	LayoutFaces FacesFromStrip(const Image& strip)
	{
		LayoutFaces out;
		const uint32_t w = strip.width(), h = strip.height();
		if (!strip.isEmpty() && w == 6 * h)
		{
			for (uint32_t f = 0; f < 6; ++f) out.faces[f] = Cell(strip, f, 0, h);
			return out;
		}
		if (!strip.isEmpty() && h == 6 * w)
		{
			for (uint32_t f = 0; f < 6; ++f) out.faces[f] = Cell(strip, 0, f, w);
			return out;
		}
		out.error = "a strip must be 6:1 or 1:6 (six square faces in a row or a column), not " + Shape(strip);
		return out;
	}
}
