// Image's file side: loading by content detection, saving by extension, and in-memory PNG and JPEG encoding.
// Saving never leaves a partial file over a good one: the encoder writes a temporary file in the target's
// folder, which replaces the target only once every byte was written.
#include "Image/Image.hpp"

#include "Base/BinaryReader.hpp"
#include "Base/BinaryWriter.hpp"
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"
#include "Base/MemoryWriter.hpp"
#include "Base/ReplacingFileWriter.hpp"
#include "Image/Codecs/Codec.hpp"
#include "Image/DDS.hpp"
#include "Image/ImageDetect.hpp"

namespace kvo
{
	namespace
	{
		// Connects Image to the codecs: Decode and Encode are the two switches that map a format
		// to its codec, one for the loading constructors and one for save. Loading detects the
		// format unless the caller names it, then replaces the empty image with what was decoded.
		// Saving goes through a ReplacingFileWriter and succeeds only if its commit does.
		// In-memory encoding shares EncodeToMemory, which checks every write. The constants here
		// are the settings save uses; encodePNG and encodeJPEG take theirs from the caller.
		constexpr int32_t kSavePNGFilter = 248;
		constexpr int32_t kSaveJPEGQuality = 90;
		constexpr int32_t kSaveJPEG2000Rate = 10;
		constexpr int32_t kSaveWebPQuality = 95;
		constexpr int32_t kSaveWebPSpeed = 1;

		Image Decode(IReader& reader, const ImageFormat format)
		{
			switch (format)
			{
			case ImageFormat::DDS: return ddsIO::Decode(reader);
			case ImageFormat::PNG: return codec::DecodePNG(reader);
			case ImageFormat::JPEG: return codec::DecodeJPEG(reader);
			case ImageFormat::JPEG2000: return codec::DecodeJPEG2000(reader);
			case ImageFormat::BMP: return codec::DecodeBMP(reader);
			case ImageFormat::WebP: return codec::DecodeWebP(reader);
			case ImageFormat::GIF: return codec::DecodeGIF(reader);
			case ImageFormat::TIFF: return codec::DecodeTIFF(reader);
			case ImageFormat::TGA: return codec::DecodeTGA(reader);
			case ImageFormat::PPM: return codec::DecodePPM(reader);
			// Unknown ends here, so a file that detection can't place loads as the empty image.
			default: return Image();
			}
		}

		bool Encode(const Image& image, IWriter& writer, const ImageFormat format)
		{
			switch (format)
			{
			// Saving a DDS file is always uncompressed; encodeDDS is the way to choose a block
			// format.
			case ImageFormat::DDS: return ddsIO::Encode(image, writer, DDSFormat::Uncompressed);
			case ImageFormat::PNG: return codec::EncodePNG(image, writer, kSavePNGFilter);
			case ImageFormat::JPEG: return codec::EncodeJPEG(image, writer, kSaveJPEGQuality);
			case ImageFormat::JPEG2000: return codec::EncodeJPEG2000(image, writer, kSaveJPEG2000Rate);
			case ImageFormat::BMP: return codec::EncodeBMP(image, writer);
			case ImageFormat::WebP: return codec::EncodeWebP(image, writer, kSaveWebPQuality, kSaveWebPSpeed);
			case ImageFormat::GIF: return codec::EncodeGIF(image, writer);
			case ImageFormat::TIFF: return codec::EncodeTIFF(image, writer);
			case ImageFormat::TGA: return codec::EncodeTGA(image, writer);
			case ImageFormat::PPM: return codec::EncodePPM(image, writer);
			default: return false;
			}
		}

		// Passes writes through and remembers whether any of them fell short, so encoders that do not look at
		// every write still cannot report a truncated file as saved.
		class CheckedWriter : public IWriter
		{
		public:
			explicit CheckedWriter(IWriter& target) : m_target(target) {}
			bool isOpened() const override { return m_target.isOpened(); }
			int64_t size() const override { return m_target.size(); }
			int64_t getPos() const override { return m_target.getPos(); }
			bool setPos(const int64_t pos) override { return m_target.setPos(pos); }
			int64_t write(const void* src, const int64_t count) override
			{
				const int64_t written = m_target.write(src, count);
				// A count of zero or less asks for nothing, so it can't fall short. Once set, the
				// flag stays set, even if the encoder seeks back and writes again.
				if (written != count && count > 0)
				{
					m_shortWrite = true;
				}
				return written;
			}
			bool complete() const { return !m_shortWrite; }

		private:
			// Held by reference, so the target must outlive this wrapper.
			IWriter& m_target;
			bool m_shortWrite = false;
		};

		// Runs encode against a memory writer. An empty image, a failed encode and a short write
		// all give a default MemoryReader, so callers see one kind of failure.
		template <class EncodeFunction>
		MemoryReader EncodeToMemory(const Image& image, EncodeFunction&& encode)
		{
			if (image.isEmpty())
			{
				return MemoryReader();
			}
			MemoryWriter writer;
			CheckedWriter checked(writer);
			// The flag means something only after encode has run, which the order of the ||
			// ensures. An encoder that had 1000 of 4096 bytes accepted and still returned true is
			// refused here.
			if (!encode(checked) || !checked.complete())
			{
				return MemoryReader();
			}
			return writer.handOver();
		}
	}

	Image::Image(const StringView path)
	{
		BinaryReader reader(path);
		if (!reader.isOpened())
		{
			Log::Write(LogLevel::Fail, u"Image::Load() : ファイル\"" + String(path) + u"\" を開けませんでした。");
			// The members keep their defaults, which is the empty image.
			return;
		}
		*this = Decode(reader, DetectImageFormat(reader, path));
	}

	Image::Image(IReader& reader, ImageFormat format)
	{
		if (format == ImageFormat::Unknown)
		{
			// With no name to go by, TGA has to be asked for by the caller, and PPM is found only
			// by its leading "P3".
			format = DetectImageFormat(reader, StringView());
		}
		// Also covers a caller who names a format but passes a reader that isn't open: the image
		// stays empty.
		if (reader.isOpened())
		{
			*this = Decode(reader, format);
		}
	}

	bool Image::save(const StringView path, ImageFormat format) const
	{
		if (isEmpty())
		{
			Log::Write(LogLevel::Error, u"Image::save(\"" + String(path) + u"\"): 空のイメージは保存できません。");
			return false;
		}
		// A format given by the caller wins over the extension; the extension is read only for
		// Unknown.
		if (format == ImageFormat::Unknown)
		{
			format = ImageFormatFromExtension(path);
		}
		// Stops an unrecognised extension, which is still Unknown, and values cast from outside
		// the enum. The test relies on DDS being the first real format and PPM the last, so a
		// format added after PPM needs this bound moved as well as a case in both switches.
		if (format < ImageFormat::DDS || format > ImageFormat::PPM)
		{
			return false;
		}
		if (FileSystem::FullPath(path).empty())
		{
			return false;
		}
		ReplacingFileWriter file(path);
		if (!file.isOpened())
		{
			return false;
		}
		if (!Encode(*this, file, format))
		{
			// The encoder may have failed for its own reasons or because the file stopped taking
			// bytes; commit is called only for the second. Its result is ignored, since the save
			// has failed either way.
			if (!file.complete())
			{
				file.commit();	// logs the system's reason (a full disk, say) and removes the temporary file
			}
			return false;
		}
		// A finished encode isn't enough: the target is replaced in commit, so its result is the
		// answer.
		return file.commit();
	}

	// The lambda captures by reference, which holds because EncodeToMemory runs it before
	// returning.
	MemoryReader Image::encodePNG(const int32_t filter) const
	{
		return EncodeToMemory(*this, [&](IWriter& writer) { return codec::EncodePNG(*this, writer, filter); });
	}

	MemoryReader Image::encodeJPEG(const int32_t quality) const
	{
		return EncodeToMemory(*this, [&](IWriter& writer) { return codec::EncodeJPEG(*this, writer, quality); });
	}
}
