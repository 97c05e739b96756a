// JPEG 2000 (JP2 container) through OpenJPEG, over memory streams: the whole file is taken into memory to
// decode, and the code stream is built in memory before it goes to the writer (the JP2 writer seeks back to
// patch box lengths, which a general writer need not support).
#include <cstring>
#include <openjpeg.h>
#include "Image/Codecs/Codec.hpp"

namespace kvo::codec
{
	namespace
	{
		struct MemoryStream
		{
			std::vector<uint8_t>* bytes;
			size_t pos = 0;
		};

		OPJ_SIZE_T StreamRead(void* dst, OPJ_SIZE_T count, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			if (s->pos >= s->bytes->size())
			{
				return static_cast<OPJ_SIZE_T>(-1);
			}
			const size_t left = s->bytes->size() - s->pos;
			const size_t n = count < left ? count : left;
			std::memcpy(dst, s->bytes->data() + s->pos, n);
			s->pos += n;
			return n;
		}

		OPJ_SIZE_T StreamWrite(void* src, OPJ_SIZE_T count, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			if (s->pos + count > s->bytes->size())
			{
				s->bytes->resize(s->pos + count);
			}
			std::memcpy(s->bytes->data() + s->pos, src, count);
			s->pos += count;
			return count;
		}

		OPJ_OFF_T StreamSkip(OPJ_OFF_T offset, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			const int64_t target = static_cast<int64_t>(s->pos) + offset;
			if (target < 0)
			{
				return -1;
			}
			s->pos = static_cast<size_t>(target);
			return offset;
		}

		OPJ_BOOL StreamSeek(OPJ_OFF_T pos, void* user)
		{
			auto* s = static_cast<MemoryStream*>(user);
			if (pos < 0)
			{
				return OPJ_FALSE;
			}
			s->pos = static_cast<size_t>(pos);
			return OPJ_TRUE;
		}

		void Quiet(const char*, void*) {}

		opj_stream_t* CreateStream(MemoryStream& memory, bool input)
		{
			opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
			if (!stream)
			{
				return nullptr;
			}
			opj_stream_set_user_data(stream, &memory, nullptr);
			opj_stream_set_skip_function(stream, StreamSkip);
			opj_stream_set_seek_function(stream, StreamSeek);
			if (input)
			{
				opj_stream_set_read_function(stream, StreamRead);
				opj_stream_set_user_data_length(stream, memory.bytes->size());
			}
			else
			{
				opj_stream_set_write_function(stream, StreamWrite);
			}
			return stream;
		}

		void SilenceCodec(opj_codec_t* codec)
		{
			opj_set_info_handler(codec, Quiet, nullptr);
			opj_set_warning_handler(codec, Quiet, nullptr);
			opj_set_error_handler(codec, Quiet, nullptr);
		}

		// A component value reduced to 8 bits: signed samples are first moved into the unsigned range, deeper
		// samples are shifted down with rounding.
		uint8_t To8Bit(int32_t v, const opj_image_comp_t& comp)
		{
			const uint32_t precision = comp.prec;
			if (comp.sgnd && precision >= 1 && precision <= 31)
			{
				v += int32_t(1) << (precision - 1);
			}
			if (precision > 8 && precision <= 31)
			{
				const uint32_t s = precision - 8;
				v = (v >> s) + ((v >> (s - 1)) & 1);
			}
			return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
		}

		// Checks the decoded components before any pixel is touched: the colour components must share the first
		// component's grid, carry data, and hold as many samples as that grid.
		bool ComponentsUsable(const opj_image_t* image, uint32_t count)
		{
			const opj_image_comp_t& first = image->comps[0];
			for (uint32_t i = 0; i < count; ++i)
			{
				const opj_image_comp_t& c = image->comps[i];
				if (!c.data || c.w != first.w || c.h != first.h || c.prec == 0 || c.prec > 31)
				{
					return false;
				}
			}
			return true;
		}

		Image Convert(const opj_image_t* decoded)
		{
			if (decoded->numcomps < 1 || !Image::IsValidSize(decoded->x1, decoded->y1))
			{
				return Image();
			}
			// Grey files (one or two components) give r = g = b.
			const uint32_t colorCount = decoded->numcomps >= 3 ? 3 : 1;
			if (!ComponentsUsable(decoded, colorCount))
			{
				return Image();
			}
			const opj_image_comp_t* comps[3] = { &decoded->comps[0], &decoded->comps[colorCount == 3 ? 1 : 0],
				&decoded->comps[colorCount == 3 ? 2 : 0] };
			Image image(decoded->x1, decoded->y1, Color(0, 0, 0, 255));
			const uint32_t gridW = comps[0]->w < image.width() ? comps[0]->w : image.width();
			const uint32_t gridH = comps[0]->h < image.height() ? comps[0]->h : image.height();
			for (uint32_t y = 0; y < gridH; ++y)
			{
				Color* row = image.row(y);
				const size_t base = static_cast<size_t>(y) * comps[0]->w;
				for (uint32_t x = 0; x < gridW; ++x)
				{
					row[x] = Color(To8Bit(comps[0]->data[base + x], *comps[0]), To8Bit(comps[1]->data[base + x], *comps[1]),
						To8Bit(comps[2]->data[base + x], *comps[2]), 255);
				}
			}
			return image;
		}
	}

	Image DecodeJPEG2000(IReader& reader)
	{
		std::vector<uint8_t> bytes;
		if (!ReadRest(reader, bytes))
		{
			return Image();
		}
		MemoryStream memory{ &bytes };
		opj_stream_t* stream = CreateStream(memory, true);
		opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
		if (!stream || !codec)
		{
			if (stream) opj_stream_destroy(stream);
			if (codec) opj_destroy_codec(codec);
			return Image();
		}
		SilenceCodec(codec);
		opj_dparameters_t parameters;
		opj_set_default_decoder_parameters(&parameters);
		opj_image_t* decoded = nullptr;
		Image image;
		// The header's extent is checked before the library allocates any tile.
		if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &decoded) && decoded
			&& Image::IsValidSize(decoded->x1, decoded->y1) && decoded->x0 < decoded->x1 && decoded->y0 < decoded->y1
			&& opj_decode(codec, stream, decoded) && opj_end_decompress(codec, stream))
		{
			image = Convert(decoded);
		}
		if (decoded) opj_image_destroy(decoded);
		opj_destroy_codec(codec);
		opj_stream_destroy(stream);
		return image;
	}

	bool EncodeJPEG2000(const Image& image, IWriter& writer, int32_t rate)
	{
		if (image.isEmpty())
		{
			return false;
		}
		rate = rate < 0 ? 0 : (rate > 100 ? 100 : rate);
		opj_cparameters_t parameters;
		opj_set_default_encoder_parameters(&parameters);
		parameters.tcp_numlayers = 1;
		parameters.tcp_rates[0] = static_cast<float>(rate);
		parameters.cp_disto_alloc = 1;
		// Colour transform for the three colour components; the irreversible wavelet unless lossless was asked.
		parameters.tcp_mct = 1;
		parameters.irreversible = rate > 0 ? 1 : 0;
		// Each wavelet level halves the picture; small pictures get fewer levels than the default six.
		const uint32_t shortSide = image.width() < image.height() ? image.width() : image.height();
		int levels = 1;
		while (levels < parameters.numresolution && (shortSide >> levels) >= 1) ++levels;
		parameters.numresolution = levels;

		opj_image_cmptparm_t comptParameters[4];
		std::memset(comptParameters, 0, sizeof(comptParameters));
		for (opj_image_cmptparm_t& c : comptParameters)
		{
			c.dx = c.dy = 1;
			c.w = image.width();
			c.h = image.height();
			c.prec = 8;
			c.sgnd = 0;
		}
		opj_image_t* encoded = opj_image_create(4, comptParameters, OPJ_CLRSPC_SRGB);
		if (!encoded)
		{
			return false;
		}
		encoded->x0 = encoded->y0 = 0;
		encoded->x1 = image.width();
		encoded->y1 = image.height();
		encoded->comps[3].alpha = 1;
		const size_t count = image.num_pixels();
		const Color* pixels = image.data();
		for (size_t i = 0; i < count; ++i)
		{
			encoded->comps[0].data[i] = pixels[i].r;
			encoded->comps[1].data[i] = pixels[i].g;
			encoded->comps[2].data[i] = pixels[i].b;
			encoded->comps[3].data[i] = pixels[i].a;
		}

		std::vector<uint8_t> bytes;
		MemoryStream memory{ &bytes };
		opj_stream_t* stream = CreateStream(memory, false);
		opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
		bool ok = stream && codec;
		if (ok)
		{
			SilenceCodec(codec);
			ok = opj_setup_encoder(codec, &parameters, encoded) && opj_start_compress(codec, encoded, stream)
				&& opj_encode(codec, stream) && opj_end_compress(codec, stream);
		}
		if (stream) opj_stream_destroy(stream);
		if (codec) opj_destroy_codec(codec);
		opj_image_destroy(encoded);
		return ok && WriteAll(writer, bytes.data(), static_cast<int64_t>(bytes.size()));
	}
}
