// Scalar block codecs: the BC1 reference encoder, BC2/BC3 alpha encoders and all block decoders.
// The reference encoder is written for clarity, one step per rule; the vectorised encoders must match it bit for
// bit, so any change here is a change of the file format's output and needs the same change there.
#include "BC.hpp"

#include <algorithm>
#include "Base/LittleEndian.hpp"

namespace kvo::bc
{
	namespace
	{
		uint16_t Quantise565(const int32_t r, const int32_t g, const int32_t b)
		{
			return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
		}
	}

	void EncodeBC1BlockReference(const Color* topLeft, const size_t rowPitch, uint8_t out[8])
	{
		int32_t px[16][3];
		for (int k = 0; k < 16; ++k)
		{
			const Color& c = topLeft[(k / 4) * rowPitch + (k % 4)];
			px[k][0] = c.r;
			px[k][1] = c.g;
			px[k][2] = c.b;
		}

		int32_t minC[3] = { 255, 255, 255 };
		int32_t maxC[3] = { 0, 0, 0 };
		for (const auto& p : px)
		{
			for (int c = 0; c < 3; ++c)
			{
				minC[c] = std::min(minC[c], p[c]);
				maxC[c] = std::max(maxC[c], p[c]);
			}
		}

		// Principal channel: the widest range; a later channel must be strictly wider to win.
		int principal = 0;
		for (int c = 1; c < 3; ++c)
		{
			if (maxC[c] - minC[c] > maxC[principal] - minC[principal])
			{
				principal = c;
			}
		}

		int32_t e0[3], e1[3];
		e0[principal] = maxC[principal];
		e1[principal] = minC[principal];

		int64_t sx = 0, sxx = 0;
		for (const auto& p : px)
		{
			sx += p[principal];
			sxx += p[principal] * p[principal];
		}

		for (int i = 0; i < 3; ++i)
		{
			if (i == principal)
			{
				continue;
			}
			if (minC[i] == maxC[i])
			{
				e0[i] = e1[i] = minC[i];
				continue;
			}
			// Least-squares line of channel i against the principal channel, evaluated at both ends of the
			// principal range. D > 0 here: a zero principal range would make every channel constant.
			int64_t sy = 0, sxy = 0;
			for (const auto& p : px)
			{
				sy += p[i];
				sxy += p[principal] * p[i];
			}
			const int64_t n = 16 * sxy - sx * sy;
			const int64_t b = sy * sxx - sx * sxy;
			const int64_t d = 16 * sxx - sx * sx;
			e0[i] = static_cast<int32_t>(std::clamp<int64_t>((b + n * maxC[principal]) / d, 0, 255));
			e1[i] = static_cast<int32_t>(std::clamp<int64_t>((b + n * minC[principal]) / d, 0, 255));
		}

		int32_t palette[4][3];
		for (int c = 0; c < 3; ++c)
		{
			palette[0][c] = e0[c];
			palette[1][c] = e1[c];
			palette[2][c] = (2 * e0[c] + e1[c]) / 3;
			palette[3][c] = (e0[c] + 2 * e1[c]) / 3;
		}

		uint32_t indices = 0;
		for (int k = 0; k < 16; ++k)
		{
			int32_t best = 0;
			int32_t bestDistance = INT32_MAX;
			for (int j = 0; j < 4; ++j)
			{
				int32_t distance = 0;
				for (int c = 0; c < 3; ++c)
				{
					const int32_t delta = px[k][c] - palette[j][c];
					distance += delta * delta;
				}
				if (distance < bestDistance)
				{
					bestDistance = distance;
					best = j;
				}
			}
			indices |= static_cast<uint32_t>(best) << (2 * k);
		}

		uint16_t c0 = Quantise565(e0[0], e0[1], e0[2]);
		uint16_t c1 = Quantise565(e1[0], e1[1], e1[2]);
		if (c0 == c1)
		{
			// Equal endpoints would select the three-colour mode; splitting the lowest green bit keeps four.
			c0 |= 0x20;
			c1 &= ~0x20;
		}
		else if (c0 < c1)
		{
			std::swap(c0, c1);
			indices ^= 0x55555555u;
		}
		PutU16LE(out, c0);
		PutU16LE(out + 2, c1);
		PutU32LE(out + 4, indices);
	}

	void EncodeBC2AlphaBlock(const Color* topLeft, const size_t rowPitch, uint8_t out[8])
	{
		for (int row = 0; row < 4; ++row)
		{
			uint32_t word = 0;
			for (int column = 0; column < 4; ++column)
			{
				// round(a / 17) in single precision; equal to (2a + 17) / 34 for every 8-bit a.
				const int32_t level = std::clamp(
					static_cast<int32_t>(topLeft[row * rowPitch + column].a * 0.05882353f + 0.5f), 0, 15);
				word |= static_cast<uint32_t>(level) << (4 * column);
			}
			PutU16LE(out + 2 * row, word);
		}
	}

	void EncodeBC3AlphaBlock(const Color* topLeft, const size_t rowPitch, uint8_t out[8])
	{
		int32_t lo = 255, hi = 0;
		for (int k = 0; k < 16; ++k)
		{
			const int32_t a = topLeft[(k / 4) * rowPitch + (k % 4)].a;
			lo = std::min(lo, a);
			hi = std::max(hi, a);
		}
		// A flat tile still gets two different endpoints so that the eight-value mode is always used.
		if (lo == hi)
		{
			if (hi < 255)
			{
				++hi;
			}
			else
			{
				--lo;
			}
		}
		static constexpr uint64_t kCodeOfStep[8] = { 1, 7, 6, 5, 4, 3, 2, 0 };
		const int32_t range = hi - lo;
		uint64_t codes = 0;
		for (int k = 0; k < 16; ++k)
		{
			const int32_t a = topLeft[(k / 4) * rowPitch + (k % 4)].a;
			const int32_t step = ((a - lo) * 7 + range / 2) / range;
			codes |= kCodeOfStep[step] << (3 * k);
		}
		out[0] = static_cast<uint8_t>(hi);
		out[1] = static_cast<uint8_t>(lo);
		for (int i = 0; i < 6; ++i)
		{
			out[2 + i] = static_cast<uint8_t>(codes >> (8 * i));
		}
	}

	namespace
	{
		template <bool kOpaque>
		void DecodeBC1Colours(const uint8_t in[8], Color* topLeft, const size_t rowPitch)
		{
			const uint32_t c0 = GetU16LE(in);
			const uint32_t c1 = GetU16LE(in + 2);
			const uint32_t indices = GetU32LE(in + 4);

			// Endpoints expand without bit replication: 0xF800 decodes to red 248.
			int32_t palette[4][3];
			for (int i = 0; i < 2; ++i)
			{
				const uint32_t c = i == 0 ? c0 : c1;
				palette[i][0] = ((c >> 11) & 0x1F) << 3;
				palette[i][1] = ((c >> 5) & 0x3F) << 2;
				palette[i][2] = (c & 0x1F) << 3;
			}
			for (int c = 0; c < 3; ++c)
			{
				if (c1 < c0)
				{
					palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
					palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
				}
				else
				{
					palette[2][c] = (palette[0][c] + palette[1][c] + 1) / 2;
					palette[3][c] = 0;
				}
			}
			for (int k = 0; k < 16; ++k)
			{
				const int32_t* p = palette[(indices >> (2 * k)) & 3];
				Color& pixel = topLeft[(k / 4) * rowPitch + (k % 4)];
				pixel.r = static_cast<uint8_t>(p[0]);
				pixel.g = static_cast<uint8_t>(p[1]);
				pixel.b = static_cast<uint8_t>(p[2]);
				if constexpr (kOpaque)
				{
					pixel.a = 255;
				}
			}
		}
	}

	void DecodeBC1Block(const uint8_t in[8], Color* topLeft, const size_t rowPitch)
	{
		DecodeBC1Colours<false>(in, topLeft, rowPitch);
	}

	void DecodeBC1BlockOpaque(const uint8_t in[8], Color* topLeft, const size_t rowPitch)
	{
		DecodeBC1Colours<true>(in, topLeft, rowPitch);
	}

	void DecodeBC2AlphaBlock(const uint8_t in[8], Color* topLeft, const size_t rowPitch)
	{
		for (int row = 0; row < 4; ++row)
		{
			const uint32_t word = GetU16LE(in + 2 * row);
			for (int column = 0; column < 4; ++column)
			{
				topLeft[row * rowPitch + column].a = static_cast<uint8_t>(((word >> (4 * column)) & 0xF) * 17);
			}
		}
	}

	void DecodeBC3AlphaBlock(const uint8_t in[8], Color* topLeft, const size_t rowPitch)
	{
		const int32_t a0 = in[0];
		const int32_t a1 = in[1];
		int32_t values[8] = { a0, a1 };
		if (a0 > a1)
		{
			for (int c = 2; c < 8; ++c)
			{
				values[c] = ((8 - c) * a0 + (c - 1) * a1) / 7;
			}
		}
		else
		{
			for (int c = 2; c < 6; ++c)
			{
				values[c] = ((6 - c) * a0 + (c - 1) * a1) / 5;
			}
			values[6] = 0;
			values[7] = 255;
		}
		uint64_t codes = 0;
		for (int i = 0; i < 6; ++i)
		{
			codes |= static_cast<uint64_t>(in[2 + i]) << (8 * i);
		}
		for (int k = 0; k < 16; ++k)
		{
			topLeft[(k / 4) * rowPitch + (k % 4)].a = static_cast<uint8_t>(values[(codes >> (3 * k)) & 7]);
		}
	}
}
