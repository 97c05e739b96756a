// JPEG through libjpeg-turbo's TurboJPEG interface. Each thread keeps one compressor and one decompressor for
// its lifetime (TurboJPEG handles are not safe to share between threads, and creating them costs more than a
// small picture's decoding). A handle that saw a failure is replaced: after some errors TurboJPEG keeps
// refusing later, sound files on the same handle. Library warnings count as failures: a truncated file is not
// a picture.
#include <turbojpeg.h>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		class Handle
		{
		public:
			explicit Handle(tjhandle (*create)()) : m_create(create), m_handle(create()) {}
			~Handle() { if (m_handle) tjDestroy(m_handle); }
			Handle(const Handle&) = delete;
			Handle& operator=(const Handle&) = delete;
			tjhandle get() const { return m_handle; }
			void replace()
			{
				if (m_handle) tjDestroy(m_handle);
				m_handle = m_create();
			}

		private:
			tjhandle (*m_create)();
			tjhandle m_handle;
		};

		Handle& Decompressor()
		{
			thread_local Handle s_decompressor(tjInitDecompress);
			return s_decompressor;
		}

		Handle& Compressor()
		{
			thread_local Handle s_compressor(tjInitCompress);
			return s_compressor;
		}
	}

	Image DecodeJPEG(IReader& reader)
	{
		Handle& handle = Decompressor();
		tjhandle tj = handle.get();
		std::vector<uint8_t> bytes;
		if (!tj || !ReadRest(reader, bytes))
		{
			return Image();
		}
		int width = 0, height = 0, subsampling = 0, colorspace = 0;
		if (tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
			&subsampling, &colorspace) != 0 || !Image::IsValidSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height))
			|| width <= 0 || height <= 0)
		{
			handle.replace();
			return Image();
		}
		Image image(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
		if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()),
			reinterpret_cast<unsigned char*>(image.data()), width, width * 4, height, TJPF_RGBA, 0) != 0)
		{
			handle.replace();
			return Image();
		}
		return image;
	}

	bool EncodeJPEG(const Image& image, IWriter& writer, int32_t quality)
	{
		Handle& handle = Compressor();
		tjhandle tj = handle.get();
		if (image.isEmpty() || !tj)
		{
			return false;
		}
		quality = quality < 0 ? 0 : (quality > 100 ? 100 : quality);
		const int width = static_cast<int>(image.width());
		const int height = static_cast<int>(image.height());
		// The library allocates its own output buffer: a buffer of ours would be cleared first, which costs
		// more than the compression of a large picture.
		unsigned char* out = nullptr;
		unsigned long outSize = 0;
		if (tjCompress2(tj, reinterpret_cast<const unsigned char*>(image.data()), width, width * 4, height, TJPF_RGBX,
			&out, &outSize, TJSAMP_420, quality, 0) != 0)
		{
			tjFree(out);
			handle.replace();
			return false;
		}
		const bool written = WriteAll(writer, out, static_cast<int64_t>(outSize));
		tjFree(out);
		return written;
	}
}
