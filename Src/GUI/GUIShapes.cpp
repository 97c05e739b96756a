// Rounded frames and the top-rounded fill.
#include "GUI/GUIShapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include "Graphics/SpriteBatch.hpp"
#include "Graphics/Texture.hpp"

namespace kvo::GUIShapes
{
	namespace
	{
		constexpr double kPi = std::numbers::pi;

		// Appends n points of a quarter arc from angle a0 running clockwise on screen (decreasing angle).
		void Arc(const Double2 centre, const double radius, const double a0, const uint32_t n, const uint32_t first,
			const uint32_t end, std::vector<Double2>& out)
		{
			// Both ends are on the arc, so n must be at least 2: n = 3 from 90 degrees gives 90,
			// 45 and 0. first and end leave out points a neighbouring arc supplies.
			for (uint32_t i = first; i < end; ++i)
			{
				const double a = a0 - i * (kPi / 2) / (n - 1);
				out.push_back({ centre.x + std::cos(a) * radius, centre.y - std::sin(a) * radius });
			}
		}

		struct Grid
		{
			uint16_t idx[54];
			Grid()
			{
				static constexpr uint16_t kCell[6] = { 0, 1, 4, 4, 1, 5 };
				// Four vertices make a row, so the cell at row 1, column 2 adds 6 to kCell: 6, 7,
				// 10 and 10, 7, 11.
				for (uint16_t row = 0; row < 3; ++row)
					for (uint16_t col = 0; col < 3; ++col)
						for (uint16_t i = 0; i < 6; ++i) idx[(row * 3 + col) * 6 + i] = uint16_t(kCell[i] + col + row * 4);
			}
		};
	}

	const uint16_t* GridIndices()
	{
		// Built on the first call and kept to the program's end, so the pointer stays valid.
		static const Grid grid;
		return grid.idx;
	}

	void RoundedFrameOutline(const double x, const double y, const double w, const double h, const double r,
		const double inner, const double outer, const double scale, std::vector<Double2>& out)
	{
		out.clear();
		if (w == 0 && h == 0) return;
		const double c = std::min({ w / 2, h / 2, r });
		if (!(c > 0)) return;
		// The line string runs along the middle of the band, which is inner + outer wide. With c
		// 7, inner 0.6 and outer 0.7 the radius is 7.05 and the band covers 6.4 to 7.7.
		const double radius = c + (outer - inner) / 2;
		const uint32_t n = SpriteBatch::RoundCornerPoints(radius * scale);
		const bool noTopBottom = c >= w / 2;
		const bool noSides = c >= h / 2;
		const Double2 centres[4] = { { x + w - c, y + c }, { x + w - c, y + h - c }, { x + c, y + h - c }, { x + c, y + c } };
		for (uint32_t arc = 0; arc < 4; ++arc)
		{
			// Where a side has no length, two arcs meet in one point and the later one drops it.
			// The last arc also drops its end if that is the first arc's start. A circle with n 5
			// gives 5 + 4 + 4 + 3 = 16 points.
			const bool skipFirst = (arc == 1 && noSides) || (arc == 2 && noTopBottom) || (arc == 3 && noSides);
			const bool skipLast = arc == 3 && noTopBottom;
			Arc(centres[arc], radius, kPi / 2 - arc * kPi / 2, n, skipFirst ? 1 : 0, skipLast ? n - 1 : n, out);
		}
	}

	void TopRoundedOutline(const double x, const double y, const double w, const double h, const double r,
		const double scale, std::vector<Double2>& out)
	{
		out.clear();
		const double c = std::min({ w / 2, h / 2, r });
		if (!(c > 0)) return;
		const uint32_t n = SpriteBatch::RoundCornerPoints(c * scale);
		const bool noTop = c >= w / 2;
		Arc({ x + w - c, y + c }, c, kPi / 2, n, 0, n, out);
		out.push_back({ x + w, y + h });
		out.push_back({ x, y + h });
		// Runs from the left side up to the top; with no top edge its last point would repeat the
		// first one.
		Arc({ x + c, y + c }, c, kPi, n, 0, noTop ? n - 1 : n, out);
	}

	void TopRoundedGrid(const double x, const double y, const double w, const double h, const double r, const Color c, SpriteVertex out[16])
	{
		// At 0 the outer rows and columns collapse and the centre cell alone covers the rectangle.
		const double cs = std::max(0.0, std::min({ w / 2, h / 2, r }));
		const double xs[4] = { x, x + cs, x + w - cs, x + w };
		const double ys[4] = { y, y + cs, y + h - cs, y + h };
		static constexpr float kU[4] = { 0, 0.5f, 0.5f, 1 };
		// v stays at 0.5 from the second row down, so the bottom cells repeat the circle's middle
		// line and the lower corners stay square.
		static constexpr float kV[4] = { 0, 0.5f, 0.5f, 0.5f };
		for (uint32_t row = 0; row < 4; ++row)
			for (uint32_t col = 0; col < 4; ++col)
				out[row * 4 + col] = SpriteVertex{ float(xs[col]), float(ys[row]), kU[col], kV[row], c };
	}

	bool DrawRoundedFrame(IKelvoSprite& sprite, const double x, const double y, const double w, const double h,
		const double r, const double inner, const double outer, const Color c)
	{
		thread_local std::vector<Double2> points;
		RoundedFrameOutline(x, y, w, h, r, inner, outer, sprite.getScale(), points);
		if (points.size() < 2) return false;
		return sprite.drawLineString(points.data(), points.size(), nullptr, float(inner + outer), c, true);
	}

	bool DrawTopRoundedFill(IKelvoSprite& sprite, const double x, const double y, const double w, const double h,
		const double r, const Color c)
	{
		if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(r)) return false;
		if (sprite.getScale() * r <= SpriteBatch::kTextureThreshold)
		{
			SpriteVertex v[16];
			TopRoundedGrid(x, y, w, h, r, c, v);
			return sprite.drawTexturedMesh(sprite.getCircleTexture(), v, 16, GridIndices(), 54, nullptr, nullptr);
		}
		thread_local std::vector<Double2> points;
		thread_local std::vector<uint16_t> indices;
		TopRoundedOutline(x, y, w, h, r, sprite.getScale(), points);
		if (points.size() < 3) return false;
		indices.clear();
		// A fan around point 0, enough because the outline is convex: 6 points give 4 triangles,
		// (0, 1, 2) to (0, 4, 5).
		for (size_t k = 1; k + 1 < points.size(); ++k)
		{
			indices.insert(indices.end(), { 0, uint16_t(k), uint16_t(k + 1) });
		}
		return sprite.drawPolygonD(points.data(), points.size(), nullptr, indices.data(), indices.size(), c);
	}
}
