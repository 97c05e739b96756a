// PNG through libpng. libpng reports damage by longjmp back into the function that started the operation; no
// object with a destructor is created between setjmp and the library calls, so the jump skips nothing.
#include <csetjmp>
#include <png.h>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		// libpng expects exactly the requested length, so a short read has to end in png_error,
		// which does not return. Keep objects with destructors out of this frame, because the jump
		// passes through it.
		void ReadCallback(png_structp png, png_bytep data, png_size_t length)
		{
			auto* reader = static_cast<IReader*>(png_get_io_ptr(png));
			if (reader->read(data, static_cast<int64_t>(length)) != static_cast<int64_t>(length))
			{
				png_error(png, "unexpected end of file");
			}
		}

		void WriteCallback(png_structp png, png_bytep data, png_size_t length)
		{
			auto* writer = static_cast<IWriter*>(png_get_io_ptr(png));
			if (!WriteAll(*writer, data, static_cast<int64_t>(length)))
			{
				png_error(png, "write failed");
			}
		}

		// Damaged files are expected input: no message on the console.
		void SilentWarning(png_structp, png_const_charp) {}

		// libpng requires an error handler that does not return. The value 1 makes setjmp in
		// ReadInto or WriteFrom come back non-zero, and the message is dropped.
		void ErrorCallback(png_structp png, png_const_charp)
		{
			png_longjmp(png, 1);
		}

		// Row pointers into the image, made before the jump buffer is armed.
		std::vector<png_bytep> RowPointers(Image& image)
		{
			std::vector<png_bytep> rows(image.height());
			for (uint32_t y = 0; y < image.height(); ++y)
			{
				rows[y] = reinterpret_cast<png_bytep>(image.row(y));
			}
			return rows;
		}

		// Reads the header, requests the conversions to 8-bit RGBA, then allocates and decodes.
		// The caller owns image and rows, so both outlive a jump and are still destroyed normally.
		bool ReadInto(png_structp png, png_infop info, Image& image, std::vector<png_bytep>& rows)
		{
			if (setjmp(png_jmpbuf(png)))
			{
				return false;
			}
			png_read_info(png, info);
			const png_uint_32 width = png_get_image_width(png, info);
			const png_uint_32 height = png_get_image_height(png, info);
			if (!Image::IsValidSize(width, height))
			{
				return false;
			}
			const int colorType = png_get_color_type(png, info);
			const int bitDepth = png_get_bit_depth(png, info);
			if (colorType == PNG_COLOR_TYPE_PALETTE)
			{
				png_set_palette_to_rgb(png);
			}
			// Transparency given per palette entry or as a single colour becomes a real alpha
			// channel here; otherwise the opaque filler below would hide it.
			if (png_get_valid(png, info, PNG_INFO_tRNS))
			{
				png_set_tRNS_to_alpha(png);
			}
			if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
			{
				png_set_expand_gray_1_2_4_to_8(png);
			}
			if (bitDepth == 16)
			{
				png_set_scale_16(png);
			}
			if (bitDepth < 8)
			{
				png_set_packing(png);
			}
			if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
			{
				png_set_gray_to_rgb(png);
			}
			// Adds opaque alpha only where the pixels have none by then; existing alpha is kept.
			png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
			double fileGamma = 0.0;
			if (png_get_gAMA(png, info, &fileGamma))
			{
				// Corrects for a display gamma of 2.2. A file gamma of 0.45455 gives a product of
				// about 1, so such samples stay practically unchanged.
				png_set_gamma(png, 2.2, fileGamma);
			}
			// Must be requested before png_read_update_info; png_read_image then runs all the
			// passes of an interlaced file itself.
			png_set_interlace_handling(png);
			png_read_update_info(png, info);
			// Everything above must have arrived at 8-bit RGBA; anything else would overrun the rows.
			if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
			{
				return false;
			}
			image.resizeBuffer(width, height);
			// The pointers refer to the buffer just sized, so the image must not be resized again
			// before decoding ends.
			rows = RowPointers(image);
			png_read_image(png, rows.data());
			// Reads on to the end chunk, so a file cut off after its last row is refused as well.
			png_read_end(png, nullptr);
			return true;
		}

		bool WriteFrom(png_structp png, png_infop info, const Image& image, const int32_t filter)
		{
			if (setjmp(png_jmpbuf(png)))
			{
				return false;
			}
			png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
				PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
			// The mask keeps only the filter flag bits: -1 allows all filters, while 1 becomes 0,
			// which means no filtering.
			png_set_filter(png, PNG_FILTER_TYPE_BASE, filter & PNG_ALL_FILTERS);
			png_write_info(png, info);
			for (uint32_t y = 0; y < image.height(); ++y)
			{
				// The rows go out as they lie in memory, which relies on Color being four bytes in
				// the order r, g, b, a.
				png_write_row(png, reinterpret_cast<png_const_bytep>(image.row(y)));
			}
			png_write_end(png, nullptr);
			return true;
		}
	}

	Image DecodePNG(IReader& reader)
	{
		png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorCallback, SilentWarning);
		if (!png)
		{
			return Image();
		}
		png_infop info = png_create_info_struct(png);
		if (!info)
		{
			png_destroy_read_struct(&png, nullptr, nullptr);
			return Image();
		}
		png_set_read_fn(png, &reader, ReadCallback);
		// Makes libpng itself reject larger dimensions while it reads the header, ahead of the
		// size check in ReadInto.
		png_set_user_limits(png, kMaxImageSize, kMaxImageSize);
		Image image;
		std::vector<png_bytep> rows;
		const bool ok = ReadInto(png, info, image, rows);
		png_destroy_read_struct(&png, &info, nullptr);
		// After a failure the image may be partly decoded, so it is discarded for an empty one.
		return ok ? std::move(image) : Image();
	}

	bool EncodePNG(const Image& image, IWriter& writer, const int32_t filter)
	{
		if (image.isEmpty())
		{
			return false;
		}
		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorCallback, SilentWarning);
		if (!png)
		{
			return false;
		}
		png_infop info = png_create_info_struct(png);
		if (!info)
		{
			png_destroy_write_struct(&png, nullptr);
			return false;
		}
		png_set_write_fn(png, &writer, WriteCallback, nullptr);
		// Success and failure both come back here, so the structures are released once on either
		// path.
		const bool ok = WriteFrom(png, info, image, filter);
		png_destroy_write_struct(&png, &info);
		return ok;
	}
}
