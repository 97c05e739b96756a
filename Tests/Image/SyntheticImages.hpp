// Deterministic test pictures made by code, shared by the image tests and the BC1 benchmark.
// "Photographic" stands for what compressors meet in practice: smooth shading over several scales, hard edges
// between objects, and a little sensor grain. Same seed, same pixels, on every machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include "Image/Image.hpp"

namespace kvo::test
{
	// Small fast generator (xorshift64*): good enough for test data, identical everywhere.
	class TestRandom
	{
	public:
		// Xorshift can't leave a state of zero, and the added 1 keeps seed 0 away from it. The
		// multiplication spreads small neighbouring seeds over the 64 bits.
		explicit TestRandom(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
		// The product is only returned, not stored back; its upper half is taken because the high
		// bits of a product are the better mixed ones.
		uint32_t next()
		{
			m_state ^= m_state >> 12;
			m_state ^= m_state << 25;
			m_state ^= m_state >> 27;
			return static_cast<uint32_t>((m_state * 0x2545F4914F6CDD1Dull) >> 32);
		}
		// n must not be 0. below(20) gives 0 to 19.
		uint32_t below(uint32_t n) { return next() % n; }

	private:
		uint64_t m_state;
	};

	// One draw fills a whole pixel, alpha included, so transparent pixels with arbitrary colour
	// occur.
	inline Image NoiseImage(uint32_t width, uint32_t height, uint64_t seed)
	{
		Image image(width, height);
		TestRandom random(seed);
		for (size_t i = 0; i < image.num_pixels(); ++i)
		{
			const uint32_t v = random.next();
			image.data()[i] = Color(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24));
		}
		return image;
	}

	inline Image GradientImage(uint32_t width, uint32_t height)
	{
		Image image(width, height);
		for (uint32_t y = 0; y < height; ++y)
		{
			for (uint32_t x = 0; x < width; ++x)
			{
				// The max() calls avoid a division by zero for sides of one pixel. Alpha falls
				// from 255 to 0 and starts again after 256 columns.
				image(x, y) = Color(uint8_t(x * 255 / std::max(width - 1, 1u)), uint8_t(y * 255 / std::max(height - 1, 1u)),
					uint8_t((x + y) * 127 / std::max(width + height - 2, 1u)), uint8_t(255 - x % 256));
			}
		}
		return image;
	}

	// Value noise over three octaves, a few flat-shaded discs with hard edges, and +-3 grain.
	inline Image PhotographicImage(uint32_t width, uint32_t height, uint64_t seed)
	{
		// One generator serves the lattices, the discs and the grain in turn, so an added or moved
		// draw changes everything drawn after it.
		TestRandom random(seed);
		struct Octave
		{
			uint32_t cell;
			std::vector<float> lattice;	// (cols x rows) x 3 channels
			uint32_t cols;
		};
		std::vector<Octave> octaves;
		for (const uint32_t cell : { 256u, 48u, 9u })
		{
			// Interpolation reads the column after the pixel's own cell. At width 300 and cell
			// 256, x = 299 lies in column 1 and reads column 2, so 300 / 256 + 2 = 3 columns are
			// needed.
			Octave octave{ cell, {}, width / cell + 2 };
			const uint32_t rows = height / cell + 2;
			octave.lattice.resize(size_t(octave.cols) * rows * 3);
			for (float& v : octave.lattice)
			{
				v = float(random.below(1000)) / 1000.0f;
			}
			octaves.push_back(std::move(octave));
		}
		struct Disc
		{
			float x, y, r;
			float colour[3];
		};
		std::vector<Disc> discs(12);
		for (Disc& d : discs)
		{
			// Needs a width and height above 0, as below() divides by them.
			d.x = float(random.below(width));
			d.y = float(random.below(height));
			d.r = float(width) * float(4 + random.below(20)) / 100.0f;
			for (float& c : d.colour)
			{
				c = float(random.below(256));
			}
		}
		// In the order of the octaves, coarsest first. With the base of 10 the sum stays under
		// 245, so the noise alone doesn't saturate.
		const float weights[3] = { 150.0f, 60.0f, 25.0f };

		Image image(width, height);
		for (uint32_t y = 0; y < height; ++y)
		{
			for (uint32_t x = 0; x < width; ++x)
			{
				float c[3] = { 10.0f, 10.0f, 10.0f };
				for (size_t o = 0; o < octaves.size(); ++o)
				{
					const Octave& octave = octaves[o];
					const uint32_t cx = x / octave.cell, cy = y / octave.cell;
					const float fx = float(x % octave.cell) / float(octave.cell);
					const float fy = float(y % octave.cell) / float(octave.cell);
					// Flattens the slope at cell borders, so no creases show there: 0.25 becomes
					// 0.15625.
					const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
					for (int ch = 0; ch < 3; ++ch)
					{
						auto at = [&](uint32_t i, uint32_t j) { return octave.lattice[(size_t(j) * octave.cols + i) * 3 + ch]; };
						const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
						const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
						c[ch] += weights[o] * (top + (bottom - top) * sy);
					}
				}
				for (const Disc& d : discs)
				{
					const float dx = float(x) - d.x, dy = float(y) - d.y;
					if (dx * dx + dy * dy < d.r * d.r)
					{
						// Runs from 0.5 at the disc's top to 1.0 at its bottom.
						const float shade = 0.75f + 0.25f * (dy / d.r);
						for (int ch = 0; ch < 3; ++ch)
						{
							// Applied disc by disc, so where several overlap the last one weighs
							// most.
							c[ch] = 0.4f * c[ch] + 0.6f * d.colour[ch] * shade;
						}
					}
				}
				const uint32_t grain = random.next();
				uint8_t out[3];
				for (int ch = 0; ch < 3; ++ch)
				{
					// Each channel takes its own byte of the draw; % 7 gives 0 to 6, hence -3 to
					// 3.
					const float v = c[ch] + float(int((grain >> (8 * ch)) % 7) - 3);
					// Grain can push a dark pixel below 0, and converting an out-of-range float to
					// uint8_t is undefined.
					out[ch] = uint8_t(std::clamp(v, 0.0f, 255.0f));
				}
				image(x, y) = Color(out[0], out[1], out[2], 255);
			}
		}
		return image;
	}
}
