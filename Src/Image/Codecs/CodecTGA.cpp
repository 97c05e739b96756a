// TGA, our own code: reads 24- and 32-bit true-colour files, uncompressed (type 2) or run-length encoded
// (type 10), either row order; writes uncompressed 32-bit top-down files. A run that would pass the last pixel
// makes the file invalid rather than being cut, since everything after it is misaligned anyway.
#include <algorithm>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		constexpr size_t kHeaderBytes = 18;
		constexpr size_t kIdLength = 0;
		constexpr size_t kColorMapType = 1;
		constexpr size_t kImageType = 2;
		constexpr size_t kColorMapLength = 5;
		constexpr size_t kColorMapEntryBits = 7;
		constexpr size_t kWidth = 12;
		constexpr size_t kHeight = 14;
		constexpr size_t kPixelDepth = 16;
		constexpr size_t kDescriptor = 17;
		constexpr uint8_t kTopDown = 0x20;
		constexpr uint8_t kTypeTrueColor = 2;
		constexpr uint8_t kTypeTrueColorRLE = 10;

		Color FromStored(const uint8_t* p, uint32_t bytesPerPixel)
		{
			return Color(p[2], p[1], p[0], bytesPerPixel == 4 ? p[3] : 255);
		}

		// Decodes the run-length packets into pixels in stored order; false when the data ends early or a
		// packet runs past the last pixel.
		bool DecodeRLE(const std::vector<uint8_t>& data, uint32_t bytesPerPixel, Color* out, size_t total)
		{
			size_t in = 0;
			size_t filled = 0;
			while (filled < total)
			{
				if (in >= data.size())
				{
					return false;
				}
				const uint8_t packet = data[in++];
				const size_t count = (packet & 0x7F) + 1u;
				if (count > total - filled)
				{
					return false;
				}
				if (packet & 0x80)
				{
					if (data.size() - in < bytesPerPixel)
					{
						return false;
					}
					const Color c = FromStored(&data[in], bytesPerPixel);
					in += bytesPerPixel;
					for (size_t i = 0; i < count; ++i) out[filled++] = c;
				}
				else
				{
					if ((data.size() - in) / bytesPerPixel < count)
					{
						return false;
					}
					for (size_t i = 0; i < count; ++i, in += bytesPerPixel) out[filled++] = FromStored(&data[in], bytesPerPixel);
				}
			}
			return true;
		}
	}

	Image DecodeTGA(IReader& reader)
	{
		uint8_t header[kHeaderBytes];
		if (reader.read(header, kHeaderBytes) != static_cast<int64_t>(kHeaderBytes))
		{
			return Image();
		}
		const uint32_t depth = header[kPixelDepth];
		const uint8_t type = header[kImageType];
		const uint32_t w = GetU16LE(header + kWidth);
		const uint32_t h = GetU16LE(header + kHeight);
		if ((depth != 24 && depth != 32) || (type != kTypeTrueColor && type != kTypeTrueColorRLE) || !Image::IsValidSize(w, h))
		{
			return Image();
		}
		const uint32_t bytesPerPixel = depth / 8;
		// The ID field and a colour map that a true-colour file may still carry lie between header and pixels.
		int64_t skip = header[kIdLength];
		if (header[kColorMapType] == 1)
		{
			skip += static_cast<int64_t>(GetU16LE(header + kColorMapLength)) * ((header[kColorMapEntryBits] + 7) / 8);
		}
		const int64_t dataStart = reader.getPos() + skip;
		if (dataStart > reader.size() || !reader.setPos(dataStart))
		{
			return Image();
		}
		const bool topDown = (header[kDescriptor] & kTopDown) != 0;
		const size_t total = static_cast<size_t>(w) * h;

		if (type == kTypeTrueColor)
		{
			const uint32_t stride = w * bytesPerPixel;
			if (reader.size() - reader.getPos() < static_cast<int64_t>(stride) * h)
			{
				return Image();
			}
			Image image(w, h);
			std::vector<uint8_t> row(stride);
			for (uint32_t i = 0; i < h; ++i)
			{
				if (reader.read(row.data(), stride) != stride)
				{
					return Image();
				}
				Color* out = image.row(topDown ? i : h - 1 - i);
				for (uint32_t x = 0; x < w; ++x) out[x] = FromStored(&row[x * bytesPerPixel], bytesPerPixel);
			}
			return image;
		}

		std::vector<uint8_t> data;
		// Every packet holds at most 128 pixels, so a file too short to cover the image is refused before the
		// image is allocated.
		const int64_t minimum = static_cast<int64_t>((total + 127) / 128) * (1 + bytesPerPixel);
		if (reader.size() - reader.getPos() < minimum || !ReadRest(reader, data))
		{
			return Image();
		}
		Image image(w, h);
		if (!DecodeRLE(data, bytesPerPixel, image.data(), total))
		{
			return Image();
		}
		if (!topDown)
		{
			std::vector<Color> swapRow(w);
			for (uint32_t y = 0; y < h / 2; ++y)
			{
				Color* a = image.row(y);
				Color* b = image.row(h - 1 - y);
				std::copy(a, a + w, swapRow.data());
				std::copy(b, b + w, a);
				std::copy(swapRow.data(), swapRow.data() + w, b);
			}
		}
		return image;
	}

	bool EncodeTGA(const Image& image, IWriter& writer)
	{
		if (image.isEmpty())
		{
			return false;
		}
		uint8_t header[kHeaderBytes] = {};
		header[kImageType] = kTypeTrueColor;
		PutU16LE(header + kWidth, image.width());
		PutU16LE(header + kHeight, image.height());
		header[kPixelDepth] = 32;
		header[kDescriptor] = kTopDown;
		if (!WriteAll(writer, header, kHeaderBytes))
		{
			return false;
		}
		const uint32_t w = image.width();
		std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
		for (uint32_t y = 0; y < image.height(); ++y)
		{
			const Color* in = image.row(y);
			for (uint32_t x = 0; x < w; ++x)
			{
				row[x * 4 + 0] = in[x].b;
				row[x * 4 + 1] = in[x].g;
				row[x * 4 + 2] = in[x].r;
				row[x * 4 + 3] = in[x].a;
			}
			if (!WriteAll(writer, row.data(), static_cast<int64_t>(row.size())))
			{
				return false;
			}
		}
		return true;
	}
}
