// HDR files made by the tests: Radiance files from RGBE pixels (flat or run-length rows, written here by hand) and
// OpenEXR files through the OpenEXR library, so no binary fixture is committed. Suites that include this header
// link the OpenEXR library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <half.h>

namespace kvo::test
{
	using RGBE = std::array<uint8_t, 4>;

	// The value a Radiance reader gives for mantissa c under exponent e.
	inline float RGBEValue(uint8_t c, uint8_t e)
	{
		return e == 0 ? 0.0f : std::ldexp(c + 0.5f, int(e) - 136);
	}

	// The RGBE pixel just below a colour (every component truncated under the largest one's exponent).
	inline RGBE ToRGBE(float r, float g, float b)
	{
		const float m = std::max({ r, g, b });
		if (!(m > 1e-32f)) return { 0, 0, 0, 0 };
		int e = 0;
		std::frexp(m, &e);
		const float scale = std::ldexp(1.0f, 8 - e);
		const auto q = [&](float v) { return uint8_t(std::clamp(v * scale, 0.0f, 255.0f)); };
		return { q(r), q(g), q(b), uint8_t(e + 128) };
	}

	// One channel of a run-length row: runs of three or more equal bytes as runs, the rest as literal stretches.
	inline void PutRunLengthChannel(std::string& out, const std::vector<RGBE>& row, int channel)
	{
		const size_t w = row.size();
		size_t x = 0;
		while (x < w)
		{
			size_t run = 1;
			while (x + run < w && run < 127 && row[x + run][channel] == row[x][channel]) ++run;
			if (run >= 3)
			{
				out += char(128 + run);
				out += char(row[x][channel]);
				x += run;
				continue;
			}
			size_t start = x, n = 0;
			while (x < w && n < 128)
			{
				if (x + 2 < w && row[x][channel] == row[x + 1][channel] && row[x][channel] == row[x + 2][channel]) break;
				++x;
				++n;
			}
			out += char(n);
			for (size_t i = start; i < start + n; ++i) out += char(row[i][channel]);
		}
	}

	// A Radiance file: `header` lines after the first, the resolution line, then the rows.
	inline std::string RadianceFile(uint32_t w, uint32_t h, const std::vector<RGBE>& pixels, bool runLength,
		const std::string& header = "FORMAT=32-bit_rle_rgbe\n")
	{
		std::string out = "#?RADIANCE\n" + header + "\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
		for (uint32_t y = 0; y < h; ++y)
		{
			const std::vector<RGBE> row(pixels.begin() + size_t(y) * w, pixels.begin() + size_t(y + 1) * w);
			if (runLength)
			{
				out += { char(2), char(2), char(w >> 8), char(w & 0xFF) };
				for (int c = 0; c < 4; ++c) PutRunLengthChannel(out, row, c);
			}
			else
			{
				for (const RGBE& p : row) out.append(reinterpret_cast<const char*>(p.data()), 4);
			}
		}
		return out;
	}

	// An OpenEXR file of linear RGB pixels (three floats each) with the channels named in `channels` ("RGBA", "RGB"
	// or "Y", which takes the red values), half or float, its data window starting at (x0, y0).
	inline void WriteOpenEXR(const std::string& path, int w, int h, const std::vector<float>& rgb, const std::string& channels,
		Imf::PixelType type, int x0 = 0, int y0 = 0)
	{
		Imf::Header header(Imath::Box2i({ x0, y0 }, { x0 + w - 1, y0 + h - 1 }), Imath::Box2i({ x0, y0 }, { x0 + w - 1, y0 + h - 1 }));
		for (const char c : channels) header.channels().insert(std::string(1, c), Imf::Channel(type));
		std::vector<float> floats(size_t(w) * h * 4);
		std::vector<half> halves(floats.size());
		for (size_t i = 0; i < size_t(w) * h; ++i)
		{
			for (int c = 0; c < 3; ++c) floats[i * 4 + c] = rgb[i * 3 + c];
			floats[i * 4 + 3] = 1.0f;
		}
		for (size_t i = 0; i < floats.size(); ++i) halves[i] = half(floats[i]);
		char* base = type == Imf::HALF ? reinterpret_cast<char*>(halves.data()) : reinterpret_cast<char*>(floats.data());
		const size_t size = type == Imf::HALF ? sizeof(half) : sizeof(float);
		const size_t xStride = 4 * size, yStride = size_t(w) * xStride;
		base -= (ptrdiff_t(x0) * ptrdiff_t(xStride) + ptrdiff_t(y0) * ptrdiff_t(yStride));
		Imf::FrameBuffer frame;
		for (const char c : channels)
		{
			const int at = c == 'G' ? 1 : c == 'B' ? 2 : c == 'A' ? 3 : 0;
			frame.insert(std::string(1, c), Imf::Slice(type, base + at * size, xStride, yStride));
		}
		Imf::OutputFile file(path.c_str(), header);
		file.setFrameBuffer(frame);
		file.writePixels(h);
	}
}
