// Text files: encoding detection, line reading in all encodings, malformed bytes, and what the writer stores.
#include <gtest/gtest.h>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "Base/BinaryWriter.hpp"
#include "Base/TextReader.hpp"
#include "Base/TextWriter.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"

using namespace kvo;
using kvo::test::LogCapture;
using kvo::test::ReadFileBytes;
using kvo::test::TempDir;
using kvo::test::WriteFileBytes;

namespace
{
	const std::string kMarkUTF8 = "\xEF\xBB\xBF";
	// U+FEFF stored low byte first here and high byte first below, so the first two bytes of a
	// file are enough to tell the byte orders apart.
	const std::string kMarkLE = "\xFF\xFE";
	const std::string kMarkBE = "\xFE\xFF";

	// UTF-16 bytes of ASCII-or-BMP text, in either byte order.
	std::string Bytes16(const String& text, bool littleEndian)
	{
		// Works per UTF-16 unit, so a surrogate pair comes out as two units in order: U+1F600 is
		// D83D DE00, and little endian stores 3D D8 00 DE.
		std::string out;
		for (const char16_t c : text)
		{
			const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
			// The braces build a string of exactly two chars, so a zero byte is kept: u'a' gives
			// 61 00 in little endian and 00 61 in big endian.
			out += littleEndian ? std::string{ lo, hi } : std::string{ hi, lo };
		}
		return out;
	}

	// The loop tests the return value and not the text, because an empty line is a valid result
	// and must not end the reading.
	std::vector<String> ReadLines(TextReader& reader)
	{
		std::vector<String> lines;
		String line;
		while (reader.readLine(line))
		{
			lines.push_back(line);
		}
		return lines;
	}

	// The brackets make empty lines visible in a failure message: x, an empty line and y print as
	// [x][][y].
	std::string Show(const std::vector<String>& lines)
	{
		std::string out;
		for (const auto& line : lines)
		{
			out += "[" + ToUTF8(line) + "]";
		}
		return out;
	}
}

TEST(TextReaderTest, DetectsMarkAndReadsLines)
{
	// A line feed ends a line but does not open another one, so "a\r\nb\n" has two lines and an
	// empty file has none. Two line ends in a row do give an empty line between them. A file
	// without a mark is expected as ANSI even when its bytes are valid UTF-8.
	const struct
	{
		const char* name;
		std::string bytes;
		TextEncoding expected;
		std::vector<String> lines;
	} cases[] = {
		{ "utf8 mark", kMarkUTF8 + "a\nb", TextEncoding::UTF8, { u"a", u"b" } },
		{ "no mark is ANSI", "a\nb", TextEncoding::ANSI, { u"a", u"b" } },
		{ "utf16le mark", kMarkLE + Bytes16(u"a\r\nb\n", true), TextEncoding::UTF16LE, { u"a", u"b" } },
		{ "utf16be mark", kMarkBE + Bytes16(u"日本\r\nb", false), TextEncoding::UTF16BE, { u"日本", u"b" } },
		{ "empty file", "", TextEncoding::ANSI, {} },
		{ "mark only", kMarkUTF8, TextEncoding::UTF8, {} },
		{ "shorter than a mark", "\xEF\xBB", TextEncoding::ANSI, { u"\uFFFD" } },
		{ "crlf and empty lines", "x\r\n\r\ny\r\n", TextEncoding::ANSI, { u"x", u"", u"y" } },
		{ "ANSI lone CR dropped", "a\rb\n", TextEncoding::ANSI, { u"ab" } },
		{ "utf8 japanese", kMarkUTF8 + "日本語\nかな", TextEncoding::UTF8, { u"日本語", u"かな" } },
		{ "ANSI japanese", "日本語\r\nかな", TextEncoding::ANSI, { u"日本語", u"かな" } },
		{ "ANSI beyond BMP is a pair", "\xF0\x9F\x98\x80!", TextEncoding::ANSI, { u"\U0001F600!" } },
		{ "utf8 beyond BMP reads as ?", kMarkUTF8 + "\xF0\x9F\x98\x80!", TextEncoding::UTF8, { u"?!" } },
		{ "utf16 pair kept", kMarkLE + Bytes16(u"\U0001F600", true), TextEncoding::UTF16LE, { u"\U0001F600" } },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string file = dir.file("t.txt");
		WriteFileBytes(file, c.bytes);
		// The free function and the reader below must agree, since a reader opened without an
		// encoding has to find it by itself.
		EXPECT_EQ(DetectTextEncoding(dir.filePath("t.txt")), c.expected);
		// The reader lives for one pass only, so it is gone before the next case rewrites t.txt.
		TextReader reader(dir.filePath("t.txt"));
		ASSERT_TRUE(reader.isOpened());
		EXPECT_EQ(reader.encoding(), c.expected);
		// The size counts the bytes of the file with its mark: "utf8 mark" has 3 for the mark and
		// 3 for the text, so 6.
		EXPECT_EQ(reader.size(), static_cast<int64_t>(c.bytes.size()));
		EXPECT_EQ(reader.path(), dir.filePath("t.txt"));
		const std::vector<String> lines = ReadLines(reader);
		EXPECT_EQ(lines, c.lines) << Show(lines);
		EXPECT_TRUE(reader.isEOF());
	}
}

TEST(TextReaderTest, MalformedBytesNeverStopReading)
{
	std::string garbage;
	// Repeatable noise instead of random bytes, so a failure can be reproduced. The shifted term
	// keeps the pattern from repeating every 256 bytes: i = 0 gives 0x00 but i = 256 gives 0x20.
	// The largest product is about 554 million and fits in an int.
	for (int i = 0; i < 70000; ++i)
	{
		garbage.push_back(static_cast<char>((i * 7919 + (i >> 3)) & 0xFF));
	}
	// 1,048,576 characters without a line feed, which must come back as one single line.
	const std::string longLine(1 << 20, 'x');
	// A replacement stands for the broken sequence and not for the byte that broke it: E3 81 E3 81
	// 82 gives one U+FFFD and then あ, and a line feed after a lone E3 still ends the line.
	// Literals are split after some hex escapes because a following letter such as b or c would be
	// read as another hex digit. Texts with a NUL inside pass their length, or the string would
	// stop there.
	const struct
	{
		const char* name;
		std::string bytes;
		// Without a value the reader detects the encoding from the mark. With one it takes the
		// caller's word, which lets the garbage rows run through every decoder and leaves the mark
		// as ordinary text, U+FEFF, when ANSI is asked for.
		std::optional<TextEncoding> encoding;
		std::vector<String> lines;	// empty with garbage rows: only reading to the end matters
	} cases[] = {
		{ "utf8 stray trail byte ends the line", kMarkUTF8 + "ab\x80" "cd\n", std::nullopt, { u"ab", u"cd" } },
		{ "utf8 truncated at end", kMarkUTF8 + "a\xE3\x81", std::nullopt, { u"a\uFFFD" } },
		{ "utf8 truncated keeps the line feed", kMarkUTF8 + "a\xE3\nb", std::nullopt, { u"a\uFFFD", u"b" } },
		{ "utf8 truncated keeps the next lead", kMarkUTF8 + "\xE3\x81\xE3\x81\x82", std::nullopt, { u"\uFFFDあ" } },
		{ "utf8 overlong NUL", kMarkUTF8 + "a\xC0\x80" "b", std::nullopt, { u"a\uFFFDb" } },
		{ "utf8 five-byte lead", kMarkUTF8 + "\xF8\x88\x80\x80\x80z", std::nullopt, { u"?z" } },
		{ "utf8 lone FF at end", kMarkUTF8 + "z\xFF", std::nullopt, { u"z?" } },
		{ "utf8 NUL ends the line", kMarkUTF8 + std::string("a\0b", 3), std::nullopt, { u"a", u"b" } },
		{ "utf16 odd last byte", kMarkLE + Bytes16(u"a", true) + "b", std::nullopt, { u"a\uFFFD" } },
		{ "utf16 lone surrogates pass", kMarkLE + Bytes16(u"\xD800" u"a\xDC00", true), std::nullopt, { u"\xD800" u"a\xDC00" } },
		{ "utf16be NUL ends the line", kMarkBE + Bytes16(String(u"a\0b", 3), false), std::nullopt, { u"a", u"b" } },
		{ "ANSI invalid byte", "a\xFF" "b", std::nullopt, { u"a\uFFFDb" } },
		{ "ANSI broken sequence keeps next byte", "a\xE3" "b", std::nullopt, { u"a\uFFFDb" } },
		{ "ANSI truncated at end", "a\xE3\x81", std::nullopt, { u"a\uFFFD" } },
		{ "mark read as ANSI when asked", kMarkUTF8 + "a", TextEncoding::ANSI, { u"\uFEFF" u"a" } },
		{ "very long line", longLine, std::nullopt, { FromUTF8(longLine) } },
		{ "garbage as ANSI", garbage, TextEncoding::ANSI, {} },
		{ "garbage as UTF8", garbage, TextEncoding::UTF8, {} },
		{ "garbage as UTF16LE", garbage, TextEncoding::UTF16LE, {} },
		{ "garbage as UTF16BE", garbage + "!", TextEncoding::UTF16BE, {} },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		WriteFileBytes(dir.file("bad.txt"), c.bytes);
		TextReader reader(dir.filePath("bad.txt"), c.encoding);
		ASSERT_TRUE(reader.isOpened());
		const std::vector<String> lines = ReadLines(reader);
		if (!c.lines.empty())
		{
			// Keeps a failure on the megabyte line from printing all of it.
			EXPECT_EQ(lines, c.lines) << (lines.size() == 1 && lines[0].size() > 100 ? "(long)" : Show(lines));
		}
		EXPECT_TRUE(reader.isEOF());
		// 0 is what readChar returns at the end, and it must still do so after readLine has
		// already failed.
		EXPECT_EQ(reader.readChar(), 0);
	}
}

TEST(TextReaderTest, ReadCharAndSharedCopies)
{
	TempDir dir;
	WriteFileBytes(dir.file("be.txt"), kMarkBE + Bytes16(u"AB\nC", false));
	TextReader reader(dir.filePath("be.txt"));
	EXPECT_EQ(reader.readChar(), u'A');
	// A copy shares the read position with its original. The four units A, B, line feed and C are
	// therefore consumed in turn by whichever of the two reads next.
	TextReader copy = reader;
	EXPECT_EQ(copy.readChar(), u'B');
	String line;
	// Only the line feed is left of the first line, since A went to the reader and B to the copy,
	// so the line is empty but the call succeeds.
	ASSERT_TRUE(reader.readLine(line));
	EXPECT_EQ(line, u"");
	ASSERT_TRUE(copy.readLine(line));
	EXPECT_EQ(line, u"C");
	// The copy took C, the last character, so the original is at the end as well.
	EXPECT_FALSE(reader.readLine(line));
	EXPECT_EQ(line, u"C");	// untouched at the end
	EXPECT_EQ(reader.readChar(), 0);

	// An ANSI CR LF is one line feed for readChar too.
	WriteFileBytes(dir.file("ansi.txt"), "a\r\nb\rc");
	reader.open(dir.filePath("ansi.txt"));
	std::u16string chars;
	for (char16_t c; (c = reader.readChar()) != 0;) chars.push_back(c);
	// The lone CR stays here, while readLine drops it from an ANSI line: "a\rb\n" is read there as
	// "ab".
	EXPECT_EQ(chars, u"a\nb\rc");
}

TEST(TextReaderTest, OpenFailuresAreLoggedAndLeaveItClosed)
{
	TempDir dir;
	WriteFileBytes(dir.file("held.txt"), "x\n");
	// Keeps the file open during the whole loop. The "open elsewhere" row depends on it, as the
	// file itself exists and is readable text.
	BinaryWriter holder(dir.filePath("held.txt"), BinaryWriter::kAppend);
	ASSERT_TRUE(holder.isOpened());

	const struct
	{
		const char* name;
		String path;
		std::optional<TextEncoding> encoding;
	} cases[] = {
		{ "missing", dir.filePath("missing.txt"), std::nullopt },
		{ "missing with encoding", dir.filePath("missing.txt"), TextEncoding::UTF8 },
		{ "open elsewhere", dir.filePath("held.txt"), TextEncoding::UTF8 },
		{ "unknown encoding", dir.filePath("held.txt"), TextEncoding::Unknown },
		{ "a folder", FromUTF8(dir.path()), std::nullopt },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Declared before the reader, so it already receives the log when open() fails.
		LogCapture log;
		TextReader reader;
		EXPECT_FALSE(reader.open(c.path, c.encoding));
		EXPECT_TRUE(log.contains(LogLevel::Fail, u"TextReader \"" + c.path + u"\" のオープンに失敗しました。"));
		EXPECT_FALSE(reader.isOpened());
		EXPECT_TRUE(reader.isEOF());
		EXPECT_TRUE(reader.path().empty());
		// Text put in beforehand shows whether a failed readLine touches its argument.
		String line = u"kept";
		EXPECT_FALSE(reader.readLine(line));
		EXPECT_EQ(line, u"kept");
		EXPECT_EQ(reader.readChar(), 0);
	}
	// Takes whatever the call below may log; its lines are not checked. A missing file is Unknown,
	// unlike an empty one, which is ANSI.
	const LogCapture quiet;
	EXPECT_EQ(DetectTextEncoding(dir.filePath("missing.txt")), TextEncoding::Unknown);
}

TEST(TextWriterTest, StoresEncodingMarkAndNewlines)
{
	// Only ANSI turns a bare line feed into CR LF; the other encodings store it as given. The line
	// end that writeln adds is CR LF in the UTF-8 row as well.
	const struct
	{
		const char* name;
		TextEncoding encoding;
		// Rows with two writes check what the writer carries from one call to the next. An ANSI
		// line feed gets no second CR when the previous write ended in one. A high surrogate waits
		// for its other half: D83D and then DE00 become the four bytes F0 9F 98 80.
		std::vector<String> writes;
		bool newline;	// writeln instead of write
		// Expected UTF-16 bytes are built with an explicit length, because they contain zeros that
		// would end a plain literal.
		std::string expected;
	} cases[] = {
		{ "utf8", TextEncoding::UTF8, { u"a\nb" }, false, kMarkUTF8 + "a\nb" },
		{ "utf8 writeln", TextEncoding::UTF8, { u"日本" }, true, kMarkUTF8 + "日本\r\n" },
		{ "utf16le", TextEncoding::UTF16LE, { u"a\n" }, false, kMarkLE + std::string("a\0\n\0", 4) },
		{ "utf16be", TextEncoding::UTF16BE, { u"a\n" }, false, kMarkBE + std::string("\0a\0\n", 4) },
		{ "utf16 lone surrogate as is", TextEncoding::UTF16LE, { u"\xD800" }, false, kMarkLE + std::string("\x00\xD8", 2) },
		{ "ANSI bare LF becomes CRLF", TextEncoding::ANSI, { u"x\ny" }, false, "x\r\ny" },
		{ "ANSI CRLF unchanged", TextEncoding::ANSI, { u"x\r\ny\n" }, false, "x\r\ny\r\n" },
		{ "ANSI CR then LF in two writes", TextEncoding::ANSI, { u"x\r", u"\ny" }, false, "x\r\ny" },
		{ "ANSI writeln", TextEncoding::ANSI, { u"a" }, true, "a\r\n" },
		{ "ANSI japanese", TextEncoding::ANSI, { u"日" }, false, "日" },
		{ "ANSI lone surrogate", TextEncoding::ANSI, { u"a\xDC00" u"b" }, false, "a?b" },
		{ "utf8 lone surrogate", TextEncoding::UTF8, { u"\xDC00" }, false, kMarkUTF8 + "\xEF\xBF\xBD" },
		{ "utf8 pair split across writes", TextEncoding::UTF8, { u"a\xD83D", u"\xDE00" u"b" }, false, kMarkUTF8 + "a\xF0\x9F\x98\x80" "b" },
		{ "utf8 high surrogate left at close", TextEncoding::UTF8, { u"a\xD83D" }, false, kMarkUTF8 + "a\xEF\xBF\xBD" },
		{ "ANSI pair split across writes", TextEncoding::ANSI, { u"\xD83D", u"\xDE00" }, false, "\xF0\x9F\x98\x80" },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		{
			// The inner block destroys the writer before the file is read. The row with a high
			// surrogate left over needs this, since its replacement EF BF BD is due at close.
			TextWriter writer(dir.filePath("out.txt"), TextWriter::kCreate, c.encoding);
			ASSERT_TRUE(writer.isOpened());
			EXPECT_EQ(writer.encoding(), c.encoding);
			for (const auto& text : c.writes)
			{
				c.newline ? writer.writeln(text) : writer.write(text);
			}
		}
		EXPECT_EQ(ReadFileBytes(dir.file("out.txt")), c.expected);
	}
}

TEST(TextWriterTest, AppendKeepsTheFilesEncoding)
{
	// An existing mark decides the encoding, text without a mark makes it ANSI, and a file that is
	// empty or new starts as UTF-8 with a mark.
	const struct
	{
		const char* name;
		std::optional<std::string> existing;	// nullopt: no file
		std::string expected;
	} cases[] = {
		{ "utf16le file", kMarkLE + Bytes16(u"a", true), kMarkLE + Bytes16(u"a", true) + Bytes16(u"b\n", true) },
		{ "utf16be file", kMarkBE + Bytes16(u"a", false), kMarkBE + Bytes16(u"a", false) + Bytes16(u"b\n", false) },
		{ "file without mark stays ANSI", "a", "ab\r\n" },
		{ "empty file gets utf8", "", kMarkUTF8 + "b\n" },
		{ "new file gets utf8", std::nullopt, kMarkUTF8 + "b\n" },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string file = dir.file("append.txt");
		// Removes what the previous row left, otherwise the row without a file would append to it.
		// A file that does not exist is no problem here, as the result is ignored.
		std::remove(file.c_str());
		if (c.existing)
		{
			WriteFileBytes(file, *c.existing);
		}
		{
			// UTF-16BE is requested in every row, yet only the file that already has that mark
			// ends up with it, which shows that the argument gives way when appending.
			TextWriter writer(dir.filePath("append.txt"), TextWriter::kAppend, TextEncoding::UTF16BE);
			ASSERT_TRUE(writer.isOpened());
			writer.write(u"b\n");
		}
		EXPECT_EQ(ReadFileBytes(file), c.expected);
	}
}

TEST(TextWriterTest, RoundTripThroughTheReader)
{
	const std::vector<String> lines = { u"; 設定", u"", u"key = 値 \U0001F600", u"end" };
	TempDir dir;
	// ANSI follows the process locale; the plain C locale stands for UTF-8.
	const std::string previousLocale = std::setlocale(LC_CTYPE, nullptr);
	// Two locales by four encodings make eight round trips, all through the same file, which
	// kCreate has to replace each time.
	for (const char* locale : { "C", "C.UTF-8" })
	for (const TextEncoding encoding : { TextEncoding::ANSI, TextEncoding::UTF8, TextEncoding::UTF16LE, TextEncoding::UTF16BE })
	{
		SCOPED_TRACE(std::string(locale) + " " + std::to_string(static_cast<int>(encoding)));
		ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
		{
			TextWriter writer(dir.filePath("sub/round.txt"), TextWriter::kCreate, encoding);
			ASSERT_TRUE(writer.isOpened());
			for (const auto& line : lines) writer.writeln(line);
		}
		TextReader reader(dir.filePath("sub/round.txt"));
		// Nothing tells the reader the encoding, so the written mark, or its absence for ANSI,
		// must be enough.
		EXPECT_EQ(reader.encoding(), encoding);
		std::vector<String> expected = lines;
		// The pair is written correctly in UTF-8; the loss is on the reading side. ANSI and both
		// UTF-16 forms give the emoji back unchanged.
		if (encoding == TextEncoding::UTF8)
		{
			expected[2] = u"key = 値 ?";	// four-byte sequences read as '?'
		}
		EXPECT_EQ(ReadLines(reader), expected);
	}
	// The name was copied into a string before the loop, because later setlocale calls may
	// overwrite the buffer the first one returned.
	std::setlocale(LC_CTYPE, previousLocale.c_str());
}

TEST(TextWriterTest, OpenFailureIsLoggedAndWritesNothing)
{
	TempDir dir;
	WriteFileBytes(dir.file("file"), "x");
	// A path below a regular file cannot be created, whatever rights the test runs with.
	const String underFile = dir.filePath("file") + u"/a.txt";
	const struct
	{
		const char* name;
		String path;
		int mode;
		TextEncoding encoding;
	} cases[] = {
		{ "parent is a file", underFile, TextWriter::kCreate, TextEncoding::UTF8 },
		{ "unknown encoding", dir.filePath("u.txt"), TextWriter::kCreate, TextEncoding::Unknown },
		{ "bad mode", dir.filePath("m.txt"), 7, TextEncoding::UTF8 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		LogCapture log;
		TextWriter writer;
		EXPECT_FALSE(writer.open(c.path, c.mode, c.encoding));
		EXPECT_TRUE(log.contains(LogLevel::Fail, u"TextWriter \"" + c.path + u"\" のオープンに失敗しました。"));
		EXPECT_FALSE(writer.isOpened());
		// Writing to a writer that failed to open must have no effect; the checks after the loop
		// look at the files.
		writer.writeln(u"lost");
	}
	EXPECT_EQ(ReadFileBytes(dir.file("file")), "x");
	// A refused encoding must not leave an empty file behind.
	EXPECT_FALSE(std::filesystem::exists(dir.file("u.txt")));
}
