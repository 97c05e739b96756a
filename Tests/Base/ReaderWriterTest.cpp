// Readers and writers over files and memory: positions, short reads, open failures and shared copies.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include "Base/BinaryReader.hpp"
#include "Base/BinaryWriter.hpp"
#include "Base/FileSystem.hpp"
#include "Base/MemoryWriter.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"

using namespace kvo;
using kvo::test::LogCapture;
using kvo::test::TempDir;

TEST(MemoryIOTest, HandOverKeepsPiecesInOrder)
{
	MemoryWriter writer;
	std::vector<uint8_t> head(128, 0xAB), body(524288);
	// The values change from byte to byte and repeat only every 256, so a shifted or reordered
	// piece does not compare equal.
	for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
	EXPECT_EQ(writer.write(head.data(), 128), 128);
	EXPECT_EQ(writer.write(body.data(), 524288), 524288);
	EXPECT_EQ(writer.size(), 524416);

	MemoryReader reader = writer.handOver();
	// Handing over moves the content out: the writer is left empty and at position 0.
	EXPECT_EQ(writer.size(), 0);
	EXPECT_EQ(writer.getPos(), 0);
	EXPECT_TRUE(reader.isOpened());
	// Starts after the 128 bytes of the first piece, so the comparison below covers exactly the
	// second.
	ASSERT_TRUE(reader.setPos(128));
	std::vector<uint8_t> back(524288);
	EXPECT_EQ(reader.read(back.data(), 524288), 524288);
	EXPECT_EQ(back, body);
}

TEST(MemoryIOTest, WriterResizesToPositionPlusCount)
{
	// A write ends the content where it stops: 5 bytes at position 10 of 100 leave 15, and the old
	// tail is lost. A write of zero bytes is the exception and does not cut at the position.
	const struct { int64_t initial, pos, count, expectedSize; } cases[] = {
		{ 100, 10, 5, 15 },	// cut short
		{ 10, 10, 5, 15 },	// append at the end
		{ 10, 4, 20, 24 },	// grow past the end
		{ 10, 3, 0, 10 },	// empty write changes nothing
	};
	for (const auto& c : cases)
	{
		MemoryWriter writer;
		// Large enough for both writes, as either count may be the greater.
		std::vector<uint8_t> bytes(static_cast<size_t>(std::max(c.initial, c.count)), 1);
		writer.write(bytes.data(), c.initial);
		ASSERT_TRUE(writer.setPos(c.pos));
		writer.write(bytes.data(), c.count);
		EXPECT_EQ(writer.size(), c.expectedSize) << c.initial << " " << c.pos << " " << c.count;
	}
}

TEST(MemoryIOTest, ReaderBoundsAndShortReads)
{
	MemoryWriter writer;
	writer.write("abcd", 4);
	MemoryReader reader = writer.handOver();
	char buffer[10] = {};
	EXPECT_EQ(reader.read(buffer, 10), 4);
	EXPECT_EQ(std::string(buffer, 4), "abcd");
	EXPECT_EQ(reader.read(buffer, 10), 0);
	EXPECT_TRUE(reader.setPos(4));
	EXPECT_FALSE(reader.setPos(5));
	EXPECT_FALSE(reader.setPos(-1));
	EXPECT_EQ(reader.getPos(), 4);
	// Unlike setPos, skip is not bounded: 4 + 100 gives 104, and 104 - 200 gives -96. Reads from
	// outside the data return 0 and leave the position alone, which the second sum relies on.
	EXPECT_EQ(reader.skip(100), 104);
	EXPECT_EQ(reader.read(buffer, 1), 0);
	EXPECT_EQ(reader.skip(-200), -96);
	EXPECT_EQ(reader.read(buffer, 1), 0);
	EXPECT_EQ(reader.read(buffer, -5), 0);
	// The position is still -96 here; lookahead uses the one it is given, and 2 of the 4 bytes
	// follow it.
	EXPECT_EQ(reader.lookahead(buffer, 2, 10), 2);
	EXPECT_EQ(reader.lookahead(buffer, 99, 1), 0);

	// Copies share the position.
	MemoryReader copy = reader;
	copy.setPos(1);
	EXPECT_EQ(reader.getPos(), 1);

	MemoryReader empty;
	EXPECT_FALSE(empty.isOpened());
	EXPECT_EQ(empty.read(buffer, 1), 0);
}

TEST(FileIOTest, WriterCreatesMissingFoldersAndReaderReadsBack)
{
	TempDir dir;
	const String path = dir.filePath("a/b/file.bin");
	{
		// The inner scope closes the writer before the reader opens the same path, which an open
		// writer would prevent.
		BinaryWriter writer(path, BinaryWriter::kCreate);
		ASSERT_TRUE(writer.isOpened());
		EXPECT_EQ(writer.write("0123456789", 10), 10);
		EXPECT_EQ(writer.size(), 10);
		EXPECT_TRUE(writer.setPos(10));
		EXPECT_FALSE(writer.setPos(11));
	}
	EXPECT_TRUE(FileSystem::IsDirectory(dir.filePath("a/b")));

	BinaryReader reader(path);
	ASSERT_TRUE(reader.isOpened());
	EXPECT_EQ(reader.size(), 10);
	EXPECT_EQ(reader.path(), path);
	char buffer[16] = {};
	EXPECT_EQ(reader.lookahead(buffer, 3, 4), 4);
	EXPECT_EQ(std::string(buffer, 4), "3456");
	EXPECT_EQ(reader.getPos(), 0);
	EXPECT_EQ(reader.read(buffer, 16), 10);
	EXPECT_EQ(reader.read(buffer, 16), 0);
	EXPECT_TRUE(reader.setPos(10));
	EXPECT_FALSE(reader.setPos(11));
	EXPECT_FALSE(reader.setPos(-1));
	// The two refused moves left the position where the last accepted one put it.
	EXPECT_EQ(reader.getPos(), 10);
}

TEST(FileIOTest, AppendModeWritesAtTheEnd)
{
	TempDir dir;
	const String path = dir.filePath("log.txt");
	// The temporary writer is destroyed at the end of the statement, so the file is closed before
	// the next line opens it again.
	BinaryWriter(path, BinaryWriter::kCreate).write("abc", 3);
	BinaryWriter(path, BinaryWriter::kAppend).write("de", 2);
	EXPECT_EQ(kvo::test::ReadFileBytes(dir.file("log.txt")), "abcde");
}

TEST(FileIOTest, OpenFailuresAreLoggedAndLeaveTheObjectClosed)
{
	TempDir dir;
	LogCapture log;
	const String missing = dir.filePath("missing.bin");
	BinaryReader reader(missing);
	EXPECT_FALSE(reader.isOpened());
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"BinaryReader \"" + missing + u"\" のオープンに失敗しました。"));
	char buffer[4];
	// A reader that failed to open can still be called and behaves as if it were empty.
	EXPECT_EQ(reader.read(buffer, 4), 0);
	EXPECT_EQ(reader.size(), 0);

	// A folder cannot be opened as a file.
	BinaryWriter writer(FromUTF8(dir.path()), BinaryWriter::kCreate);
	EXPECT_FALSE(writer.isOpened());
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"BinaryWriter \"" + FromUTF8(dir.path()) + u"\" のオープンに失敗しました。"));
	EXPECT_EQ(writer.write("x", 1), 0);
}

TEST(FileIOTest, OpenFilesAreNotShared)
{
	TempDir dir;
	LogCapture log;
	const String path = dir.filePath("locked.bin");
	BinaryWriter writer(path, BinaryWriter::kCreate);
	// Puts content in the file first, so that truncation by the second writer could be seen in the
	// size.
	writer.write("keep", 4);
	ASSERT_TRUE(writer.isOpened());

	BinaryReader reader(path);
	EXPECT_FALSE(reader.isOpened());
	BinaryWriter second(path, BinaryWriter::kCreate);
	EXPECT_FALSE(second.isOpened());
	// The refused writer did not truncate the file.
	EXPECT_EQ(FileSystem::FileSize(path), 4);

	// Closing ends the exclusive hold, and the reader object that was refused earlier can be
	// opened after all.
	writer.close();
	EXPECT_TRUE(reader.open(path));
}

TEST(FileSystemTest, PathsAndSizes)
{
	// Dot parts are resolved, backslashes become slashes, and ".." at the root stays there. An
	// empty path stays empty and is not taken as the current folder.
	const struct { const char16_t* in; const char16_t* out; } cases[] = {
		{ u"/a/b/../c/./d", u"/a/c/d" },
		{ u"/a\\b\\c.txt", u"/a/b/c.txt" },
		{ u"/..", u"/" },
		{ u"", u"" },
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(FileSystem::FullPath(c.in), c.out) << ToUTF8(c.in);
	}
	const String cwd = FromUTF8(std::filesystem::current_path().string());
	EXPECT_EQ(FileSystem::FullPath(u"x.txt"), cwd + u"/x.txt");
	EXPECT_EQ(FileSystem::ParentPath(u"/a/b/c.txt"), u"/a/b");
	// A bare file name has no folder part, so its parent is empty, not ".".
	EXPECT_EQ(FileSystem::ParentPath(u"c.txt"), u"");
	EXPECT_FALSE(FileSystem::CreateDirectories(u""));

	TempDir dir;
	kvo::test::WriteFileBytes(dir.file("one"), std::string(10, 'x'));
	std::filesystem::create_directories(dir.file("sub/deeper"));
	kvo::test::WriteFileBytes(dir.file("sub/deeper/two"), std::string(32, 'y'));
	EXPECT_EQ(FileSystem::FileSize(dir.filePath("one")), 10);
	// The size of a folder is the sum of the files at every depth: 10 bytes directly inside and 32
	// two levels down. The subfolders themselves add nothing.
	EXPECT_EQ(FileSystem::FileSize(FromUTF8(dir.path())), 42);
	EXPECT_EQ(FileSystem::FileSize(u""), 0);
}
