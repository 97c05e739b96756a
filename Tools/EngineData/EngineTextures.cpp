// engine-textures: draws the 2D renderer's built-in pictures into a folder as PNG files, for packing into the
// engine asset archive at build time.
//   engine-textures OUTPUT_FOLDER
// circleN.png: a white disc filling the N x N square, alpha = the disc's coverage of each pixel (16 samples).
// box-shadowN.png: white, alpha full at the centre and falling smoothly to 0 towards every edge, per axis, so a
// nine-slice at texture coordinates 0, 0.5 and 1 draws a soft-edged rectangle.
#include <cmath>
#include <cstdio>
#include <string>
#include "Base/FileSystem.hpp"
#include "Image/Image.hpp"

using namespace kvo;

namespace
{
	Image Circle(uint32_t size)
	{
		Image image(size, size);
		const double radius = size / 2.0;
		constexpr int kSamples = 4;
		for (uint32_t y = 0; y < size; ++y)
		{
			for (uint32_t x = 0; x < size; ++x)
			{
				int inside = 0;
				for (int sy = 0; sy < kSamples; ++sy)
				{
					for (int sx = 0; sx < kSamples; ++sx)
					{
						const double px = x + (sx + 0.5) / kSamples - radius;
						const double py = y + (sy + 0.5) / kSamples - radius;
						inside += (px * px + py * py <= radius * radius);
					}
				}
				image(x, y) = Color(255, 255, 255, static_cast<uint8_t>((inside * 255 + kSamples * kSamples / 2) / (kSamples * kSamples)));
			}
		}
		return image;
	}

	// 0 at the edge, 1 over the middle fifth, with a smooth (cubic) shoulder between.
	double Falloff(double distanceToEdge)
	{
		const double t = std::fmin(1.0, std::fmax(0.0, distanceToEdge / 0.4));
		return t * t * (3.0 - 2.0 * t);
	}

	Image BoxShadow(uint32_t size)
	{
		Image image(size, size);
		for (uint32_t y = 0; y < size; ++y)
		{
			const double v = (y + 0.5) / size;
			const double fy = Falloff(std::fmin(v, 1.0 - v));
			for (uint32_t x = 0; x < size; ++x)
			{
				const double u = (x + 0.5) / size;
				const double a = Falloff(std::fmin(u, 1.0 - u)) * fy;
				image(x, y) = Color(255, 255, 255, static_cast<uint8_t>(std::lround(a * 255.0)));
			}
		}
		return image;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: engine-textures OUTPUT_FOLDER\n");
		return 2;
	}
	const String folder = FromUTF8(argv[1]);
	FileSystem::CreateDirectories(folder);
	bool ok = true;
	for (const uint32_t size : { 128u, 64u, 32u, 16u, 8u, 4u })
	{
		ok = Circle(size).save(folder + u"/circle" + ToString(size) + u".png") && ok;
	}
	for (const uint32_t size : { 256u, 128u, 64u, 32u, 16u, 8u })
	{
		ok = BoxShadow(size).save(folder + u"/box-shadow" + ToString(size) + u".png") && ok;
	}
	return ok ? 0 : 1;
}
