// make-splash: draws the start-up picture "engine/splash.png" at build time: a rounded card with a soft vertical
// gradient, an isometric cube and the word KELVO in a blocky 5 x 7 letterform, with anti-aliased transparent
// corners. Usage: make-splash <output.png>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include "Base/String.hpp"
#include "Image/Image.hpp"

namespace
{
	constexpr int kWidth = 480;
	constexpr int kHeight = 240;
	constexpr double kRadius = 28.0;

	// 5 x 7 letters, one row per byte, bit 4 the leftmost column.
	constexpr unsigned char kK[7] = { 0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11 };
	constexpr unsigned char kE[7] = { 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F };
	constexpr unsigned char kL[7] = { 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F };
	constexpr unsigned char kV[7] = { 0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04 };
	constexpr unsigned char kO[7] = { 0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E };

	struct RGB { double r, g, b; };

	RGB Mix(const RGB& a, const RGB& b, const double t)
	{
		return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
	}

	// Coverage of the rounded card at a pixel centre: 1 inside, 0 outside, a one-pixel ramp at the edge.
	double CardCoverage(const double x, const double y)
	{
		const double cx = std::clamp(x, kRadius, kWidth - kRadius);
		const double cy = std::clamp(y, kRadius, kHeight - kRadius);
		const double d = std::hypot(x - cx, y - cy);
		return std::clamp(kRadius - d + 0.5, 0.0, 1.0);
	}

	// Signed area test: is p inside the convex quad a-b-c-d (clockwise or not)?
	bool InQuad(const double px, const double py, const double (&q)[8])
	{
		int sign = 0;
		for (int i = 0; i < 4; ++i)
		{
			const double ax = q[2 * i], ay = q[2 * i + 1];
			const double bx = q[(2 * i + 2) % 8], by = q[(2 * i + 3) % 8];
			const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
			const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
			if (s != 0)
			{
				if (sign != 0 && s != sign) return false;
				sign = s;
			}
		}
		return true;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: make-splash <output.png>\n");
		return 2;
	}
	kvo::Image image(kWidth, kHeight, kvo::Color(0, 0, 0, 0));
	const RGB top{ 28, 40, 62 };
	const RGB bottom{ 10, 14, 24 };
	const RGB faces[3] = { { 120, 190, 255 }, { 70, 130, 210 }, { 40, 85, 160 } };
	// Cube centred at (130, 120), edge 70: top, left and right faces as quads.
	const double c = 130, m = 120, e = 62, h = e * 0.5;
	const double topFace[8] = { c, m - e, c + e, m - e + h, c, m, c - e, m - e + h };
	const double leftFace[8] = { c - e, m - e + h, c, m, c, m + e, c - e, m + h };
	const double rightFace[8] = { c, m, c + e, m - e + h, c + e, m + h, c, m + e };
	const unsigned char* const letters[5] = { kK, kE, kL, kV, kO };
	constexpr int kCell = 7;        // pixels per letter cell
	constexpr int kLetterX = 238;   // left of the first letter
	constexpr int kLetterY = 96;

	for (int y = 0; y < kHeight; ++y)
	{
		for (int x = 0; x < kWidth; ++x)
		{
			// 4 x 4 supersampling keeps the cube's edges smooth.
			double r = 0, g = 0, b = 0;
			for (int sy = 0; sy < 4; ++sy)
			{
				for (int sx = 0; sx < 4; ++sx)
				{
					const double px = x + (sx + 0.5) / 4.0;
					const double py = y + (sy + 0.5) / 4.0;
					RGB colour = Mix(top, bottom, py / kHeight);
					if (InQuad(px, py, topFace)) colour = faces[0];
					else if (InQuad(px, py, leftFace)) colour = faces[1];
					else if (InQuad(px, py, rightFace)) colour = faces[2];
					const int lx = static_cast<int>(std::floor(px)) - kLetterX;
					const int ly = static_cast<int>(std::floor(py)) - kLetterY;
					if (lx >= 0 && ly >= 0 && ly < 7 * kCell)
					{
						const int letter = lx / (6 * kCell);
						const int column = (lx % (6 * kCell)) / kCell;
						if (letter < 5 && column < 5 && (letters[letter][ly / kCell] >> (4 - column) & 1))
						{
							colour = { 235, 242, 250 };
						}
					}
					r += colour.r;
					g += colour.g;
					b += colour.b;
				}
			}
			const double alpha = CardCoverage(x + 0.5, y + 0.5);
			image(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) = kvo::Color(static_cast<uint8_t>(r / 16),
				static_cast<uint8_t>(g / 16), static_cast<uint8_t>(b / 16), static_cast<uint8_t>(alpha * 255 + 0.5));
		}
	}
	if (!image.save(kvo::FromUTF8(argv[1]), kvo::ImageFormat::PNG))
	{
		std::fprintf(stderr, "make-splash: cannot write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
