// TIFF through libtiff, first image of the file as RGBA. 8-bit RGB and RGBA files in strips are read scanline
// by scanline, keeping unassociated alpha exact; every other layout goes through libtiff's RGBA interface,
// which hands back associated (premultiplied) alpha that is undone here. Saving writes 8-bit RGBA with
// unassociated alpha, LZW-compressed, built in memory because libtiff seeks back while writing.
#include <algorithm>
#include <cstring>
#include <tiffio.h>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		// Largest single allocation libtiff may make for one file: a little above one full-size RGBA raster.
		constexpr tmsize_t kMaxTIFFAllocation = tmsize_t(320) << 20;

		struct ReadSource
		{
			IReader* reader;
			int64_t base;	// offsets in the file count from here
		};

		struct WriteSink
		{
			std::vector<uint8_t> bytes;
			size_t pos = 0;
		};

		tmsize_t ReadProc(thandle_t h, void* dst, tmsize_t count)
		{
			auto* s = static_cast<ReadSource*>(h);
			return static_cast<tmsize_t>(s->reader->read(dst, count));
		}

		tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return 0; }

		toff_t SeekProc(thandle_t h, toff_t offset, int whence)
		{
			auto* s = static_cast<ReadSource*>(h);
			int64_t target = static_cast<int64_t>(offset);
			if (whence == SEEK_SET) target += s->base;
			else if (whence == SEEK_CUR) target += s->reader->getPos();
			else target += s->reader->size();
			if (!s->reader->setPos(target))
			{
				return static_cast<toff_t>(-1);
			}
			return static_cast<toff_t>(target - s->base);
		}

		toff_t SizeProc(thandle_t h)
		{
			auto* s = static_cast<ReadSource*>(h);
			return static_cast<toff_t>(s->reader->size() - s->base);
		}

		tmsize_t NoRead(thandle_t, void*, tmsize_t) { return 0; }

		tmsize_t SinkWrite(thandle_t h, void* src, tmsize_t count)
		{
			auto* s = static_cast<WriteSink*>(h);
			if (count <= 0) return 0;
			if (s->pos + static_cast<size_t>(count) > s->bytes.size())
			{
				s->bytes.resize(s->pos + static_cast<size_t>(count));
			}
			std::memcpy(s->bytes.data() + s->pos, src, static_cast<size_t>(count));
			s->pos += static_cast<size_t>(count);
			return count;
		}

		toff_t SinkSeek(thandle_t h, toff_t offset, int whence)
		{
			auto* s = static_cast<WriteSink*>(h);
			int64_t target = static_cast<int64_t>(offset);
			if (whence == SEEK_CUR) target += static_cast<int64_t>(s->pos);
			else if (whence == SEEK_END) target += static_cast<int64_t>(s->bytes.size());
			if (target < 0)
			{
				return static_cast<toff_t>(-1);
			}
			s->pos = static_cast<size_t>(target);
			return static_cast<toff_t>(target);
		}

		toff_t SinkSize(thandle_t h) { return static_cast<WriteSink*>(h)->bytes.size(); }

		int CloseProc(thandle_t) { return 0; }
		int NoMap(thandle_t, void**, toff_t*) { return 0; }
		void NoUnmap(thandle_t, void*, toff_t) {}

		// Damaged files are expected input: no console output.
		int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

		TIFF* Open(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek,
			TIFFSizeProc size)
		{
			TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
			if (!options)
			{
				return nullptr;
			}
			TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTIFFAllocation);
			TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
			TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
			TIFF* tif = TIFFClientOpenExt("stream", mode, handle, read, write, seek, CloseProc, size, NoMap, NoUnmap, options);
			TIFFOpenOptionsFree(options);
			return tif;
		}

		// 8-bit contiguous RGB or RGBA in strips: read directly. Returns false when the layout is not that one
		// (handled is then false) or when the data is damaged (handled true).
		bool ReadPlainRGB(TIFF* tif, Image& image, bool& handled)
		{
			uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, extraCount = 0;
			uint16_t* extra = nullptr;
			handled = false;
			if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) || bits != 8
				|| !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_RGB)
			{
				return false;
			}
			TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
			TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
			TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
			const bool alpha = samples == 4 && extraCount == 1 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
			if (planar != PLANARCONFIG_CONTIG || !(samples == 3 || alpha))
			{
				return false;
			}
			handled = true;
			const uint32_t w = image.width();
			if (TIFFScanlineSize64(tif) != static_cast<uint64_t>(w) * samples)
			{
				return false;
			}
			std::vector<uint8_t> line(static_cast<size_t>(w) * samples);
			for (uint32_t y = 0; y < image.height(); ++y)
			{
				if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
				{
					return false;
				}
				Color* out = image.row(y);
				const uint8_t* in = line.data();
				for (uint32_t x = 0; x < w; ++x, in += samples)
				{
					out[x] = Color(in[0], in[1], in[2], samples == 4 ? in[3] : 255);
				}
			}
			return true;
		}

		bool ReadThroughRGBA(TIFF* tif, Image& image)
		{
			char message[1024];
			if (!TIFFRGBAImageOK(tif, message))
			{
				return false;
			}
			// The raster's 32-bit words hold r in the low byte and a in the high byte: our pixel layout.
			static_assert(sizeof(Color) == sizeof(uint32_t));
			if (!TIFFReadRGBAImageOriented(tif, image.width(), image.height(), reinterpret_cast<uint32_t*>(image.data()),
				ORIENTATION_TOPLEFT, 0))
			{
				return false;
			}
			uint16_t extraCount = 0;
			uint16_t* extra = nullptr;
			TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
			if (extraCount == 0)
			{
				return true;
			}
			Color* p = image.data();
			for (size_t i = 0; i < image.num_pixels(); ++i)
			{
				const uint32_t a = p[i].a;
				if (a != 0 && a != 255)
				{
					p[i].r = static_cast<uint8_t>(std::min<uint32_t>(255, (p[i].r * 255u + a / 2) / a));
					p[i].g = static_cast<uint8_t>(std::min<uint32_t>(255, (p[i].g * 255u + a / 2) / a));
					p[i].b = static_cast<uint8_t>(std::min<uint32_t>(255, (p[i].b * 255u + a / 2) / a));
				}
			}
			return true;
		}
	}

	Image DecodeTIFF(IReader& reader)
	{
		ReadSource source{ &reader, reader.getPos() };
		TIFF* tif = Open("rm", &source, ReadProc, NoWrite, SeekProc, SizeProc);
		if (!tif)
		{
			return Image();
		}
		uint32_t width = 0, height = 0;
		Image image;
		if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)
			&& Image::IsValidSize(width, height))
		{
			image.resizeBuffer(width, height);
			bool handled = false;
			const bool ok = ReadPlainRGB(tif, image, handled) || (!handled && ReadThroughRGBA(tif, image));
			if (!ok)
			{
				image.release();
			}
		}
		TIFFClose(tif);
		return image;
	}

	bool EncodeTIFF(const Image& image, IWriter& writer)
	{
		if (image.isEmpty())
		{
			return false;
		}
		WriteSink sink;
		TIFF* tif = Open("w", &sink, NoRead, SinkWrite, SinkSeek, SinkSize);
		if (!tif)
		{
			return false;
		}
		const uint16_t extra[1] = { EXTRASAMPLE_UNASSALPHA };
		bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width()) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height())
			&& TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4)
			&& TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra) && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
			&& TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW)
			&& TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
			&& TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
		for (uint32_t y = 0; ok && y < image.height(); ++y)
		{
			// libtiff does not write through the row pointer, but its interface is not const.
			ok = TIFFWriteScanline(tif, const_cast<Color*>(image.row(y)), y, 0) >= 0;
		}
		ok = ok && TIFFWriteDirectory(tif);
		TIFFClose(tif);
		return ok && WriteAll(writer, sink.bytes.data(), static_cast<int64_t>(sink.bytes.size()));
	}
}
