// The compression service on our archiver library: zip with AES-256 and 7z round trips, patterns, the password
// rule, listings, refused archives, and commands that never reach a shell.
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include "Common/CurrentDir.hpp"
#include "Common/LogCapture.hpp"
#include "Core/Compression.hpp"

using namespace kvo;
namespace fs = std::filesystem;

namespace
{
	// A current directory holding "engine/dll/7-zip32/7-zip32.dll" and a small tree to pack.
	struct ArchiveFixture
	{
		test::InTempDir here;
		CCompression compression;
		ArchiveFixture()
		{
			fs::create_directories("engine/dll/7-zip32");
			fs::create_symlink(KELVO_TEST_ARCHIVER, "engine/dll/7-zip32/7-zip32.dll");
			fs::create_directories("素材/sub");
			test::WriteFileBytes("素材/a.txt", "alpha");
			test::WriteFileBytes("素材/sub/b.bin", std::string(70000, '\x5A'));
			test::WriteFileBytes("素材/sub/c.txt", "gamma");
			EXPECT_TRUE(compression.init());
		}
	};

	std::vector<std::string> Sorted(const std::vector<String>& names)
	{
		std::vector<std::string> out;
		for (const auto& n : names) out.push_back(ToUTF8(n));
		std::sort(out.begin(), out.end());
		return out;
	}
}

TEST(CompressionTest, MissingLibraryOrEntryFailsTheStart)
{
	test::InTempDir here;
	test::LogCapture log;
	CCompression compression;
	EXPECT_FALSE(compression.init());
	EXPECT_TRUE(log.contains(LogLevel::Error, u"7-zip32.dll のロードに失敗しました。PC を再起動すると解決する場合があります。"));
}

TEST(CompressionTest, ZipWithPasswordIsEncryptedAndRoundTrips)
{
	ArchiveFixture f;
	ASSERT_TRUE(f.compression.compress(u"素材", u"out.ZIP", u"pass word!"));
	EXPECT_EQ(Sorted(f.compression.listFiles(u"out.ZIP")),
		(std::vector<std::string>{ "素材/", "素材/a.txt", "素材/sub/", "素材/sub/b.bin", "素材/sub/c.txt" }));
	// Nothing readable without the password, nor with a wrong one.
	EXPECT_FALSE(f.compression.extract(u"out.ZIP", u"none", u"", std::nullopt));
	EXPECT_FALSE(f.compression.extract(u"out.ZIP", u"wrong", u"", u"pass word?"));
	ASSERT_TRUE(f.compression.extract(u"out.ZIP", u"right", u"", u"pass word!"));
	EXPECT_EQ(test::ReadFileBytes("right/素材/sub/b.bin"), std::string(70000, '\x5A'));
	EXPECT_EQ(test::ReadFileBytes("right/素材/a.txt"), "alpha");
	// The entries really carry AES encryption: libarchive reports them as encrypted.
	archive* reader = archive_read_new();
	archive_read_support_format_zip(reader);
	ASSERT_EQ(archive_read_open_filename(reader, "out.ZIP", 4096), ARCHIVE_OK);
	archive_entry* entry = nullptr;
	bool fileSeen = false;
	while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
	{
		if (archive_entry_filetype(entry) == AE_IFREG)
		{
			EXPECT_TRUE(archive_entry_is_data_encrypted(entry));
			fileSeen = true;
		}
	}
	archive_read_free(reader);
	EXPECT_TRUE(fileSeen);
}

TEST(CompressionTest, SevenZipRoundTripsAndPatternsLimitExtraction)
{
	ArchiveFixture f;
	ASSERT_TRUE(f.compression.compress(u"素材/sub", u"out.7z", std::nullopt));
	ASSERT_TRUE(f.compression.extract(u"out.7z", u"", u"*.txt", std::nullopt));
	// An empty folder means the archive's own folder, and existing files are overwritten.
	EXPECT_EQ(test::ReadFileBytes("sub/c.txt"), "gamma");
	EXPECT_FALSE(fs::exists("sub/b.bin"));
	test::WriteFileBytes("sub/c.txt", "changed");
	ASSERT_TRUE(f.compression.extract(u"out.7z", u"", u"", std::nullopt));
	EXPECT_EQ(test::ReadFileBytes("sub/c.txt"), "gamma");
	EXPECT_TRUE(fs::exists("sub/b.bin"));
	// Our library cannot encrypt a 7z archive, so it refuses instead of writing it in the clear.
	EXPECT_FALSE(f.compression.compress(u"素材", u"secret.7z", u"pw"));
	EXPECT_FALSE(fs::exists("secret.7z"));
}

TEST(CompressionTest, PasswordsOutsidePrintableASCIIOrWithAQuoteAreRefused)
{
	ArchiveFixture f;
	const std::pair<String, bool> cases[] = {
		{ u"", false }, { u"a\"b", false }, { u"tab\t", false }, { u"\u00E9", false }, { String(1, char16_t(127)), false },
		{ u" ~", true }, { u"P@ss w0rd", true },
	};
	for (const auto& [password, valid] : cases)
	{
		EXPECT_EQ(CCompression::IsValidPassword(password), valid) << ToUTF8(password);
		if (valid) continue;
		test::LogCapture log;
		EXPECT_FALSE(f.compression.compress(u"素材", u"p.zip", password));
		EXPECT_FALSE(f.compression.extract(u"p.zip", u"", u"", password));
		EXPECT_EQ(log.count(), 2u);
		EXPECT_TRUE(log.contains(LogLevel::Fail, u"パスワードに使用できない文字があります。"));
		EXPECT_FALSE(fs::exists("p.zip"));
	}
}

TEST(CompressionTest, ListingAnUnreadableArchiveFailsWithItsLine)
{
	ArchiveFixture f;
	test::WriteFileBytes("junk.zip", "PK\x03\x04 not really");
	for (const char16_t* name : { u"missing.7z", u"junk.zip" })
	{
		test::LogCapture log;
		EXPECT_TRUE(f.compression.listFiles(name).empty());
		EXPECT_TRUE(log.contains(LogLevel::Fail, u"アーカイブファイルのオープンに失敗しました。")) << ToUTF8(name);
	}
}

TEST(CompressionTest, EntriesLeavingTheOutputFolderAreRefused)
{
	ArchiveFixture f;
	for (const char* evil : { "../escaped.txt", "/tmp/kelvo-absolute-escape.txt", "ok/../../escaped.txt" })
	{
		archive* writer = archive_write_new();
		archive_write_set_format_zip(writer);
		ASSERT_EQ(archive_write_open_filename(writer, "evil.zip"), ARCHIVE_OK);
		archive_entry* entry = archive_entry_new();
		archive_entry_set_pathname(entry, evil);
		archive_entry_set_filetype(entry, AE_IFREG);
		archive_entry_set_perm(entry, 0644);
		archive_entry_set_size(entry, 4);
		archive_write_header(writer, entry);
		archive_write_data(writer, "evil", 4);
		archive_entry_free(entry);
		archive_write_close(writer);
		archive_write_free(writer);
		fs::create_directories("out");
		EXPECT_FALSE(f.compression.extract(u"evil.zip", u"out", u"", std::nullopt)) << evil;
		EXPECT_FALSE(fs::exists("escaped.txt"));
		EXPECT_FALSE(fs::exists("/tmp/kelvo-absolute-escape.txt"));
	}
}

TEST(CompressionTest, CommandsAreTokensNeverShellText)
{
	ArchiveFixture f;
	// Shell syntax is only part of a name: nothing runs, the missing source fails the command.
	EXPECT_FALSE(f.compression.execute(u"a \"x.7z\" \"$(touch pwned)\" ; touch pwned2"));
	EXPECT_FALSE(fs::exists("pwned"));
	EXPECT_FALSE(fs::exists("pwned2"));
	EXPECT_FALSE(fs::exists("x.7z"));
	// The documented syntax works through execute as well.
	EXPECT_TRUE(f.compression.execute(u"a -tzip \"cmd out.zip\" \"素材/a.txt\""));
	EXPECT_EQ(Sorted(f.compression.listFiles(u"cmd out.zip")), (std::vector<std::string>{ "a.txt" }));
	for (const char16_t* bad : { u"", u"z out.7z x", u"a only.7z", u"a -q x.7z 素材", u"x \"unterminated.7z", u"a -p x.zip 素材" })
	{
		EXPECT_FALSE(f.compression.execute(bad)) << ToUTF8(bad);
	}
	// Names that could not be one quoted token are refused before reaching the library.
	EXPECT_FALSE(f.compression.compress(u"素材", u"quote\".zip", std::nullopt));
}
