// DDS reading and writing over IReader/IWriter. The header is handled as explicit little-endian word offsets;
// block work is in BC.cpp and, for BC1 colour, the vectorised encoder of BC1Encoder.cpp.
// The decoder trusts no header field: sizes are checked before any allocation, and short data leaves zeros.
#include "DDS.hpp"

#include <cstring>
#include <memory>
#include <vector>
#include "BC.hpp"
#include "../Base/Log.hpp"

namespace kvo::ddsIO
{
	namespace
	{
		constexpr size_t kHeaderBytes = 128;	// magic + 124-byte header

		// Byte offsets of the fields used here, counted from the magic.
		constexpr size_t kOffsetMagic = 0;
		constexpr size_t kOffsetHeaderSize = 4;
		constexpr size_t kOffsetFlags = 8;
		constexpr size_t kOffsetHeight = 12;
		constexpr size_t kOffsetWidth = 16;
		constexpr size_t kOffsetPitch = 20;
		constexpr size_t kOffsetPixelFormatSize = 76;
		constexpr size_t kOffsetPixelFormatFlags = 80;
		constexpr size_t kOffsetFourCC = 84;
		constexpr size_t kOffsetRGBBitCount = 88;
		constexpr size_t kOffsetRedMask = 92;
		constexpr size_t kOffsetGreenMask = 96;
		constexpr size_t kOffsetBlueMask = 100;
		constexpr size_t kOffsetAlphaMask = 104;
		constexpr size_t kOffsetCaps = 108;
		constexpr size_t kOffsetCaps2 = 112;
		static_assert(kOffsetCaps2 + 16 == kHeaderBytes);

		constexpr uint32_t kMagic = 0x20534444;				// "DDS "
		constexpr uint32_t kFlagsRequired = 0x1007;			// caps, height, width, pixel format
		constexpr uint32_t kPixelFormatAlphaRGB = 0x41;
		constexpr uint32_t kPixelFormatAlphaFourCC = 0x5;
		constexpr uint32_t kCapsTexture = 0x1000;
		constexpr uint32_t kCaps2CubeMap = 0x200;

		constexpr uint32_t MakeFourCC(const char (&text)[5])
		{
			return static_cast<uint8_t>(text[0]) | (static_cast<uint8_t>(text[1]) << 8)
				| (static_cast<uint8_t>(text[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
		}
		constexpr uint32_t kDXT1 = MakeFourCC("DXT1");
		constexpr uint32_t kDXT3 = MakeFourCC("DXT3");
		constexpr uint32_t kDXT5 = MakeFourCC("DXT5");
		constexpr uint32_t kATI1 = MakeFourCC("ATI1");
		constexpr uint32_t kATI2 = MakeFourCC("ATI2");

		uint32_t ReadWord(const uint8_t* header, const size_t offset)
		{
			return header[offset] | (header[offset + 1] << 8) | (header[offset + 2] << 16)
				| (static_cast<uint32_t>(header[offset + 3]) << 24);
		}

		void WriteWord(uint8_t* header, const size_t offset, const uint32_t value)
		{
			for (int i = 0; i < 4; ++i)
			{
				header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
			}
		}

		// Reads up to count bytes; what the reader does not deliver stays as it was.
		void ReadUpTo(IReader& reader, void* dst, const size_t count)
		{
			reader.read(dst, static_cast<int64_t>(count));
		}

		Image DecodeBlocks(IReader& reader, const uint32_t width, const uint32_t height, const uint32_t fourCC)
		{
			// Tiles must lie inside the image, and the data size follows from the tile count.
			if (!Image::IsValidSize(width, height) || width % 4 != 0 || height % 4 != 0)
			{
				return {};
			}
			const bool bc1 = fourCC == kDXT1;
			const size_t blockBytes = bc1 ? 8 : 16;
			const size_t tilesPerRow = width / 4;
			const size_t tileRows = height / 4;
			std::vector<uint8_t> data(tilesPerRow * tileRows * blockBytes);	// zero-filled: short data reads black
			ReadUpTo(reader, data.data(), data.size());

			// Tiles cover every pixel, so nothing needs clearing: DXT1 writes whole opaque pixels, DXT3/DXT5 write
			// alpha and colour separately.
			Image image(width, height);
			if (image.isEmpty())
			{
				return {};
			}
			const uint8_t* block = data.data();
			for (size_t ty = 0; ty < tileRows; ++ty)
			{
				for (size_t tx = 0; tx < tilesPerRow; ++tx, block += blockBytes)
				{
					Color* topLeft = image.row(static_cast<uint32_t>(ty * 4)) + tx * 4;
					if (bc1)
					{
						bc::DecodeBC1BlockOpaque(block, topLeft, width);
					}
					else
					{
						if (fourCC == kDXT3)
						{
							bc::DecodeBC2AlphaBlock(block, topLeft, width);
						}
						else
						{
							bc::DecodeBC3AlphaBlock(block, topLeft, width);
						}
						bc::DecodeBC1Block(block + 8, topLeft, width);
					}
				}
			}
			return image;
		}

		Image DecodeRGB24(IReader& reader, const uint32_t width, const uint32_t height)
		{
			Image image(width, height);
			if (image.isEmpty())
			{
				return {};
			}
			// One row buffer for all rows: a short row keeps the bytes of the row before it.
			std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
			for (uint32_t y = 0; y < height; ++y)
			{
				ReadUpTo(reader, row.data(), row.size());
				Color* out = image.row(y);
				for (uint32_t x = 0; x < width; ++x)
				{
					out[x] = Color(row[3 * x + 2], row[3 * x + 1], row[3 * x], 255);
				}
			}
			return image;
		}

		Image DecodeRGB32(IReader& reader, const uint32_t width, const uint32_t height, const uint32_t redMask,
			const uint32_t blueMask)
		{
			// 10:10:10:2 packing is not an 8-bit layout.
			if (redMask == 0x3FF00000)
			{
				return {};
			}
			Image image(width, height);
			if (image.isEmpty())
			{
				return {};
			}
			const int64_t bytes = static_cast<int64_t>(image.num_pixels()) * 4;
			const int64_t got = std::max<int64_t>(0, reader.read(image.data(), bytes));
			if (got < bytes)
			{
				// Never hand out uninitialised memory as pixels.
				std::memset(reinterpret_cast<uint8_t*>(image.data()) + got, 0, static_cast<size_t>(bytes - got));
			}
			if (blueMask == 0x000000FF)
			{
				image.swapRB();
			}
			return image;
		}
	}

	Image Decode(IReader& reader)
	{
		uint8_t header[kHeaderBytes] = {};
		ReadUpTo(reader, header, kHeaderBytes);

		if (ReadWord(header, kOffsetCaps2) & kCaps2CubeMap)
		{
			Log::Write(LogLevel::Fail, u"ddsIO::Decode() : CubeMap は読み込めません。");
			return {};
		}

		const uint32_t height = ReadWord(header, kOffsetHeight);
		const uint32_t width = ReadWord(header, kOffsetWidth);
		const uint32_t fourCC = ReadWord(header, kOffsetFourCC);

		if (fourCC == kDXT1 || fourCC == kDXT3 || fourCC == kDXT5)
		{
			return DecodeBlocks(reader, width, height, fourCC);
		}
		// Direct3D format codes of 16- and 32-bit-per-channel formats, and the one- and two-channel block formats.
		if (fourCC == 34 || fourCC == 36 || (fourCC >= 111 && fourCC <= 116) || fourCC == kATI1 || fourCC == kATI2)
		{
			return {};
		}
		if (!Image::IsValidSize(width, height))
		{
			return {};
		}
		switch (ReadWord(header, kOffsetRGBBitCount))
		{
		case 24:
			return DecodeRGB24(reader, width, height);
		case 32:
			return DecodeRGB32(reader, width, height, ReadWord(header, kOffsetRedMask),
				ReadWord(header, kOffsetBlueMask));
		default:
			return {};
		}
	}

	bool Encode(const Image& image, IWriter& writer, const DDSFormat format)
	{
		if (static_cast<uint32_t>(format) > static_cast<uint32_t>(DDSFormat::BC3))
		{
			return false;
		}
		const uint32_t width = image.width();
		const uint32_t height = image.height();
		const bool blocks = format != DDSFormat::Uncompressed;
		if (blocks && (width % 4 != 0 || height % 4 != 0))
		{
			Log::Write(LogLevel::Fail,
				u"Image を DDS の BC(DXT) 形式で保存するには、縦横の解像度を 4 の倍数にしてください。");
			return false;
		}

		uint8_t header[kHeaderBytes] = {};
		WriteWord(header, kOffsetMagic, kMagic);
		WriteWord(header, kOffsetHeaderSize, 124);
		WriteWord(header, kOffsetFlags, kFlagsRequired);
		WriteWord(header, kOffsetHeight, height);
		WriteWord(header, kOffsetWidth, width);
		WriteWord(header, kOffsetPitch, blocks ? 0 : width * 4);
		WriteWord(header, kOffsetPixelFormatSize, 32);
		WriteWord(header, kOffsetCaps, kCapsTexture);
		if (blocks)
		{
			WriteWord(header, kOffsetPixelFormatFlags, kPixelFormatAlphaFourCC);
			WriteWord(header, kOffsetFourCC,
				format == DDSFormat::BC1 ? kDXT1 : format == DDSFormat::BC2 ? kDXT3 : kDXT5);
		}
		else
		{
			WriteWord(header, kOffsetPixelFormatFlags, kPixelFormatAlphaRGB);
			WriteWord(header, kOffsetRGBBitCount, 32);
			WriteWord(header, kOffsetRedMask, 0x000000FF);
			WriteWord(header, kOffsetGreenMask, 0x0000FF00);
			WriteWord(header, kOffsetBlueMask, 0x00FF0000);
			WriteWord(header, kOffsetAlphaMask, 0xFF000000);
		}

		if (!blocks)
		{
			const int64_t bytes = static_cast<int64_t>(image.num_pixels()) * 4;
			const bool headerWritten = writer.write(header, kHeaderBytes) == static_cast<int64_t>(kHeaderBytes);
			return headerWritten && writer.write(image.data(), bytes) == bytes;
		}

		const size_t blockBytes = format == DDSFormat::BC1 ? 8 : 16;
		const size_t tilesPerRow = width / 4;
		const size_t tileRows = height / 4;
		const size_t dataBytes = tilesPerRow * tileRows * blockBytes;
		// Every byte is written below, so the buffer needs no clearing.
		const std::unique_ptr<uint8_t[]> data(new uint8_t[dataBytes == 0 ? 1 : dataBytes]);
		if (dataBytes != 0)
		{
			const size_t colourOffset = blockBytes - 8;
			bc::EncodeBC1Image(image.data(), width, height, data.get() + colourOffset, blockBytes);
			if (format != DDSFormat::BC1)
			{
				uint8_t* block = data.get();
				for (size_t ty = 0; ty < tileRows; ++ty)
				{
					for (size_t tx = 0; tx < tilesPerRow; ++tx, block += blockBytes)
					{
						const Color* topLeft = image.row(static_cast<uint32_t>(ty * 4)) + tx * 4;
						if (format == DDSFormat::BC2)
						{
							bc::EncodeBC2AlphaBlock(topLeft, width, block);
						}
						else
						{
							bc::EncodeBC3AlphaBlock(topLeft, width, block);
						}
					}
				}
			}
		}
		const bool headerWritten = writer.write(header, kHeaderBytes) == static_cast<int64_t>(kHeaderBytes);
		return headerWritten && writer.write(data.get(), static_cast<int64_t>(dataBytes)) == static_cast<int64_t>(dataBytes);
	}
}
