// The image file codecs behind Image's file operations, one pair of functions per format, plus the helpers they
// share (Codec.cpp). Decoders read from the reader's current position and give the empty image on any failure;
// encoders return true only when the whole file reached the writer. Internal to the imaging library: ImageFile.cpp
// dispatches to the codecs, the codecs use only this header's helpers and Base, never the dispatcher.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Base/IReader.hpp"
#include "Base/LittleEndian.hpp"
#include "Image/Image.hpp"

namespace kvo::codec
{
	Image DecodePNG(IReader& reader);
	// filter: libpng's filter set (248 selects all five filters).
	bool EncodePNG(const Image& image, IWriter& writer, int32_t filter);

	Image DecodeJPEG(IReader& reader);
	// quality is clamped into 0..100; alpha is dropped.
	bool EncodeJPEG(const Image& image, IWriter& writer, int32_t quality);

	Image DecodeJPEG2000(IReader& reader);
	// rate: compression ratio of the single quality layer, clamped into 0..100 (0 = lossless).
	bool EncodeJPEG2000(const Image& image, IWriter& writer, int32_t rate);

	Image DecodeWebP(IReader& reader);
	// quality 100 is lossless; speed 0..3 trades encoding time for size in lossy mode.
	bool EncodeWebP(const Image& image, IWriter& writer, int32_t quality, int32_t speed);

	Image DecodeBMP(IReader& reader);
	bool EncodeBMP(const Image& image, IWriter& writer);

	Image DecodeTGA(IReader& reader);
	bool EncodeTGA(const Image& image, IWriter& writer);

	Image DecodePPM(IReader& reader);
	bool EncodePPM(const Image& image, IWriter& writer);

	Image DecodeGIF(IReader& reader);
	bool EncodeGIF(const Image& image, IWriter& writer);

	Image DecodeTIFF(IReader& reader);
	bool EncodeTIFF(const Image& image, IWriter& writer);

	// Largest compressed file the whole-stream decoders take into memory; far above any file an 8192 x 8192
	// picture needs, so only nonsense sizes are refused.
	inline constexpr int64_t kMaxStreamBytes = int64_t(1) << 30;

	// Reads everything from the current position to the end into bytes. False on a short read, an empty rest
	// or a rest above kMaxStreamBytes.
	bool ReadRest(IReader& reader, std::vector<uint8_t>& bytes);

	// Byte source over a reader with a block buffer, so the byte-wise parsers (PPM, Radiance) do not call the
	// reader per byte.
	class ByteSource
	{
	public:
		explicit ByteSource(IReader& reader) : m_reader(reader) {}

		// Next byte, or -1 at the end.
		int peek()
		{
			if (m_pos == m_end && !fill())
			{
				return -1;
			}
			return m_buffer[m_pos];
		}
		int get()
		{
			const int c = peek();
			if (c >= 0) ++m_pos;
			return c;
		}
		// Copies count bytes; false when the data ends first.
		bool read(uint8_t* dst, size_t count)
		{
			while (count > 0)
			{
				if (m_pos == m_end && !fill())
				{
					return false;
				}
				const size_t n = std::min(count, m_end - m_pos);
				std::copy(m_buffer + m_pos, m_buffer + m_pos + n, dst);
				m_pos += n;
				dst += n;
				count -= n;
			}
			return true;
		}

		// Bytes not yet taken, buffered or still in the reader.
		int64_t remaining() const
		{
			const int64_t inReader = m_reader.size() - m_reader.getPos();
			return static_cast<int64_t>(m_end - m_pos) + (inReader > 0 ? inReader : 0);
		}

	private:
		bool fill()
		{
			const int64_t n = m_reader.read(m_buffer, sizeof(m_buffer));
			m_pos = 0;
			m_end = n > 0 ? static_cast<size_t>(n) : 0;
			return m_end > 0;
		}

		IReader& m_reader;
		uint8_t m_buffer[65536];
		size_t m_pos = 0;
		size_t m_end = 0;
	};

	// Writes all bytes; true only when the writer took every one.
	inline bool WriteAll(IWriter& writer, const void* data, int64_t count)
	{
		return count == 0 || writer.write(data, count) == count;
	}
}
