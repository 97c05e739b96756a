// The tool's icon, drawn by code.
#include "ProgramIcon.hpp"
#include <array>

namespace app
{
	namespace
	{
		struct P
		{
			double x, y;
		};

		// Inside a convex polygon whose corners run clockwise on screen (y down).
		template <size_t N>
		bool Inside(const std::array<P, N>& poly, const P p)
		{
			for (size_t i = 0; i < N; ++i)
			{
				const P a = poly[i], b = poly[(i + 1) % N];
				// Negative means p lies left of the edge from a to b, outside a clockwise outline;
				// zero, on the edge's line, passes.
				if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
			}
			return true;
		}
	}

	kvo::Image DrawProgramIcon(const uint32_t size)
	{
		kvo::Image image(size, size, kvo::Color(0, 0, 0, 0));
		// h is r times cos 30°, which makes the six outer corners a regular hexagon; r leaves 3%
		// of the side free above and below.
		const double s = size, cx = s / 2, cy = s / 2, r = s * 0.47, h = r * 0.8660254037844386;
		const P top{ cx, cy - r }, upperRight{ cx + h, cy - r / 2 }, lowerRight{ cx + h, cy + r / 2 };
		const P bottom{ cx, cy + r }, lowerLeft{ cx - h, cy + r / 2 }, upperLeft{ cx - h, cy - r / 2 }, centre{ cx, cy };
		// The three rhombi meet at centre and fill the hexagon, each listed clockwise for Inside.
		const std::array<P, 4> faces[3] = {
			{ top, upperRight, centre, upperLeft },
			{ upperLeft, centre, bottom, lowerLeft },
			{ centre, upperRight, lowerRight, bottom },
		};
		const double colours[3][3] = { { 170, 214, 255 }, { 70, 135, 215 }, { 35, 85, 160 } };
		constexpr int kSamples = 4;
		for (uint32_t y = 0; y < size; ++y)
		{
			for (uint32_t x = 0; x < size; ++x)
			{
				double sum[3] = { 0, 0, 0 };
				int covered = 0;
				for (int sy = 0; sy < kSamples; ++sy)
				{
					for (int sx = 0; sx < kSamples; ++sx)
					{
						const P p{ x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples };
						for (int f = 0; f < 3; ++f)
						{
							if (!Inside(faces[f], p)) continue;
							for (int c = 0; c < 3; ++c) sum[c] += colours[f][c];
							++covered;
							// A sample on an edge two faces share counts once, so covered stays at
							// most 16.
							break;
						}
					}
				}
				// Keeps the transparent fill and spares channel a division by zero.
				if (covered == 0) continue;
				// Dividing by covered, not 16, keeps edge colours undarkened; 4 samples of 16 give
				// alpha 64.25, cut to 64.
				const auto channel = [&](const int c) { return static_cast<uint8_t>(sum[c] / covered + 0.5); };
				image(x, y) = kvo::Color(channel(0), channel(1), channel(2),
					static_cast<uint8_t>(255.0 * covered / (kSamples * kSamples) + 0.5));
			}
		}
		return image;
	}
}
