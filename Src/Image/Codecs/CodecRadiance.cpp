// Radiance RGBE pictures, our own reader. The header is a "#?RADIANCE" or "#?RGBE" line, variable lines up to an
// empty line (FORMAT must be 32-bit_rle_rgbe when given; EXPOSURE and the others are ignored, so values are taken as
// stored), then the resolution line, of which only "-Y height +X width" (rows top to bottom, left to right) is
// read. Each scanline is either flat (4 bytes a pixel) or run-length encoded per channel (starting 2, 2, width);
// the older run pixels (1, 1, 1, n) are not recognised and read as plain pixels. A pixel is R, G, B, E with
// value (c + 0.5) * 2^(E - 136), and 0 when E is 0.
// Limits: the header at most 64 KiB; sizes 1..kMaxImageSize, checked before the row buffers are made.
// Threads: any; no shared state.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "Base/Log.hpp"
#include "Image/Codecs/Codec.hpp"
#include "Image/HDRFile.hpp"

namespace kvo
{
	namespace
	{
		constexpr size_t kMaxHeaderBytes = 64 * 1024;

		bool Refuse(const std::string& reason)
		{
			Log::Write(LogLevel::Fail, FromUTF8("Radiance picture: " + reason));
			return false;
		}

		// One header line without its end; false at the end of the data or past the header's limit.
		bool ReadLine(codec::ByteSource& in, std::string& line, size_t& used)
		{
			line.clear();
			for (;;)
			{
				const int c = in.get();
				if (c < 0 || ++used > kMaxHeaderBytes) return false;
				if (c == '\n') break;
				line += char(c);
			}
			if (!line.empty() && line.back() == '\r') line.pop_back();
			return true;
		}

		// "-Y <height> +X <width>", single spaces as written by every writer; a number of 1 to 9 digits.
		bool ParseResolution(const std::string& line, uint32_t& width, uint32_t& height)
		{
			size_t at = 0;
			const auto literal = [&](const char* text) {
				const size_t n = std::char_traits<char>::length(text);
				if (line.compare(at, n, text) != 0) return false;
				at += n;
				return true;
			};
			const auto number = [&](uint32_t& value) {
				const size_t start = at;
				uint64_t v = 0;
				while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - start < 9) v = v * 10 + uint64_t(line[at++] - '0');
				value = uint32_t(v);
				return at > start && (at == line.size() || line[at] < '0' || line[at] > '9');
			};
			return literal("-Y ") && number(height) && literal(" +X ") && number(width) && at == line.size();
		}

		// One run-length scanline's channel: runs (count above 128: one byte repeated count - 128 times) and
		// literal stretches (count 1..128). Empty as the reason when the channel decoded.
		std::string DecodeChannel(codec::ByteSource& in, uint8_t* out, const uint32_t width)
		{
			uint32_t x = 0;
			while (x < width)
			{
				const int count = in.get();
				if (count < 0) return "truncated";
				if (count > 128)
				{
					const int value = in.get();
					if (value < 0) return "truncated";
					const uint32_t n = uint32_t(count - 128);
					if (n > width - x) return "a run goes past the row's end";
					for (uint32_t i = 0; i < n; ++i) out[size_t(x + i) * 4] = uint8_t(value);
					x += n;
				}
				else
				{
					if (count == 0) return "a run of length 0";
					const uint32_t n = uint32_t(count);
					if (n > width - x) return "a run goes past the row's end";
					for (uint32_t i = 0; i < n; ++i)
					{
						const int value = in.get();
						if (value < 0) return "truncated";
						out[size_t(x + i) * 4] = uint8_t(value);
					}
					x += n;
				}
			}
			return {};
		}
	}

	bool ReadRadiance(IReader& reader, IFloatRows& out)
	{
		codec::ByteSource in(reader);
		std::string line;
		size_t used = 0;
		if (!ReadLine(in, line, used) || (line != "#?RADIANCE" && line != "#?RGBE"))
		{
			return Refuse("no #?RADIANCE or #?RGBE line");
		}
		for (;;)
		{
			if (!ReadLine(in, line, used)) return Refuse("the header has no end");
			if (line.empty()) break;
			if (line.rfind("FORMAT=", 0) == 0 && line != "FORMAT=32-bit_rle_rgbe")
			{
				return Refuse("pixel format '" + line.substr(7) + "' is not 32-bit_rle_rgbe");
			}
		}
		uint32_t width = 0, height = 0;
		if (!ReadLine(in, line, used)) return Refuse("the resolution line is missing");
		if (!ParseResolution(line, width, height))
		{
			return Refuse("orientation '" + line + "' is not supported (only \"-Y height +X width\")");
		}
		if (!Image::IsValidSize(width, height))
		{
			return Refuse(std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to "
				+ std::to_string(kMaxImageSize) + " a side");
		}
		if (!out.begin(width, height)) return false;

		// 2^(E - 136) for each exponent byte; 0 for E = 0, which makes the pixel black.
		float scale[256];
		scale[0] = 0;
		for (int e = 1; e < 256; ++e) scale[e] = std::ldexp(1.0f, e - 136);
		std::vector<uint8_t> rgbe(size_t(width) * 4);
		std::vector<float> rgb(size_t(width) * 3);
		const std::string rowTruncated = " of " + std::to_string(height);
		for (uint32_t y = 0; y < height; ++y)
		{
			uint8_t* p = rgbe.data();
			if (!in.read(p, 4)) return Refuse("truncated at row " + std::to_string(y) + rowTruncated);
			const bool runLength = width >= 8 && width < 32768 && p[0] == 2 && p[1] == 2 && (p[2] & 0x80) == 0;
			if (runLength)
			{
				if ((uint32_t(p[2]) << 8 | p[3]) != width)
				{
					return Refuse("row " + std::to_string(y) + " is " + std::to_string(uint32_t(p[2]) << 8 | p[3])
						+ " pixels wide in a picture " + std::to_string(width) + " wide");
				}
				for (int channel = 0; channel < 4; ++channel)
				{
					const std::string fault = DecodeChannel(in, p + channel, width);
					if (fault == "truncated") return Refuse("truncated at row " + std::to_string(y) + rowTruncated);
					if (!fault.empty()) return Refuse("row " + std::to_string(y) + " is damaged: " + fault);
				}
			}
			else if (!in.read(p + 4, (size_t(width) - 1) * 4))
			{
				return Refuse("truncated at row " + std::to_string(y) + rowTruncated);
			}
			for (uint32_t x = 0; x < width; ++x)
			{
				const uint8_t* q = p + size_t(x) * 4;
				const float f = scale[q[3]];
				rgb[size_t(x) * 3 + 0] = (q[0] + 0.5f) * f;
				rgb[size_t(x) * 3 + 1] = (q[1] + 0.5f) * f;
				rgb[size_t(x) * 3 + 2] = (q[2] + 0.5f) * f;
			}
			out.rows(y, 1, rgb.data());
		}
		return true;
	}
}
