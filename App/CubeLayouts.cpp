// Faces from panoramas, crosses and strips.
#include "CubeLayouts.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace app
{
	namespace
	{
		constexpr double kPi = std::numbers::pi;
		constexpr int kMaxSamplesPerAxis = 16;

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

		struct Accum
		{
			double r = 0, g = 0, b = 0, a = 0;
			void add(const kvo::Color& c, double w)
			{
				r += c.r * w;
				g += c.g * w;
				b += c.b * w;
				a += c.a * w;
			}
			kvo::Color colour(double scale) const
			{
				auto q = [scale](double v) { return uint8_t(std::clamp(std::lround(v * scale), 0L, 255L)); };
				return kvo::Color(q(r), q(g), q(b), q(a));
			}
		};

		// Samples of the panorama at pixel-centre coordinates: x wraps around, y clamps at the poles.
		class PanoramaSampler
		{
		public:
			explicit PanoramaSampler(const Image& image)
				: m_image(image), m_w(int32_t(image.width())), m_h(int32_t(image.height()))
			{
			}

			// Pixel-centre coordinates of a direction.
			void locate(const Direction& d, double& px, double& py) const
			{
				double u = 0, v = 0;
				PanoramaCoordinates(d, u, v);
				px = u * m_w - 0.5;
				py = v * m_h - 0.5;
			}

			// The shortest horizontal distance between two x coordinates on the wrapped row.
			double wrappedDistance(double a, double b) const
			{
				double d = std::fabs(a - b);
				return std::min(d, m_w - d);
			}

			void bilinear(double px, double py, double weight, Accum& out) const
			{
				const double fx = std::floor(px), fy = std::floor(py);
				const double ax = px - fx, ay = py - fy;
				const int32_t x0 = wrapX(int32_t(fx)), x1 = wrapX(int32_t(fx) + 1);
				const int32_t y0 = clampY(int32_t(fy)), y1 = clampY(int32_t(fy) + 1);
				out.add(m_image(x0, y0), weight * (1 - ax) * (1 - ay));
				out.add(m_image(x1, y0), weight * ax * (1 - ay));
				out.add(m_image(x0, y1), weight * (1 - ax) * ay);
				out.add(m_image(x1, y1), weight * ax * ay);
			}

			// Catmull-Rom over 4 x 4 pixels.
			kvo::Color bicubic(double px, double py) const
			{
				const double fx = std::floor(px), fy = std::floor(py);
				double wx[4], wy[4];
				Weights(px - fx, wx);
				Weights(py - fy, wy);
				Accum sum;
				for (int j = 0; j < 4; ++j)
				{
					const int32_t y = clampY(int32_t(fy) - 1 + j);
					for (int i = 0; i < 4; ++i) sum.add(m_image(wrapX(int32_t(fx) - 1 + i), y), wx[i] * wy[j]);
				}
				return sum.colour(1.0);
			}

		private:
			static void Weights(double t, double (&w)[4])
			{
				const double t2 = t * t, t3 = t2 * t;
				w[0] = 0.5 * (-t3 + 2 * t2 - t);
				w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
				w[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
				w[3] = 0.5 * (t3 - t2);
			}
			int32_t wrapX(int32_t x) const { return ((x % m_w) + m_w) % m_w; }
			int32_t clampY(int32_t y) const { return std::clamp(y, 0, m_h - 1); }

			const Image& m_image;
			int32_t m_w, m_h;
		};

		// One face texel: its footprint on the panorama decides between averaging a grid of samples and one
		// bicubic sample.
		kvo::Color FaceTexel(const PanoramaSampler& sampler, int face, double s, double t, double step)
		{
			double px = 0, py = 0, sx = 0, sy = 0, tx = 0, ty = 0;
			sampler.locate(CubeDirection(face, s, t), px, py);
			sampler.locate(CubeDirection(face, s + step, t), sx, sy);
			sampler.locate(CubeDirection(face, s, t + step), tx, ty);
			const double across = std::max(sampler.wrappedDistance(sx, px), sampler.wrappedDistance(tx, px));
			const double down = std::max(std::fabs(sy - py), std::fabs(ty - py));
			const int nx = std::clamp(int(std::ceil(across - 1e-9)), 1, kMaxSamplesPerAxis);
			const int ny = std::clamp(int(std::ceil(down - 1e-9)), 1, kMaxSamplesPerAxis);
			if (nx == 1 && ny == 1) return sampler.bicubic(px, py);
			// A grid over the texel in s and t, as fine as the footprint is wide along either axis.
			const int n = std::max(nx, ny);
			Accum sum;
			const double weight = 1.0 / (double(n) * n);
			for (int j = 0; j < n; ++j)
			{
				const double tj = t + ((j + 0.5) / n - 0.5) * step;
				for (int i = 0; i < n; ++i)
				{
					const double si = s + ((i + 0.5) / n - 0.5) * step;
					double qx = 0, qy = 0;
					sampler.locate(CubeDirection(face, si, tj), qx, qy);
					sampler.bilinear(qx, qy, weight, sum);
				}
			}
			return sum.colour(1.0);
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
		const PanoramaSampler sampler(panorama);
		const double step = 2.0 / edge;
		const uint32_t rows = 6 * edge;
		std::atomic<uint32_t> next{ 0 };
		auto work = [&] {
			for (uint32_t r = next.fetch_add(1); r < rows; r = next.fetch_add(1))
			{
				const int face = int(r / edge);
				const uint32_t y = r % edge;
				const double t = (y + 0.5) * step - 1;
				kvo::Color* row = out.faces[face].row(y);
				for (uint32_t x = 0; x < edge; ++x) row[x] = FaceTexel(sampler, face, (x + 0.5) * step - 1, t, step);
			}
		};
		const unsigned count = std::max(1u, threads ? threads : std::thread::hardware_concurrency());
		std::vector<std::thread> helpers;
		for (unsigned i = 1; i < count && i < rows; ++i) helpers.emplace_back(work);
		work();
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
