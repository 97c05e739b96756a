// Memory reader and writer.
#include <algorithm>
#include <cstring>
#include "Base/MemoryReader.hpp"
#include "Base/MemoryWriter.hpp"

namespace kvo
{
	// Provides a byte source and a byte sink over vectors. MemoryWriter collects bytes, and its
	// handOver moves the array into a MemoryReader. Reads and lookaheads all go through copyFrom,
	// which holds the range checks. Copies of a reader or of a writer share one detail object, and
	// with it the position.
	class MemoryReader::CMemoryReader
	{
	public:
		std::vector<uint8_t> bytes;
		int64_t pos = 0;
		bool opened = false;

		int64_t copyFrom(void* dst, const int64_t from, const int64_t count) const
		{
			const auto size = static_cast<int64_t>(bytes.size());
			if (from < 0 || from >= size || count <= 0)
			{
				return 0;
			}
			// from is below size here, so the difference is positive: with 10 bytes, from 8 and
			// count 5 copy 2.
			const int64_t n = std::min(count, size - from);
			std::memcpy(dst, bytes.data() + from, static_cast<size_t>(n));
			return n;
		}
	};

	MemoryReader::MemoryReader()
		: m_detail(std::make_shared<CMemoryReader>())
	{
	}

	MemoryReader::MemoryReader(std::vector<uint8_t>&& bytes)
		: MemoryReader()
	{
		m_detail->bytes = std::move(bytes);
		// A separate flag lets a reader over an empty array still count as opened.
		m_detail->opened = true;
	}

	bool MemoryReader::isOpened() const { return m_detail->opened; }

	int64_t MemoryReader::size() const { return static_cast<int64_t>(m_detail->bytes.size()); }

	int64_t MemoryReader::getPos() const { return m_detail->pos; }

	bool MemoryReader::setPos(const int64_t pos)
	{
		if (pos < 0 || pos > size())
		{
			return false;
		}
		m_detail->pos = pos;
		return true;
	}

	int64_t MemoryReader::skip(const int64_t offset)
	{
		// The position may become negative or pass the end; copyFrom then returns 0 and read
		// leaves the position where it is.
		m_detail->pos += offset;
		return m_detail->pos;
	}

	int64_t MemoryReader::read(void* dst, const int64_t count)
	{
		const int64_t n = m_detail->copyFrom(dst, m_detail->pos, count);
		m_detail->pos += n;
		return n;
	}

	int64_t MemoryReader::lookahead(void* dst, const int64_t pos, const int64_t count) const
	{
		return m_detail->copyFrom(dst, pos, count);
	}

	int64_t MemoryReader::lookahead(void* dst, const int64_t count) const
	{
		return m_detail->copyFrom(dst, m_detail->pos, count);
	}

	const uint8_t* MemoryReader::data() const { return m_detail->bytes.data(); }

	class MemoryWriter::CMemoryWriter
	{
	public:
		std::vector<uint8_t> bytes;
		int64_t pos = 0;
	};

	MemoryWriter::MemoryWriter()
		: m_detail(std::make_shared<CMemoryWriter>())
	{
	}

	int64_t MemoryWriter::size() const { return static_cast<int64_t>(m_detail->bytes.size()); }

	int64_t MemoryWriter::getPos() const { return m_detail->pos; }

	bool MemoryWriter::setPos(const int64_t pos)
	{
		if (pos < 0 || pos > size())
		{
			return false;
		}
		m_detail->pos = pos;
		return true;
	}

	int64_t MemoryWriter::write(const void* src, const int64_t count)
	{
		auto& d = *m_detail;
		if (d.pos < 0 || count <= 0)
		{
			return 0;
		}
		const auto* in = static_cast<const uint8_t*>(src);
		if (d.pos == static_cast<int64_t>(d.bytes.size()))
		{
			d.bytes.insert(d.bytes.end(), in, in + count);
		}
		else
		{
			d.bytes.resize(static_cast<size_t>(d.pos + count));
			std::memcpy(d.bytes.data() + d.pos, in, static_cast<size_t>(count));
		}
		d.pos += count;
		return count;
	}

	void MemoryWriter::reserve(const int64_t bytes)
	{
		// A negative value cast to size_t would become a huge request. The amount is total
		// capacity, not room beyond the bytes already held.
		if (bytes > 0)
		{
			m_detail->bytes.reserve(static_cast<size_t>(bytes));
		}
	}

	MemoryReader MemoryWriter::handOver()
	{
		MemoryReader reader(std::move(m_detail->bytes));
		// Move assignment leaves the source vector's contents unspecified, so a fresh one replaces
		// it. The position must return to 0 with it, or it would point past the end of the empty
		// array.
		m_detail->bytes = std::vector<uint8_t>();
		m_detail->pos = 0;
		return reader;
	}
}
