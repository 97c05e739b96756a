// PPM, our own code: reads the ASCII form ("P3") and, since most files called .ppm are binary, also "P6";
// writes "P3". Maximum values above 255 are refused. Header fields may be separated by any white space and
// comments ('#' to the end of the line), as netpbm files are. Missing or non-numeric pixel data refuses the file.
#include <algorithm>
#include <cstdio>
#include <string>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

		// Skips white space and, when allowed, comments.
		void SkipSpace(ByteSource& in, bool comments)
		{
			for (;;)
			{
				const int c = in.peek();
				if (IsSpace(c))
				{
					in.get();
				}
				else if (comments && c == '#')
				{
					int d;
					do { d = in.get(); } while (d >= 0 && d != '\n' && d != '\r');
				}
				else
				{
					return;
				}
			}
		}

		// A decimal integer with optional sign, saturated far outside any meaningful value.
		bool ReadInt(ByteSource& in, bool comments, int64_t& value)
		{
			SkipSpace(in, comments);
			bool negative = false;
			if (in.peek() == '-' || in.peek() == '+')
			{
				negative = (in.get() == '-');
			}
			if (in.peek() < '0' || in.peek() > '9')
			{
				return false;
			}
			value = 0;
			while (in.peek() >= '0' && in.peek() <= '9')
			{
				const int digit = in.get() - '0';
				value = value < (int64_t(1) << 40) ? value * 10 + digit : value;
			}
			if (negative) value = -value;
			return true;
		}

		uint8_t Scale(int64_t value, int64_t maximum)
		{
			if (maximum == 255)
			{
				// Taken as they stand: the low eight bits.
				return static_cast<uint8_t>(value & 0xFF);
			}
			const double f = static_cast<double>(value) / static_cast<double>(maximum);
			return f > 1.0 ? 255 : (f < 0.0 ? 0 : static_cast<uint8_t>(f * 255.0 + 0.5));
		}
	}

	Image DecodePPM(IReader& reader)
	{
		ByteSource in(reader);
		uint8_t magic[2];
		if (!in.read(magic, 2) || magic[0] != 'P' || (magic[1] != '3' && magic[1] != '6'))
		{
			return Image();
		}
		const bool binary = magic[1] == '6';
		int64_t width = 0, height = 0, maximum = 0;
		if (!ReadInt(in, true, width) || !ReadInt(in, true, height) || !ReadInt(in, true, maximum)
			|| width < 1 || width > kMaxImageSize || height < 1 || height > kMaxImageSize || maximum < 1 || maximum > 255)
		{
			return Image();
		}
		const uint32_t w = static_cast<uint32_t>(width);
		const uint32_t h = static_cast<uint32_t>(height);
		if (binary)
		{
			// One white-space byte ends the header; the samples follow as bytes.
			if (!IsSpace(in.get()) || in.remaining() < static_cast<int64_t>(w) * h * 3)
			{
				return Image();
			}
			Image image(w, h);
			std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
			for (uint32_t y = 0; y < h; ++y)
			{
				if (!in.read(row.data(), row.size()))
				{
					return Image();
				}
				Color* out = image.row(y);
				for (uint32_t x = 0; x < w; ++x)
				{
					out[x] = Color(Scale(row[x * 3], maximum), Scale(row[x * 3 + 1], maximum), Scale(row[x * 3 + 2], maximum), 255);
				}
			}
			return image;
		}
		// Each ASCII sample takes at least two bytes ("0 "), so a file far too short is refused before the
		// image is allocated.
		if (in.remaining() < static_cast<int64_t>(w) * h * 6 - 1)
		{
			return Image();
		}
		Image image(w, h);
		Color* out = image.data();
		const size_t count = image.num_pixels();
		for (size_t i = 0; i < count; ++i)
		{
			int64_t r, g, b;
			if (!ReadInt(in, false, r) || !ReadInt(in, false, g) || !ReadInt(in, false, b))
			{
				return Image();
			}
			out[i] = Color(Scale(r, maximum), Scale(g, maximum), Scale(b, maximum), 255);
		}
		return image;
	}

	bool EncodePPM(const Image& image, IWriter& writer)
	{
		if (image.isEmpty())
		{
			return false;
		}
		std::string text = "P3\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
		constexpr size_t kFlushBytes = 1 << 16;
		text.reserve(kFlushBytes + 64);
		const Color* pixels = image.data();
		const size_t count = image.num_pixels();
		char line[16];
		for (size_t i = 0; i < count; ++i)
		{
			const int n = std::snprintf(line, sizeof(line), "%d %d %d\n", pixels[i].r, pixels[i].g, pixels[i].b);
			text.append(line, static_cast<size_t>(n));
			if (text.size() >= kFlushBytes)
			{
				if (!WriteAll(writer, text.data(), static_cast<int64_t>(text.size())))
				{
					return false;
				}
				text.clear();
			}
		}
		return WriteAll(writer, text.data(), static_cast<int64_t>(text.size()));
	}
}
