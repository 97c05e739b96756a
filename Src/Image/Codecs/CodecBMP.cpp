// BMP, our own code: reads uncompressed 8-, 24- and 32-bit files with the 40-byte information header, writes
// 24-bit bottom-up files. Every size is checked before allocation and every row is read whole or not at all.
#include <cstring>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		// File header (14 bytes) and information header (40 bytes), as byte offsets.
		constexpr size_t kHeaderBytes = 54;
		constexpr size_t kOffBits = 10;
		constexpr size_t kInfoSize = 14;
		constexpr size_t kWidth = 18;
		constexpr size_t kHeight = 22;
		constexpr size_t kPlanes = 26;
		constexpr size_t kBitCount = 28;
		constexpr size_t kCompression = 30;
		constexpr size_t kSizeImage = 34;
		constexpr size_t kClrUsed = 46;
		constexpr uint32_t kInfoHeaderBytes = 40;

		// Row size in a 24-bit file, padding included. 3w + (w mod 4) leaves the same remainder as
		// 4w, so it divides by four: width 5 gives 15 + 1 = 16, width 6 gives 18 + 2 = 20.
		uint32_t Stride24(uint32_t width) { return width * 3 + (width % 4); }
	}

	// Consumes header, palette and rows in file order from the reader's current position. The
	// first failed check returns an empty image, and the reader is not rewound.
	Image DecodeBMP(IReader& reader)
	{
		uint8_t header[kHeaderBytes];
		// The length test must come first: after a short read the rest of the header array is
		// uninitialised.
		if (reader.read(header, kHeaderBytes) != static_cast<int64_t>(kHeaderBytes) || header[0] != 'B' || header[1] != 'M'
			|| GetU32LE(header + kInfoSize) != kInfoHeaderBytes || GetU32LE(header + kCompression) != 0)
		{
			return Image();
		}
		const int64_t width = static_cast<int32_t>(GetU32LE(header + kWidth));
		// The sign carries the row order, so the field is read as signed. Widening to 64 bits lets
		// even -2147483648 be negated without overflow.
		const int64_t storedHeight = static_cast<int32_t>(GetU32LE(header + kHeight));
		const int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
		if (width < 1 || width > kMaxImageSize || height < 1 || height > kMaxImageSize)
		{
			return Image();
		}
		const bool bottomUp = storedHeight > 0;
		const uint32_t bitCount = GetU16LE(header + kBitCount);
		const uint32_t w = static_cast<uint32_t>(width);
		const uint32_t h = static_cast<uint32_t>(height);

		// Unused palette entries stay black, so indices past the stored palette cannot reach outside it.
		Color palette[256];
		std::memset(palette, 0, sizeof(palette));
		uint32_t stride = 0;
		int64_t consumed = kHeaderBytes;
		switch (bitCount)
		{
		case 8:
		{
			const uint32_t used = GetU32LE(header + kClrUsed);
			const uint32_t entries = (used == 0) ? 256 : used;
			// Keeps the read below within raw, which 256 entries fill exactly (1024 bytes).
			if (entries > 256)
			{
				return Image();
			}
			uint8_t raw[256 * 4];
			if (reader.read(raw, entries * 4) != static_cast<int64_t>(entries) * 4)
			{
				return Image();
			}
			for (uint32_t i = 0; i < entries; ++i)
			{
				// Entries are stored as blue, green, red and a fourth byte, which is ignored.
				palette[i] = Color(raw[i * 4 + 2], raw[i * 4 + 1], raw[i * 4 + 0], 255);
			}
			for (uint32_t i = entries; i < 256; ++i)
			{
				palette[i] = Color(0, 0, 0, 255);
			}
			consumed += entries * 4;
			// One byte per pixel, rounded up to a multiple of four: width 5 gives (5 + 3) & ~3 =
			// 8.
			stride = (w + 3) & ~3u;
			break;
		}
		case 24: stride = Stride24(w); break;
		case 32: stride = w * 4; break;
		default: return Image();
		}

		// Writers that leave a gap before the pixels say so in the data offset; data inside the headers is
		// impossible, so smaller offsets mean "right after them".
		const int64_t dataOffset = GetU32LE(header + kOffBits);
		if (dataOffset > consumed)
		{
			// The skip is relative, so the picture need not start at position 0 of the reader.
			// With two palette entries consumed is 54 + 8 = 62, and a data offset of 70 skips 8
			// bytes.
			const int64_t target = reader.getPos() + (dataOffset - consumed);
			if (target > reader.size() || !reader.setPos(target))
			{
				return Image();
			}
		}
		const int64_t needed = static_cast<int64_t>(stride) * h;
		// Tested before the image is allocated. The padding of the last row counts too, so a file
		// without it is refused.
		if (reader.size() - reader.getPos() < needed)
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
			// With h = 3, a bottom-up file fills rows 2, 1, 0.
			Color* out = image.row(bottomUp ? h - 1 - i : i);
			const uint8_t* in = row.data();
			switch (bitCount)
			{
			case 8:
				for (uint32_t x = 0; x < w; ++x) out[x] = palette[in[x]];
				break;
			case 24:
				for (uint32_t x = 0; x < w; ++x, in += 3) out[x] = Color(in[2], in[1], in[0], 255);
				break;
			default:
				for (uint32_t x = 0; x < w; ++x, in += 4) out[x] = Color(in[2], in[1], in[0], 255);
				break;
			}
		}
		return image;
	}

	// Alpha is dropped. A failed write returns false at once and leaves the bytes already written
	// in place.
	bool EncodeBMP(const Image& image, IWriter& writer)
	{
		if (image.isEmpty())
		{
			return false;
		}
		const uint32_t w = image.width();
		const uint32_t h = image.height();
		const uint32_t stride = Stride24(w);
		uint8_t header[kHeaderBytes] = {};
		header[0] = 'B';
		header[1] = 'M';
		PutU32LE(header + 2, static_cast<uint32_t>(kHeaderBytes + static_cast<uint64_t>(h) * stride));
		PutU32LE(header + kOffBits, kHeaderBytes);
		PutU32LE(header + kInfoSize, kInfoHeaderBytes);
		PutU32LE(header + kWidth, w);
		// A positive height declares bottom-up order, which the row loop below must match.
		PutU32LE(header + kHeight, h);
		PutU16LE(header + kPlanes, 1);
		PutU16LE(header + kBitCount, 24);
		PutU32LE(header + kSizeImage, h * stride);
		if (!WriteAll(writer, header, kHeaderBytes))
		{
			return false;
		}
		// Zeroed once: the pixel loop touches only the first 3w bytes, so the padding stays zero
		// in every row.
		std::vector<uint8_t> row(stride, 0);
		for (uint32_t i = 0; i < h; ++i)
		{
			const Color* in = image.row(h - 1 - i);
			uint8_t* out = row.data();
			for (uint32_t x = 0; x < w; ++x, out += 3)
			{
				out[0] = in[x].b;
				out[1] = in[x].g;
				out[2] = in[x].r;
			}
			if (!WriteAll(writer, row.data(), stride))
			{
				return false;
			}
		}
		return true;
	}
}
