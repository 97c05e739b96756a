// WebP through libwebp: lossless at quality 100, lossy below. Decoding writes straight into the image's pixels.
#include <webp/decode.h>
#include <webp/encode.h>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		// libwebp calls this during WebPEncode with each piece of output; custom_ptr carries the
		// IWriter, and returning 0 makes the encode fail.
		int WriteCallback(const uint8_t* data, size_t size, const WebPPicture* picture)
		{
			auto* writer = static_cast<IWriter*>(picture->custom_ptr);
			return WriteAll(*writer, data, static_cast<int64_t>(size)) ? 1 : 0;
		}
	}

	Image DecodeWebP(IReader& reader)
	{
		WebPDecoderConfig config;
		std::vector<uint8_t> bytes;
		if (!WebPInitDecoderConfig(&config) || !ReadRest(reader, bytes))
		{
			return Image();
		}
		// Only the bitstream header is parsed here, so the size is checked before the image is
		// allocated.
		if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK
			|| config.input.width <= 0 || config.input.height <= 0
			|| !Image::IsValidSize(static_cast<uint32_t>(config.input.width), static_cast<uint32_t>(config.input.height)))
		{
			return Image();
		}
		Image image(static_cast<uint32_t>(config.input.width), static_cast<uint32_t>(config.input.height));
		config.output.colorspace = MODE_RGBA;
		config.output.is_external_memory = 1;
		config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(image.data());
		config.output.u.RGBA.stride = static_cast<int>(image.width() * 4);
		config.output.u.RGBA.size = image.num_pixels() * 4;
		const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
		// With is_external_memory set this leaves the image's pixels alone, so the image can still
		// be returned.
		WebPFreeDecBuffer(&config.output);
		if (status != VP8_STATUS_OK || config.output.width != config.input.width || config.output.height != config.input.height)
		{
			return Image();
		}
		return image;
	}

	bool EncodeWebP(const Image& image, IWriter& writer, int32_t quality, const int32_t speed)
	{
		if (image.isEmpty())
		{
			return false;
		}
		// Clamping comes before the lossless test, so 150 becomes 100 and is saved lossless, while
		// -5 becomes lossy 0.
		quality = quality < 0 ? 0 : (quality > 100 ? 100 : quality);
		const bool lossless = (quality == 100);
		WebPConfig config;
		WebPPicture picture;
		// In lossless mode libwebp takes the quality number as compression effort, so 75 loses no
		// detail.
		if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, lossless ? 75.0f : static_cast<float>(quality))
			|| !WebPPictureInit(&picture))
		{
			return false;
		}
		config.thread_level = 1;
		if (lossless)
		{
			config.lossless = 1;
			// Keep the colour under fully transparent pixels, so lossless means bit-exact.
			config.exact = 1;
		}
		else
		{
			// Speed matters only for lossy output: a higher method is slower but compresses
			// better, and 1 or any unlisted value keeps the preset's method.
			switch (speed)
			{
			case 0: config.method = 0; break;
			case 2: config.method = 6; break;
			case 3: config.method = 6; config.pass = 10; break;
			default: break;
			}
		}
		picture.width = static_cast<int>(image.width());
		picture.height = static_cast<int>(image.height());
		// Must be set before the import, which fills either ARGB or YUV planes by it; lossless
		// needs ARGB.
		picture.use_argb = lossless ? 1 : 0;
		picture.writer = WriteCallback;
		picture.custom_ptr = &writer;
		bool ok = WebPValidateConfig(&config)
			&& WebPPictureImportRGBA(&picture, reinterpret_cast<const uint8_t*>(image.data()), picture.width * 4);
		ok = ok && WebPEncode(&config, &picture);
		// The import allocates the planes, so they are freed whether or not encoding succeeded.
		WebPPictureFree(&picture);
		return ok;
	}
}
