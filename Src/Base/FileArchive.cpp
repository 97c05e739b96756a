// Asset archive directory reading and the entry reader.
#include "FileArchive.hpp"
#include <cstring>
#include <unordered_map>
#include <vector>
#include "Base/LittleEndian.hpp"

namespace kvo
{
	namespace
	{
		// Offsets and sizes are unsigned in the file; values beyond the signed range cannot lie in any file.
		int64_t ToSigned(uint64_t v) { return v > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v); }
	}

	// The directory and the open file, common to the copies of a FileArchive. Entries hold ranges
	// only; the data stays on disk until a reader asks for it.
	class FileArchive::CFileArchive
	{
	public:
		struct Entry
		{
			int64_t size;
			int64_t offset;
		};

		BinaryReader reader;
		std::unordered_map<String, Entry> entries;
		bool loaded = false;

		// Reads strictly forward from the position the freshly opened file has, so it must run
		// before anything else moves the reader. Stops with false at the first short read or
		// invalid field, possibly with some entries already stored; open then clears them.
		bool readDirectory()
		{
			uint8_t header[archive::kHeaderBytes];
			if (reader.read(header, archive::kHeaderBytes) != archive::kHeaderBytes
				|| std::memcmp(header, archive::kMagic, 4) != 0 || GetU32LE(header + 4) != 0)
			{
				return false;
			}
			const uint32_t count = GetU32LE(header + 8);
			std::u16string name;
			std::vector<uint8_t> raw;
			for (uint32_t i = 0; i < count; ++i)
			{
				uint8_t entry[archive::kEntryBytes];
				if (reader.read(entry, archive::kEntryBytes) != archive::kEntryBytes)
				{
					return false;
				}
				const uint32_t length = GetU32LE(entry + 4);
				// Checked before the buffer is sized: a damaged length of 0xFFFFFFFF would
				// otherwise ask for almost 8 GiB.
				if (length > archive::kMaxNameLength)
				{
					return false;
				}
				// Two bytes per UTF-16 unit. An empty name passes, as reading 0 bytes returns 0.
				raw.resize(static_cast<size_t>(length) * 2);
				if (reader.read(raw.data(), static_cast<int64_t>(raw.size())) != static_cast<int64_t>(raw.size()))
				{
					return false;
				}
				name.resize(length);
				for (uint32_t k = 0; k < length; ++k)
				{
					name[k] = static_cast<char16_t>(GetU16LE(raw.data() + k * 2));
				}
				// The first of two equal names wins.
				entries.emplace(name, Entry{ ToSigned(GetU64LE(entry + 8)), ToSigned(GetU64LE(entry + 16)) });
			}
			return true;
		}
	};

	FileArchive::FileArchive()
		: m_detail(std::make_shared<CFileArchive>())
	{
	}

	FileArchive::FileArchive(const StringView path)
		: FileArchive()
	{
		open(path);
	}

	bool FileArchive::open(const StringView path)
	{
		if (m_detail->reader.isOpened() || !m_detail->reader.open(path))
		{
			return false;
		}
		if (!m_detail->readDirectory())
		{
			m_detail->entries.clear();
			return false;
		}
		m_detail->loaded = true;
		return true;
	}

	bool FileArchive::isLoaded() const { return m_detail->loaded; }

	ArchivedFileReader FileArchive::getReader(const StringView name) const
	{
		if (!m_detail->loaded)
		{
			return ArchivedFileReader();
		}
		// Entry names are compared as stored, without any path normalisation.
		const auto it = m_detail->entries.find(String(name));
		if (it == m_detail->entries.end())
		{
			return ArchivedFileReader();
		}
		// The reader gets its own copy of the BinaryReader, which keeps the file open even after
		// the FileArchive is gone.
		return ArchivedFileReader(m_detail->reader, it->second.offset, it->second.size);
	}

	ArchivedFileReader::ArchivedFileReader(const BinaryReader& archive, const int64_t start, const int64_t size)
		: m_archive(archive)
	{
		const int64_t total = m_archive.size();
		// Start is clamped first, then the size to what is left behind it: in a file of 100 bytes,
		// start 90 and size 50 give m_start 90, room 10 and m_size 10. Later methods rely on
		// m_start + m_size staying within the file.
		m_start = start < 0 ? 0 : (start > total ? total : start);
		const int64_t room = total - m_start;
		m_size = size < 0 ? 0 : (size > room ? room : size);
	}

	bool ArchivedFileReader::isOpened() const { return m_archive.isOpened(); }

	bool ArchivedFileReader::setPos(const int64_t pos)
	{
		if (pos < 0 || pos > m_size)
		{
			return false;
		}
		m_pos = pos;
		return true;
	}

	int64_t ArchivedFileReader::skip(const int64_t offset)
	{
		// Compares with the remaining length instead of adding first, so a huge offset cannot
		// overflow. At position 8 of 10, skip(5) gives 10 and skip(-20) gives 0.
		const int64_t target = (offset > m_size - m_pos) ? m_size : m_pos + offset;
		m_pos = target < 0 ? 0 : target;
		return m_pos;
	}

	int64_t ArchivedFileReader::read(void* dst, int64_t count)
	{
		const int64_t left = m_size - m_pos;
		if (count > left) count = left;
		// The shared file is positioned before each read, because other readers of the archive may
		// have moved it; m_pos is this reader's own place.
		if (count <= 0 || !m_archive.setPos(m_start + m_pos))
		{
			return 0;
		}
		const int64_t n = m_archive.read(dst, count);
		// Advances by what was really read, so a short read leaves the position right behind the
		// last byte delivered.
		m_pos += n;
		return n;
	}

	int64_t ArchivedFileReader::lookahead(void* dst, const int64_t pos, int64_t count) const
	{
		if (pos < 0 || pos > m_size)
		{
			return 0;
		}
		// Limits the count to the entry, so that a decoder looking ahead cannot see the bytes of a
		// neighbouring entry.
		const int64_t left = m_size - pos;
		if (count > left) count = left;
		if (count <= 0)
		{
			return 0;
		}
		// Turns the entry's position into one in the archive. The archive's lookahead restores the
		// shared position, and m_pos stays as it is.
		return m_archive.lookahead(dst, m_start + pos, count);
	}

	int64_t ArchivedFileReader::lookahead(void* dst, const int64_t count) const
	{
		return lookahead(dst, m_pos, count);
	}
}
