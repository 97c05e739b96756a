// Faces from panoramas, crosses and strips.
#include "CubeLayouts.hpp"

#include <algorithm>
#include <functional>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>
#include "Image/ColorLanes.hpp"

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

		// atan2 in single precision for whole rows (the loops vectorise): a polynomial on 0..1 (Abramowitz and
		// Stegun 4.4.49, error below 1e-5 rad, about 0.013 pixel of an 8192-wide panorama) folded to every octant.
		inline float FastAtan2(const float y, const float x)
		{
			const float ax = std::fabs(x), ay = std::fabs(y);
			const float hi = std::max(ax, ay), lo = std::min(ax, ay);
			const float a = lo / std::max(hi, 1e-30f);
			const float a2 = a * a;
			float r = a * (0.99997726f + a2 * (-0.33262347f + a2 * (0.19354346f + a2 * (-0.11643287f + a2 * (0.05265332f + a2 * -0.01172120f)))));
			r = ay > ax ? float(kPi / 2) - r : r;
			r = x < 0 ? float(kPi) - r : r;
			return y < 0 ? -r : r;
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
			explicit RowScratch(const uint32_t edge, const uint32_t panoramaWidth)
				: px(edge), py(edge), wx(edge), wy(edge), weights(size_t(panoramaWidth) + 4)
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
			// Places texel i exactly; returns its rho^2 (squared distance from the poles' axis).
			const auto exact = [&](const uint32_t i) {
				const float s = (float(i) + 0.5f) * step - 1;
				const float x = ox + s * sx, y = oy + s * sy, z = oz + s * sz;
				const float rho2 = std::max(x * x + z * z, 1e-12f);
				const float rho = std::sqrt(rho2);
				const float r2 = rho2 + y * y;
				row.px[i] = (0.5f + FastAtan2(x, z) / float(2 * kPi)) * width - 0.5f;
				row.py[i] = FastAtan2(rho, y) / float(kPi) * height - 0.5f;
				// d(phi) = (z dx - x dz) / rho^2, d(theta) = (y (x dx + z dz) / rho - rho dy) / r^2, per texel step.
				const float aU = (z * sx - x * sz) / rho2 * uScale * step, bU = (z * tx - x * tz) / rho2 * uScale * step;
				const float aV = (y * (x * sx + z * sz) / rho - rho * sy) / r2 * vScale * step;
				const float bV = (y * (x * tx + z * tz) / rho - rho * ty) / r2 * vScale * step;
				row.wx[i] = std::min(std::sqrt(aU * aU + bU * bU), width);
				row.wy[i] = std::sqrt(aV * aV + bV * bV);
				return rho2;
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
					for (uint32_t i = a + 1; i < b; ++i) exact(i);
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

		// Weights of the pixels (centres at whole numbers, each covering +-0.5) under a box from lo to hi: their
		// overlap with it over its width. Returns the first pixel; count gets how many.
		inline int32_t BoxWeights(const float lo, const float hi, float* weights, int32_t& count)
		{
			const int32_t first = Floor(lo + 0.5f);
			const int32_t last = std::max(first, -Floor(-(hi + 0.5f)) - 1);
			const float scale = 1.0f / (hi - lo);
			count = last - first + 1;
			for (int32_t i = 0; i < count; ++i)
			{
				const float p = float(first + i);
				weights[i] = std::max(0.0f, std::min(hi, p + 0.5f) - std::max(lo, p - 0.5f)) * scale;
			}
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

		// The mean of the pixels under a box by the general loops: any size, rows wrapping around.
		[[gnu::noinline]] Color TexelByLoops(const Image& image, const Box& box, float* xWeights)
		{
			const int32_t w = int32_t(image.width()), h = int32_t(image.height());
			int32_t columns = 0, rows = 0;
			const int32_t x0 = BoxWeights(box.cx - box.hx, box.cx + box.hx, xWeights, columns);
			float yWeights[64];
			// A box one pixel high (the usual case) covers two rows by the tent's weights: no loop needed.
			const int32_t y0 = box.hy > 0.5f ? BoxWeights(box.cy - box.hy, box.cy + box.hy, yWeights, rows) : Floor(box.cy);
			if (box.hy <= 0.5f)
			{
				rows = 2;
				yWeights[1] = box.cy - float(y0);
				yWeights[0] = 1 - yWeights[1];
			}
			Float4 sum = {};
			for (int32_t j = 0; j < rows; ++j)
			{
				const Color* row = image.row(uint32_t(std::clamp(y0 + j, 0, h - 1)));
				Float4 across = {};
				int32_t x = Wrap(x0, w);
				for (int32_t i = 0; i < columns; ++i, x = (x + 1 == w) ? 0 : x + 1) across += xWeights[i] * ColorLanes(row + x);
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

		// One row of texels from their places and footprints: each box at least one pixel wide, read from the level of
		// the pyramid where the box's shorter side covers one or two pixels.
		void SampleRow(const Pyramid& pyramid, RowScratch& row, Color* texels, const uint32_t edge)
		{
			const int deepest = int(pyramid.levels.size()) - 1;
			const Image& full = *pyramid.levels[0];
			const float fullWidth = float(full.width());
			for (uint32_t x = 0; x < edge; ++x)
			{
				const float wx = std::max(row.wx[x], 1.0f), wy = std::max(row.wy[x], 1.0f);
				if (deepest == 0)
				{
					texels[x] = BoxTexel(full, { row.px[x], row.py[x], 0.5f * std::min(wx, fullWidth), 0.5f * std::min(wy, 62.0f) }, row.weights.data());
					continue;
				}
				const int depth = std::clamp(std::ilogb(std::min(wx, wy)), 0, deepest);
				const float scale = 1.0f / float(1 << depth);
				const Image& image = *pyramid.levels[size_t(depth)];
				const Box box{ (row.px[x] + 0.5f) * scale - 0.5f, (row.py[x] + 0.5f) * scale - 0.5f,
					0.5f * std::min(wx * scale, float(image.width())), 0.5f * std::min(wy * scale, 62.0f) };
				texels[x] = BoxTexel(image, box, row.weights.data());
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

	LayoutFaces FacesFromPanorama(const Image& panorama, const uint32_t edge, const unsigned threads)
	{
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
		const uint32_t rows = 6 * edge;
		const unsigned count = std::min(rows, std::max(1u, threads ? threads : std::thread::hardware_concurrency()));
		std::vector<RowScratch> scratch;
		scratch.reserve(count);
		for (unsigned i = 0; i < count; ++i) scratch.emplace_back(edge, panorama.width());
		std::atomic<uint32_t> next{ 0 };
		auto work = [&](RowScratch& row) {
			for (uint32_t r = next.fetch_add(1); r < rows; r = next.fetch_add(1))
			{
				const int face = int(r / edge);
				const uint32_t y = r % edge;
				LocateRow(face, (float(y) + 0.5f) * 2.0f / float(edge) - 1, edge, float(panorama.width()), float(panorama.height()), row);
				SampleRow(pyramid, row, out.faces[face].row(y), edge);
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
