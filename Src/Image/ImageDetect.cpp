// Format detection by magic bytes and by name.
#include "ImageDetect.hpp"
#include <cstring>

namespace kvo
{
	namespace
	{
		// Names an image format from leading bytes with the file name as fallback, or from an
		// extension alone. The reader overload peeks at the first 16 bytes and passes them to the
		// byte overload, which tries the signatures in order before it looks at the name.
		// LowerASCII folds just A to Z, so name tests ignore case and leave other characters as
		// they are.
		String LowerASCII(StringView text)
		{
			String lower(text);
			for (char16_t& c : lower)
			{
				if (c >= u'A' && c <= u'Z')
				{
					c = static_cast<char16_t>(c - u'A' + u'a');
				}
			}
			return lower;
		}

		bool EndsWith(StringView text, StringView suffix)
		{
			return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
		}

		// The caller keeps offset + length within the 16 bytes; the furthest test here ends at 8 +
		// 7 = 15. The length is passed because some signatures contain zero bytes.
		bool Matches(const uint8_t* head, size_t offset, const char* magic, size_t length)
		{
			return std::memcmp(head + offset, magic, length) == 0;
		}
	}

	ImageFormat DetectImageFormat(const uint8_t (&head)[16], const StringView name)
	{
		const uint8_t* h = head;
		if (Matches(h, 0, "DDS ", 4))
		{
			return ImageFormat::DDS;
		}
		if (Matches(h, 0, "\x89PNG\r\n\x1A\n", 8))
		{
			return ImageFormat::PNG;
		}
		// Bytes 4 and 5 hold the segment length, which varies, so they are skipped.
		if ((Matches(h, 0, "\xFF\xD8\xFF\xE0", 4) && Matches(h, 6, "JFIF", 4))
			|| (Matches(h, 0, "\xFF\xD8\xFF\xE1", 4) && Matches(h, 6, "Exif", 4)))
		{
			return ImageFormat::JPEG;
		}
		if (Matches(h, 0, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12))
		{
			return ImageFormat::JPEG2000;
		}
		if (Matches(h, 0, "BM", 2))
		{
			return ImageFormat::BMP;
		}
		// Bytes 4 to 7 are the RIFF size. Stopping after "VP8" accepts the VP8, VP8L and VP8X
		// chunks alike.
		if (Matches(h, 0, "RIFF", 4) && Matches(h, 8, "WEBPVP8", 7))
		{
			return ImageFormat::WebP;
		}
		if (Matches(h, 0, "GIF", 3))
		{
			return ImageFormat::GIF;
		}
		if (Matches(h, 0, "II*\0", 4) || Matches(h, 0, "MM\0*", 4))
		{
			return ImageFormat::TIFF;
		}
		const String lowerName = LowerASCII(name);
		// The signatures above have already had their say, so a PNG named photo.tga is still PNG.
		if (EndsWith(lowerName, u".ppm") || Matches(h, 0, "P3", 2))
		{
			return ImageFormat::PPM;
		}
		if (EndsWith(lowerName, u".tga"))
		{
			return ImageFormat::TGA;
		}
		return ImageFormat::Unknown;
	}

	ImageFormat DetectImageFormat(const IReader& reader, const StringView name)
	{
		if (!reader.isOpened())
		{
			return ImageFormat::Unknown;
		}
		uint8_t head[16];
		if (reader.lookahead(head, kImageDetectBytes) < kImageDetectBytes)
		{
			return ImageFormat::Unknown;
		}
		return DetectImageFormat(head, name);
	}

	ImageFormat ImageFormatFromExtension(const StringView path)
	{
		// Cutting at the last slash of either kind keeps a dot in a folder name from counting:
		// "a.b/file" has no extension.
		const size_t slash = path.find_last_of(u"/\\");
		const StringView fileName = (slash == StringView::npos) ? path : path.substr(slash + 1);
		const size_t dot = fileName.rfind(u'.');
		if (dot == StringView::npos)
		{
			return ImageFormat::Unknown;
		}
		const String extension = LowerASCII(fileName.substr(dot + 1));
		static const struct { const char16_t* extension; ImageFormat format; } kTable[] = {
			{ u"dds", ImageFormat::DDS }, { u"png", ImageFormat::PNG }, { u"jpg", ImageFormat::JPEG },
			{ u"jpeg", ImageFormat::JPEG }, { u"jp2", ImageFormat::JPEG2000 }, { u"bmp", ImageFormat::BMP },
			{ u"webp", ImageFormat::WebP }, { u"gif", ImageFormat::GIF }, { u"tif", ImageFormat::TIFF },
			{ u"tiff", ImageFormat::TIFF }, { u"tga", ImageFormat::TGA }, { u"ppm", ImageFormat::PPM },
		};
		for (const auto& row : kTable)
		{
			if (extension == row.extension)
			{
				return row.format;
			}
		}
		return ImageFormat::Unknown;
	}
}
