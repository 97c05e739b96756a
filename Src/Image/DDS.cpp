// DDS reading and writing over IReader/IWriter. The header goes through the named offsets of DDSLayout.hpp;
// block work is in BC.cpp and, for BC1 colour, the vectorised encoder of BC1Encoder.cpp.
// The decoder trusts no header field: sizes are checked before any allocation, and short data leaves zeros.
#include "DDS.hpp"

#include <cstring>
#include <memory>
#include <vector>
#include "Image/BC.hpp"
#include "Image/DDSLayout.hpp"
#include "Base/Log.hpp"

namespace kvo::ddsIO
{
	using namespace dds;

	namespace
	{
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
		Header header;
		ReadUpTo(reader, header.bytes.data(), kHeaderBytes);

		if (header.get(field::kCaps2) & kCaps2CubeMap)
		{
			Log::Write(LogLevel::Fail, u"ddsIO::Decode() : CubeMap は読み込めません。");
			return {};
		}

		const uint32_t height = header.get(field::kHeight);
		const uint32_t width = header.get(field::kWidth);
		const uint32_t fourCC = header.get(field::kFourCC);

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
		switch (header.get(field::kRGBBitCount))
		{
		case 24:
			return DecodeRGB24(reader, width, height);
		case 32:
			return DecodeRGB32(reader, width, height, header.get(field::kRedMask),
				header.get(field::kBlueMask));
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

		Header header;
		header.set(field::kMagic, kMagic);
		header.set(field::kHeaderSize, kHeaderSize);
		header.set(field::kFlags, kFlagsRequired);
		header.set(field::kHeight, height);
		header.set(field::kWidth, width);
		header.set(field::kPitchOrLinearSize, blocks ? 0 : width * 4);
		header.set(field::kPixelFormatSize, kPixelFormatSize);
		header.set(field::kCaps, kCapsTexture);
		if (blocks)
		{
			header.set(field::kPixelFormatFlags, kPixelFormatAlphaPixels | kPixelFormatFourCC);
			header.set(field::kFourCC,
				format == DDSFormat::BC1 ? kDXT1 : format == DDSFormat::BC2 ? kDXT3 : kDXT5);
		}
		else
		{
			header.set(field::kPixelFormatFlags, kPixelFormatAlphaPixels | kPixelFormatRGB);
			header.set(field::kRGBBitCount, 32);
			header.set(field::kRedMask, 0x000000FF);
			header.set(field::kGreenMask, 0x0000FF00);
			header.set(field::kBlueMask, 0x00FF0000);
			header.set(field::kAlphaMask, 0xFF000000);
		}

		if (!blocks)
		{
			const int64_t bytes = static_cast<int64_t>(image.num_pixels()) * 4;
			const bool headerWritten = writer.write(header.bytes.data(), kHeaderBytes) == static_cast<int64_t>(kHeaderBytes);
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
		const bool headerWritten = writer.write(header.bytes.data(), kHeaderBytes) == static_cast<int64_t>(kHeaderBytes);
		return headerWritten && writer.write(data.get(), static_cast<int64_t>(dataBytes)) == static_cast<int64_t>(dataBytes);
	}
}
