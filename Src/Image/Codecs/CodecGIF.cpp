// GIF through giflib. Loading gives the first frame on the logical screen as RGBA (transparent index -> alpha
// 0, outside the frame transparent black). Saving quantises with our own code: pictures of at most 256 colours
// keep them exactly, others go through a fixed 6 x 7 x 6 colour cube with 4 x 4 ordered dithering, which is fast,
// needs no per-picture palette search, and dithers smooth gradients without banding. Alpha below 128 becomes
// the transparent index.
#include <cstring>
#include <unordered_map>
#include <gif_lib.h>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		int ReadCallback(GifFileType* gif, GifByteType* dst, int count)
		{
			auto* reader = static_cast<IReader*>(gif->UserData);
			return count <= 0 ? 0 : static_cast<int>(reader->read(dst, count));
		}

		// giflib does not check the write of the trailer, so failures are also remembered here.
		struct GifSink
		{
			IWriter* writer;
			bool failed = false;
		};

		int WriteCallback(GifFileType* gif, const GifByteType* src, int count)
		{
			auto* sink = static_cast<GifSink*>(gif->UserData);
			if (!WriteAll(*sink->writer, src, count))
			{
				sink->failed = true;
				return 0;
			}
			return count;
		}

		struct GifCloser
		{
			GifFileType* gif;
			bool decoder;
			~GifCloser()
			{
				int error = 0;
				if (gif) (decoder ? DGifCloseFile(gif, &error) : EGifCloseFile(gif, &error));
			}
		};

		// Reads the first image of the file onto the canvas; false on any damage.
		bool ReadFirstFrame(GifFileType* gif, Image& canvas)
		{
			int transparent = -1;
			for (;;)
			{
				GifRecordType record;
				if (DGifGetRecordType(gif, &record) == GIF_ERROR)
				{
					return false;
				}
				if (record == TERMINATE_RECORD_TYPE)
				{
					return false;
				}
				if (record == EXTENSION_RECORD_TYPE)
				{
					int code = 0;
					GifByteType* block = nullptr;
					if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
					{
						return false;
					}
					if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
					{
						transparent = (block[1] & 0x01) ? block[4] : -1;
					}
					while (block)
					{
						if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
						{
							return false;
						}
					}
					continue;
				}
				if (record != IMAGE_DESC_RECORD_TYPE)
				{
					continue;
				}
				if (DGifGetImageDesc(gif) == GIF_ERROR)
				{
					return false;
				}
				const GifImageDesc& desc = gif->Image;
				const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
				if (!map || !map->Colors || desc.Width <= 0 || desc.Height <= 0 || desc.Width > static_cast<int>(kMaxImageSize)
					|| desc.Height > static_cast<int>(kMaxImageSize))
				{
					return false;
				}
				// The palette as RGBA; indices the file's palette does not hold stay opaque black.
				Color palette[256];
				for (int i = 0; i < 256; ++i)
				{
					palette[i] = (i < map->ColorCount) ? Color(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255)
						: Color(0, 0, 0, 255);
				}
				if (transparent >= 0)
				{
					palette[transparent] = Color(0, 0, 0, 0);
				}
				std::vector<GifByteType> line(static_cast<size_t>(desc.Width));
				static const int kStart[4] = { 0, 4, 2, 1 };
				static const int kStep[4] = { 8, 8, 4, 2 };
				const int passes = desc.Interlace ? 4 : 1;
				for (int pass = 0; pass < passes; ++pass)
				{
					const int start = desc.Interlace ? kStart[pass] : 0;
					const int step = desc.Interlace ? kStep[pass] : 1;
					for (int row = start; row < desc.Height; row += step)
					{
						if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
						{
							return false;
						}
						const int64_t y = static_cast<int64_t>(desc.Top) + row;
						if (y < 0 || y >= canvas.height())
						{
							continue;
						}
						Color* out = canvas.row(static_cast<uint32_t>(y));
						for (int x = 0; x < desc.Width; ++x)
						{
							const int64_t cx = static_cast<int64_t>(desc.Left) + x;
							if (cx >= 0 && cx < canvas.width())
							{
								out[cx] = palette[line[x]];
							}
						}
					}
				}
				return true;
			}
		}

		// Builds the exact palette when the picture has few enough colours; false otherwise.
		bool ExactPalette(const Image& image, int capacity, std::unordered_map<uint32_t, uint8_t>& indexOf, std::vector<GifColorType>& colors)
		{
			const Color* p = image.data();
			const size_t count = image.num_pixels();
			uint32_t last = 0xFFFFFFFFu;
			for (size_t i = 0; i < count; ++i)
			{
				if (p[i].a < 128)
				{
					continue;
				}
				const uint32_t key = uint32_t(p[i].r) | (uint32_t(p[i].g) << 8) | (uint32_t(p[i].b) << 16);
				if (key == last)
				{
					continue;
				}
				last = key;
				if (indexOf.find(key) == indexOf.end())
				{
					if (static_cast<int>(colors.size()) == capacity)
					{
						return false;
					}
					indexOf.emplace(key, static_cast<uint8_t>(colors.size()));
					colors.push_back(GifColorType{ p[i].r, p[i].g, p[i].b });
				}
			}
			return true;
		}

		constexpr int kCubeR = 6, kCubeG = 7, kCubeB = 6;
		// 4 x 4 Bayer matrix.
		constexpr int kBayer[4][4] = { { 0, 8, 2, 10 }, { 12, 4, 14, 6 }, { 3, 11, 1, 9 }, { 15, 7, 13, 5 } };

		int CubeLevel(int value, int levels, int threshold)
		{
			// The threshold moves the value by -1/2 .. +1/2 of a level step before rounding.
			const double step = 255.0 / (levels - 1);
			const double shifted = value + ((threshold + 0.5) / 16.0 - 0.5) * step;
			const int level = static_cast<int>(shifted / step + 0.5);
			return level < 0 ? 0 : (level >= levels ? levels - 1 : level);
		}
	}

	Image DecodeGIF(IReader& reader)
	{
		int error = 0;
		GifFileType* gif = DGifOpen(&reader, ReadCallback, &error);
		GifCloser closer{ gif, true };
		if (!gif || !Image::IsValidSize(static_cast<uint32_t>(gif->SWidth), static_cast<uint32_t>(gif->SHeight))
			|| gif->SWidth <= 0 || gif->SHeight <= 0)
		{
			return Image();
		}
		Image canvas(static_cast<uint32_t>(gif->SWidth), static_cast<uint32_t>(gif->SHeight), Color(0, 0, 0, 0));
		return ReadFirstFrame(gif, canvas) ? std::move(canvas) : Image();
	}

	bool EncodeGIF(const Image& image, IWriter& writer)
	{
		if (image.isEmpty() || image.width() > 65535 || image.height() > 65535)
		{
			return false;
		}
		const uint32_t w = image.width();
		const uint32_t h = image.height();
		bool hasTransparent = false;
		for (size_t i = 0; i < image.num_pixels() && !hasTransparent; ++i)
		{
			hasTransparent = image.data()[i].a < 128;
		}
		std::unordered_map<uint32_t, uint8_t> indexOf;
		std::vector<GifColorType> colors;
		const bool exact = ExactPalette(image, hasTransparent ? 255 : 256, indexOf, colors);
		if (!exact)
		{
			colors.clear();
			for (int r = 0; r < kCubeR; ++r)
				for (int g = 0; g < kCubeG; ++g)
					for (int b = 0; b < kCubeB; ++b)
						colors.push_back(GifColorType{ static_cast<GifByteType>(r * 255 / (kCubeR - 1)),
							static_cast<GifByteType>(g * 255 / (kCubeG - 1)), static_cast<GifByteType>(b * 255 / (kCubeB - 1)) });
		}
		const int transparentIndex = hasTransparent ? static_cast<int>(colors.size()) : -1;
		if (hasTransparent)
		{
			colors.push_back(GifColorType{ 0, 0, 0 });
		}
		// giflib wants a power-of-two palette of at least two entries.
		int mapSize = 2;
		while (mapSize < static_cast<int>(colors.size())) mapSize *= 2;
		colors.resize(static_cast<size_t>(mapSize), GifColorType{ 0, 0, 0 });

		int error = 0;
		GifSink sink{ &writer };
		GifFileType* gif = EGifOpen(&sink, WriteCallback, &error);
		if (!gif)
		{
			return false;
		}
		ColorMapObject* map = GifMakeMapObject(mapSize, colors.data());
		bool ok = map != nullptr;
		EGifSetGifVersion(gif, true);
		ok = ok && EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, map) != GIF_ERROR;
		if (ok && hasTransparent)
		{
			GraphicsControlBlock control{};
			control.DisposalMode = DISPOSAL_UNSPECIFIED;
			control.TransparentColor = transparentIndex;
			GifByteType extension[4];
			const size_t length = EGifGCBToExtension(&control, extension);
			ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR;
		}
		ok = ok && EGifPutImageDesc(gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr) != GIF_ERROR;
		std::vector<GifPixelType> line(w);
		for (uint32_t y = 0; ok && y < h; ++y)
		{
			const Color* in = image.row(y);
			for (uint32_t x = 0; x < w; ++x)
			{
				const Color c = in[x];
				if (c.a < 128)
				{
					line[x] = static_cast<GifPixelType>(transparentIndex);
				}
				else if (exact)
				{
					line[x] = indexOf[uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16)];
				}
				else
				{
					const int t = kBayer[y & 3][x & 3];
					line[x] = static_cast<GifPixelType>((CubeLevel(c.r, kCubeR, t) * kCubeG + CubeLevel(c.g, kCubeG, t)) * kCubeB
						+ CubeLevel(c.b, kCubeB, t));
				}
			}
			ok = EGifPutLine(gif, line.data(), static_cast<int>(w)) != GIF_ERROR;
		}
		GifFreeMapObject(map);
		// Closing writes the trailer; a failure there is a failed save too.
		const bool closed = EGifCloseFile(gif, &error) != GIF_ERROR;
		return ok && closed && !sink.failed;
	}
}
