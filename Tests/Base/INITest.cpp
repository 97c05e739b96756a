// INI files: names and values as parsed, lookups, and every syntax error with its exact log lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "Base/FileSystem.hpp"
#include "Base/INIReader.hpp"
#include "Common/LogCapture.hpp"
#include "Common/TempDir.hpp"

using namespace kvo;
using kvo::test::LogCapture;
using kvo::test::TempDir;
using kvo::test::WriteFileBytes;

namespace
{
	// The last line has no line break and must still be parsed. A semicolon starts a comment only
	// at the start of a line, so the one after "a=b" belongs to the value.
	const char* const kSample =
		"; Kelvo Engine Config\r\n"
		"# another comment\r\n"
		"top = 1\r\n"
		"[A]\r\n"
		"k = 1\r\n"
		"  key  =  two words  \r\n"
		"v = a=b ; not a comment\r\n"
		"empty =\r\n"
		"\r\n"
		"[ B ] trailing text\r\n"
		"k = 2\r\n"
		"名前 = 値";
}

TEST(INIReaderTest, ParsesSectionsKeysAndValues)
{
	TempDir dir;
	WriteFileBytes(dir.file("config.ini"), kSample);
	// A known modification time, to see that the reader records the file's own.
	const struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 123456789 } };
	// The second element is the modification time, and the first, the access time, differs in its
	// nanoseconds so that mixing them up is noticed. This has to come after the write, which would
	// set a new time, and before the reader loads the file.
	ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("config.ini").c_str(), times, 0), 0);

	LogCapture log;
	INIReader ini(dir.filePath("config.ini"));
	ASSERT_TRUE(ini.isLoaded());
	EXPECT_EQ(log.count(), 0u);
	EXPECT_EQ(ini.path(), dir.filePath("config.ini"));
	// Converting nanoseconds implicitly compiles only where the system clock's ticks are at least
	// that fine.
	EXPECT_EQ(ini.lastWriteTime(), std::chrono::system_clock::time_point(std::chrono::seconds(1000000000) + std::chrono::nanoseconds(123456789)));

	// Entries come sorted by full name, not in file order: "top" is first in the file but last
	// here. Keys take their section as a prefix, and text after the closing bracket is dropped.
	const std::vector<INIReader::Entry> expected = {
		{ u"A.empty", u"" },
		{ u"A.k", u"1" },
		{ u"A.key", u"two words" },
		{ u"A.v", u"a=b ; not a comment" },
		{ u"B.k", u"2" },
		{ u"B.名前", u"値" },
		{ u"top", u"1" },
	};
	EXPECT_EQ(ini.entries(), expected);
	EXPECT_EQ(ini.get(u"top"), u"1");
	EXPECT_EQ(ini.get(u"B.k"), u"2");
	EXPECT_EQ(ini.get(u"k"), std::nullopt);
	EXPECT_EQ(ini.get(u"a.k"), std::nullopt);	// case-sensitive
	EXPECT_EQ(ini.get(u"A"), std::nullopt);
	EXPECT_EQ(ini.getOr(u"A.missing", u"fallback"), u"fallback");
	// The fallback is for missing keys only; a key that is present with an empty value gives the
	// empty string.
	EXPECT_EQ(ini.getOr(u"A.empty", u"fallback"), u"");
}

TEST(INIReaderTest, ReadsEveryEncoding)
{
	const std::string utf8 = "[S]\nキー = 値\n";
	// Each UTF-16 text starts with its byte order mark. The loop then splits each unit both ways:
	// キ, U+30AD, becomes AD 30 in the first and 30 AD in the second.
	std::string le = "\xFF\xFE", be = "\xFE\xFF";
	for (const char16_t c : String(u"[S]\r\nキー = 値\r\n"))
	{
		le += std::string{ static_cast<char>(c & 0xFF), static_cast<char>(c >> 8) };
		be += std::string{ static_cast<char>(c >> 8), static_cast<char>(c & 0xFF) };
	}
	TempDir dir;
	for (const std::string& bytes : { utf8, "\xEF\xBB\xBF" + utf8, le, be })
	{
		WriteFileBytes(dir.file("e.ini"), bytes);
		INIReader ini(dir.filePath("e.ini"));
		EXPECT_TRUE(ini.isLoaded());
		EXPECT_EQ(ini.get(u"S.キー"), u"値");
	}
}

TEST(INIReaderTest, BadInputFailsWholeLoadWithLineAndReason)
{
	const struct
	{
		const char* name;
		std::string bytes;
		int line;
		const char16_t* error;
	} cases[] = {
		{ "duplicate key", "[A]\nk = 1\n[B]\nk = 2\n[C]\nk = 3\nk = 4\n", 7, u"): error: duplicate key name" },
		{ "duplicate key before sections", "k = 1\nk = 2\n", 2, u"): error: duplicate key name" },
		{ "duplicate key after trimming", "[A]\nk=1\n  k  = 2\n", 3, u"): error: duplicate key name" },
		{ "duplicate section", "[A]\n[B]\n; x\n[ A ]\n", 4, u"): error: duplicate section name" },
		{ "unmatched bracket", "[Sec\n", 1, u"): error: unmatched '['" },
		{ "key expected", "[A]\n=x\n", 2, u"): error: key expected" },
		{ "key expected after trimming", "\t  = x\n", 1, u"): error: key expected" },
		{ "no equals sign", "a = 1\r\n\r\njust words\r\n", 3, u"): error: '=' character not found in line" },
		{ "binary garbage", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 1, u"): error: '=' character not found in line" },
		{ "broken utf8 cuts the key", "\xEF\xBB\xBF[A]\nk\x80=1\n", 2, u"): error: '=' character not found in line" },
		{ "truncated utf8 in a section line", "\xEF\xBB\xBF[A\xE3\x81", 1, u"): error: unmatched '['" },
		{ "very long line without equals", std::string(300000, 'k') + "\nk=1\n", 1, u"): error: '=' character not found in line" },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		WriteFileBytes(dir.file("bad.ini"), c.bytes);
		INIReader ini;
		LogCapture log;
		const String given = dir.filePath("bad.ini");
		EXPECT_FALSE(ini.load(given));
		EXPECT_FALSE(ini.isLoaded());
		// Lines before the error were valid in several cases, yet none of their entries may
		// remain.
		EXPECT_TRUE(ini.entries().empty());
		EXPECT_TRUE(ini.path().empty());
		const std::vector<test::LoggedLine> lines = log.lines();
		// Asserted, not just expected, because the checks below index both lines.
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[0].level, LogLevel::Fail);
		// The first line names the full path with the line number, as in "bad.ini(7): error:
		// duplicate key name" at its end; the second repeats the path as it was given.
		EXPECT_EQ(lines[0].text, FileSystem::FullPath(given) + u"(" + ToString(c.line) + c.error) << ToUTF8(lines[0].text);
		EXPECT_EQ(lines[1].level, LogLevel::Fail);
		EXPECT_EQ(lines[1].text, u"INIReader \"" + given + u"\" のロードに失敗しました。");
	}
}

TEST(INIReaderTest, AcceptedOddities)
{
	// An empty section name still adds its dot, giving ".k". Only the first equals sign splits a
	// line, so "a = b = c" has the value "b = c". The surrogate case needs its explicit length of
	// 10 for the zero bytes, and the unpaired unit is kept in the key unchanged.
	const struct
	{
		const char* name;
		std::string bytes;
		String key;
		String value;
	} cases[] = {
		{ "very long value", "k=" + std::string(1 << 20, 'v'), u"k", String(1 << 20, u'v') },
		{ "empty section name", "[]\nk=1", u".k", u"1" },
		{ "value with further equals", "[S]\na = b = c", u"S.a", u"b = c" },
		{ "control characters trimmed", "\x01[S]\x7F\n\tk\x1F=\x02v\x03", u"S.k", u"v" },
		{ "lone surrogate in utf16", std::string("\xFF\xFE\x00\xD8k\0=\0v\0", 10), u"\xD800k", u"v" },
	};
	TempDir dir;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		WriteFileBytes(dir.file("ok.ini"), c.bytes);
		const INIReader ini(dir.filePath("ok.ini"));
		ASSERT_TRUE(ini.isLoaded());
		EXPECT_EQ(ini.get(c.key), c.value);
	}
}

TEST(INIReaderTest, FailedReloadKeepsNothingOfTheOldTable)
{
	TempDir dir;
	WriteFileBytes(dir.file("good.ini"), "[A]\nk=1\n");
	WriteFileBytes(dir.file("bad.ini"), "[A]\nk=1\n[A]\n");
	INIReader ini(dir.filePath("good.ini"));
	ASSERT_EQ(ini.get(u"A.k"), u"1");
	INIReader copy = ini;	// copies share the table

	LogCapture log;
	EXPECT_FALSE(ini.load(dir.filePath("bad.ini")));
	// The load went through the other object; the copy sees the loss because the table is shared.
	EXPECT_EQ(copy.get(u"A.k"), std::nullopt);
	EXPECT_FALSE(copy.isLoaded());

	// A missing file is the text reader's failure only; nothing was parsed, so no load message.
	log.clear();
	const String missing = dir.filePath("missing.ini");
	EXPECT_FALSE(ini.load(missing));
	EXPECT_TRUE(log.contains(LogLevel::Fail, u"TextReader \"" + missing + u"\" のオープンに失敗しました。"));
	for (const auto& line : log.lines())
	{
		EXPECT_EQ(line.text.find(u"のロードに失敗しました"), String::npos);
	}
}
