// The engine asset archive: directory reading, its refusals, clamping to the file, and the entry reader.
#include <gtest/gtest.h>
#include "Base/FileArchive.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"

using namespace kvo;
using namespace kvo::test;

namespace
{
	// Writes the value low byte first, so the archive comes out little-endian whatever the host's
	// byte order: 0x01020304 becomes the bytes 04 03 02 01.
	void Put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += char(v >> (8 * i)); }
	void Put64(std::string& s, uint64_t v) { for (int i = 0; i < 8; ++i) s += char(v >> (8 * i)); }

	// One entry to be written by BuildArchive. The aggregate order matters to the brace lists
	// below: name, data, then the offset, size and name length overrides.
	struct Entry
	{
		std::u16string name;
		std::string data;
		// Overrides for hostile directories; negative keeps the true value.
		int64_t offset = -1;
		int64_t size = -1;
		// Changes only the length field. The name itself is still written in full, so the
		// directory keeps its true byte count and the other entries' offsets stay right.
		int64_t nameLength = -1;
	};

	// Header, directory, then the data of every entry in order.
	std::string BuildArchive(const std::vector<Entry>& entries, uint32_t reserved = 0, const char* magic = "KVAF")
	{
		// Takes exactly four characters, without the terminator. With the two words and the 12
		// zero bytes that follow, the header is 24 bytes.
		std::string head(magic, 4);
		Put32(head, reserved);
		Put32(head, static_cast<uint32_t>(entries.size()));
		head += std::string(12, '\0');
		size_t directoryBytes = 0;
		// Must match what the loop below writes for each entry: 4 + 4 + 8 + 8 = 24 fixed bytes,
		// then two per UTF-16 unit of the name. If the two disagree, every computed offset is
		// wrong.
		for (const Entry& e : entries) directoryBytes += 24 + 2 * e.name.size();
		uint64_t dataOffset = head.size() + directoryBytes;
		std::string data;
		for (const Entry& e : entries)
		{
			Put32(head, 0);
			Put32(head, static_cast<uint32_t>(e.nameLength >= 0 ? e.nameLength : static_cast<int64_t>(e.name.size())));
			Put64(head, e.size >= 0 ? static_cast<uint64_t>(e.size) : e.data.size());
			// Offsets count from the start of the file, not from the start of the data.
			Put64(head, e.offset >= 0 ? static_cast<uint64_t>(e.offset) : dataOffset);
			for (char16_t c : e.name) { head += char(c & 0xFF); head += char(c >> 8); }
			// Advances by the real data, not by an overridden size, so a false entry leaves the
			// offsets of those after it correct.
			dataOffset += e.data.size();
			data += e.data;
		}
		return head + data;
	}

	// Rewinds first, so the result does not depend on earlier reads. The string is cut to the
	// count read, which makes a short read show up as a mismatch instead of as trailing zeros.
	std::string ReadAll(IReader& reader)
	{
		std::string s(static_cast<size_t>(reader.size()), '\0');
		reader.setPos(0);
		s.resize(static_cast<size_t>(reader.read(s.data(), reader.size())));
		return s;
	}
}

TEST(ArchiveTest, EntriesReadInPlace)
{
	TempDir dir;
	WriteFileBytes(dir.file("a.kva"), BuildArchive({ { u"ten.bin", "0123456789" }, { u"日本.txt", "abc" }, { u"ten.bin", "second" } }));
	FileArchive archive(dir.filePath("a.kva"));
	ASSERT_TRUE(archive.isLoaded());
	EXPECT_FALSE(archive.open(dir.filePath("a.kva")));	// already open

	ArchivedFileReader ten = archive.getReader(u"ten.bin");
	ASSERT_TRUE(ten.isOpened());
	EXPECT_EQ(ten.size(), 10);	// the first of two equal names wins
	ASSERT_TRUE(ten.setPos(4));
	char buffer[100];
	// Only 10 - 4 = 6 bytes remain, so the request for 100 is cut short rather than refused.
	EXPECT_EQ(ten.read(buffer, 100), 6);
	EXPECT_EQ(std::string(buffer, 6), "456789");
	EXPECT_EQ(ten.getPos(), 10);
	EXPECT_EQ(ten.read(buffer, 1), 0);
	// Valid positions run from 0 to the size inclusive; 10 is the end and is accepted, 11 is not.
	EXPECT_FALSE(ten.setPos(11));
	EXPECT_FALSE(ten.setPos(-1));
	EXPECT_TRUE(ten.setPos(10));
	// Skip returns the new position, held within the entry: 10 - 100 stops at 0, and 3 + 100 stops
	// at 10.
	EXPECT_EQ(ten.skip(-100), 0);
	EXPECT_EQ(ten.skip(3), 3);
	EXPECT_EQ(ten.skip(100), 10);

	// Lookahead: from a position, cut to the entry, nothing moves.
	ten.setPos(2);
	EXPECT_EQ(ten.lookahead(buffer, 8, 50), 2);
	EXPECT_EQ(std::string(buffer, 2), "89");
	EXPECT_EQ(ten.lookahead(buffer, 11, 5), 0);
	EXPECT_EQ(ten.lookahead(buffer, 3), 3);
	EXPECT_EQ(std::string(buffer, 3), "234");
	EXPECT_EQ(ten.getPos(), 2);

	// Two readers read alternately get their own bytes each time.
	ArchivedFileReader other = archive.getReader(u"日本.txt");
	// Both readers come from one archive. If they shared a file position, each read would continue
	// where the other reader stopped.
	ten.setPos(0);
	for (int i = 0; i < 3; ++i)
	{
		char a = 0, b = 0;
		ASSERT_EQ(ten.read(&a, 1), 1);
		ASSERT_EQ(other.read(&b, 1), 1);
		EXPECT_EQ(a, '0' + i);
		EXPECT_EQ(b, 'a' + i);
	}

	// Names are exact and case-sensitive.
	EXPECT_FALSE(archive.getReader(u"TEN.bin").isOpened());
	EXPECT_FALSE(archive.getReader(u"").isOpened());
	EXPECT_EQ(archive.getReader(u"nothing").size(), 0);
}

TEST(ArchiveTest, ReadersOutliveTheArchive)
{
	TempDir dir;
	WriteFileBytes(dir.file("a.kva"), BuildArchive({ { u"x", "payload" } }));
	ArchivedFileReader reader;
	{
		// The archive is destroyed at the closing brace, before the reader is used, so the reader
		// must itself keep alive whatever it reads from.
		const FileArchive archive(dir.filePath("a.kva"));
		reader = archive.getReader(u"x");
	}
	EXPECT_TRUE(reader.isOpened());
	EXPECT_EQ(ReadAll(reader), "payload");
}

TEST(ArchiveTest, MalformedArchivesDoNotLoad)
{
	const std::u16string longName(4097, u'n');
	const std::u16string longestName(4096, u'n');
	const std::string good = BuildArchive({ { u"a", "xyz" } });
	// Most cases damage a single thing. The good archive has 24 header bytes, 24 fixed entry
	// bytes, 2 for the name and 3 of data; the cuts at 23, 47 and 49 each stop one byte before a
	// part is complete. Index 8 is the low byte of the entry count, after the magic and the
	// reserved word.
	const struct { const char* what; std::string bytes; bool loads; } cases[] = {
		{ "no entries", BuildArchive({}), true },
		{ "name of 4096 units", BuildArchive({ { longestName, "x" } }), true },
		{ "name of 4097 units", BuildArchive({ { longName, "x" } }), false },
		{ "name length 2^32 - 1", BuildArchive({ { u"a", "x", -1, -1, 0xFFFFFFFF } }), false },
		{ "wrong magic", BuildArchive({ { u"a", "x" } }, 0, "KVAG"), false },
		{ "reserved word set", BuildArchive({ { u"a", "x" } }, 1), false },
		{ "empty file", "", false },
		{ "short header", good.substr(0, 23), false },
		{ "short entry", good.substr(0, 24 + 23), false },
		{ "short name", good.substr(0, 24 + 24 + 1), false },
		{ "more entries than stored", [&] { std::string s = good; s[8] = 3; return s; }(), false },
		{ "entry count 2^32 - 1", [&] { std::string s = good; s[8] = s[9] = s[10] = s[11] = '\xFF'; return s; }(), false },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		WriteFileBytes(dir.file("a.kva"), c.bytes);
		const FileArchive archive(dir.filePath("a.kva"));
		EXPECT_EQ(archive.isLoaded(), c.loads) << c.what;
		// Only a refused archive is checked here: it must not hand out an open reader, even if its
		// directory names "a".
		EXPECT_FALSE(archive.getReader(u"a").isOpened() && !c.loads) << c.what;
	}

	LogCapture log;
	const FileArchive missing(dir.filePath("missing.kva"));
	EXPECT_FALSE(missing.isLoaded());
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"BinaryReader \"" + dir.filePath("missing.kva") + u"\" のオープンに失敗しました。"));
}

TEST(ArchiveTest, EntriesOutsideTheFileAreClamped)
{
	TempDir dir;
	// The archive is 24 + 4 * (24 + 2) + 4 = 132 bytes; the real data "DATA" lies at 128.
	const std::string bytes = BuildArchive({
		{ u"a", "", 1000, 10 },	// starts beyond the end: empty
		{ u"b", "", 126, 1000 },	// runs past the end: cut there
		{ u"c", "", 0, ~0ull >> 1 },	// everything from the start
		{ u"d", "DATA", -1, -1 },
	});
	// The offsets above were worked out by hand for this length, so a change to the layout must
	// stop the test here.
	ASSERT_EQ(bytes.size(), 132u);
	WriteFileBytes(dir.file("a.kva"), bytes);
	const FileArchive archive(dir.filePath("a.kva"));
	ASSERT_TRUE(archive.isLoaded());
	ArchivedFileReader a = archive.getReader(u"a");
	EXPECT_EQ(a.size(), 0);
	char buffer[16];
	EXPECT_EQ(a.read(buffer, 16), 0);
	ArchivedFileReader b = archive.getReader(u"b");
	EXPECT_EQ(b.size(), 6);
	// Bytes 126 to 131 are six. The first two are the end of the directory, the name "d" in
	// UTF-16, and are skipped to reach the data.
	EXPECT_EQ(ReadAll(b).substr(2), "DATA");
	ArchivedFileReader c = archive.getReader(u"c");
	EXPECT_EQ(c.size(), 132);
	EXPECT_EQ(ReadAll(c), bytes);
	ArchivedFileReader d = archive.getReader(u"d");
	// The three entries before it hold no data, so its computed offset is 128, just after the
	// directory.
	EXPECT_EQ(ReadAll(d), "DATA");
}
