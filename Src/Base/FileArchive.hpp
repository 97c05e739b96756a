// The engine asset archive ("KVAF"): a directory of named byte ranges inside one file, read in place.
// FileArchive reads the directory; ArchivedFileReader is an IReader over one entry, sharing the archive's open
// file, so any decoder reads entries as it reads files. Readers of one archive move one shared file pointer:
// use them from one thread at a time.
//
// Layout (little-endian): header of 24 bytes ("KVAF", u32 0, u32 entry count, 12 reserved bytes), then per entry
// 24 bytes (u32 reserved, u32 name length in UTF-16 units <= 4096, u64 data size, u64 data offset from the start
// of the file) followed by the name in UTF-16LE without terminator.
#pragma once

#include <cstdint>
#include <memory>
#include "Base/BinaryReader.hpp"
#include "Base/IReader.hpp"
#include "Base/String.hpp"

namespace kvo
{
	namespace archive
	{
		inline constexpr char kMagic[4] = { 'K', 'V', 'A', 'F' };
		inline constexpr int64_t kHeaderBytes = 24;
		inline constexpr int64_t kEntryBytes = 24;
		inline constexpr uint32_t kMaxNameLength = 4096;
	}

	class ArchivedFileReader : public IReader
	{
	public:
		// A closed reader.
		ArchivedFileReader() = default;
		// A reader over [start, start + size) of the archive, clamped to the archive's extent.
		ArchivedFileReader(const BinaryReader& archive, int64_t start, int64_t size);

		bool isOpened() const override;
		int64_t size() const override { return m_size; }
		int64_t getPos() const override { return m_pos; }
		bool setPos(int64_t pos) override;
		// Moves by offset, clamped into the entry.
		int64_t skip(int64_t offset) override;
		int64_t read(void* dst, int64_t count) override;
		bool supportsLookahead() const override { return m_archive.supportsLookahead(); }
		int64_t lookahead(void* dst, int64_t pos, int64_t count) const override;
		int64_t lookahead(void* dst, int64_t count) const override;

	private:
		BinaryReader m_archive;
		int64_t m_start = 0;
		int64_t m_size = 0;
		int64_t m_pos = 0;
	};

	class FileArchive
	{
	public:
		FileArchive();
		explicit FileArchive(StringView path);

		// Opens the archive and reads its directory; false when already open, unreadable or malformed.
		bool open(StringView path);
		bool isLoaded() const;
		// A reader over the named entry (exact, case-sensitive), or a closed reader.
		ArchivedFileReader getReader(StringView name) const;

		class CFileArchive;

	private:
		std::shared_ptr<CFileArchive> m_detail;
	};
}
