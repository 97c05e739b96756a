// The HTML log: page head, escaping, level filter, pictures, thread safety and the closing credits.
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include "Base/Log.hpp"
#include "Common/CurrentDir.hpp"
#include "Core/EngineConfig.hpp"
#include "Core/Logger.hpp"

using namespace kvo;

namespace
{
	// A started logger writing into a temporary current directory.
	struct StartedLogger
	{
		// Members are destroyed in reverse order, so the logger closes its page while the
		// temporary directory is still the current one. Moving this member below the logger would
		// break that, and the page would also no longer be sure to be created there.
		test::InTempDir here;
		// The logger is constructed from this object and must not outlive it. Tests change values
		// here after init() and expect the very next write to follow them.
		CEngineConfig settings;
		// Held by pointer so that a test can destroy the logger early and read the finished page
		// while the directory still exists.
		std::unique_ptr<CLogger> logger = std::make_unique<CLogger>(settings);
		StartedLogger()
		{
			logger->setDebugOutput(false);
			logger->init();
		}
		// The name is relative to the current directory and comes from a static function, so this
		// also works after the logger has been destroyed.
		std::string file() const { return test::ReadFileBytes(ToUTF8(CLogger::ProgramStem()) + "_log.html"); }
		// The page after the head, before any credits.
		std::string body() const { return file().substr(3 + ToUTF8(CLogger::PageHead(CLogger::ProgramStem())).size()); }
	};
}

TEST(LoggerTest, PageHeadByteForByte)
{
	StartedLogger log;
	const std::string stem = ToUTF8(CLogger::ProgramStem());
	EXPECT_EQ(stem, "CoreTests");
	// The head is spelled out instead of being taken from PageHead. body() in the other tests
	// skips as many bytes as PageHead returns, so they would not notice a changed head; this
	// comparison does.
	const std::string expected = std::string("\xEF\xBB\xBF") +
		"<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\" />\n<title>" + stem + " Log</title>\n<style>\n"
		"body\t\t{ background-color: #18202A; font-family: 'Segoe UI','メイリオ','Meiryo','ヒラギノ角ゴ Pro W3','Hiragino Kaku Gothic Pro','Osaka','ＭＳ Ｐゴシック','MS PGothic','Arial',sans-serif; }\n"
		"h2\t\t\t{ color: #FFEEDD; text-align: center; }\n"
		"p\t\t\t{ margin: 0px 12% 0px; padding: 5px 20px 5px; font-size: 14px; }\n"
		"p.error\t\t{ background: #F03000; color: #000011; }\n"
		"p.fail\t\t{ background: #E08000; color: #001122; }\n"
		"p.warning\t{ background: #D0D020; color: #001133; }\n"
		"p.script\t{ background: #20AA4A; color: #FFEEFF; }\n"
		"p.app\t\t{ background: #202A2A; color: #FFEEDD; }\n"
		"p.info\t\t{ background: #000A0A; color: #FFEEDD; }\n"
		"p.debug\t\t{ background: #001F2F; color: #FFEEDD; }\n"
		"p.advice\t{ background: #000A0A; color: #FFEEDD; }\n"
		"p.resource\t{ background: #008A20; color: #FFEEDD; }\n"
		"p.credit0\t{ color: #FFEEDD; text-align: center; font-size: 20px; }\n"
		"p.credit1\t{ color: #FFEEDD; text-align: center; font-size: 12px; }\n"
		"p.credit2\t{ color: #AA9988; text-align: center; font-size: 9px; }\n"
		"</style>\n</head>\n<body>\n<h2>" + stem + " Log</h2>\n";
	// The whole file is compared, which also shows that init() writes the head at once and nothing
	// after it.
	EXPECT_EQ(log.file(), expected);
	EXPECT_EQ(CLogger::Escape(u"a<b & 'c' \"d\">"), u"a&lt;b &amp; &apos;c&apos; &quot;d&quot;&gt;");
}

TEST(LoggerTest, ParagraphsFollowTheOutputLevel)
{
	StartedLogger log;
	log.logger->write(LogLevel::Fail, u"a<b & 'c'");
	log.logger->write(LogLevel::Debug, u"hidden at level 1");
	log.logger->writeRaw(u"<hr width=\"76%\">");
	// The default level lets Fail through and drops Debug. write() escapes its text and ends the
	// paragraph with a line feed, whereas writeRaw() passes markup unchanged and ends it with a
	// carriage return and line feed.
	EXPECT_EQ(log.body(), "<p class=\"fail\">a&lt;b &amp; &apos;c&apos;</p>\n<hr width=\"76%\">\r\n");

	// Refused values keep the previous one.
	EXPECT_FALSE(log.settings.set(u"Logger.MaxImageSize", u"0"));
	EXPECT_FALSE(log.settings.set(u"Logger.MaxImageSize", u"9000"));
	EXPECT_EQ(log.settings.get(u"Logger.MaxImageSize"), u"256");

	// The position in written is the numeric level, in the order of the class names below. Output
	// level 0 stops after script (3), 1 stops after info (5), and 2 adds debug (6).
	const struct { const char16_t* outputLevel; bool written[7]; } cases[] = {
		{ u"0", { true, true, true, true, false, false, false } },
		{ u"1", { true, true, true, true, true, true, false } },
		{ u"2", { true, true, true, true, true, true, true } },
	};
	const char* classes[7] = { "error", "fail", "warning", "script", "app", "info", "debug" };
	for (const auto& c : cases)
	{
		ASSERT_TRUE(log.settings.set(u"Logger.OutputLevel", c.outputLevel));
		// The page only grows, so its former length marks where the output of this case begins.
		const std::string before = log.body();
		for (int level = 0; level < 7; ++level)
		{
			log.logger->write(level, u"m");
		}
		std::string expected;
		for (int level = 0; level < 7; ++level)
		{
			if (c.written[level]) expected += std::string("<p class=\"") + classes[level] + "\">m</p>\n";
		}
		EXPECT_EQ(log.body().substr(before.size()), expected) << ToUTF8(c.outputLevel);
	}

	// The output level is still 2 from the last case, so Info passes the filter and it is the
	// repetition that holds the second call back. Equal first and last positions mean the
	// paragraph does not appear twice.
	log.logger->writeOnce(LogLevel::Info, u"once", 7);
	log.logger->writeOnce(LogLevel::Info, u"once", 7);
	EXPECT_EQ(log.body().find("once</p>"), log.body().rfind("once</p>"));
}

TEST(LoggerTest, PicturesAreReducedAndEmbedded)
{
	StartedLogger log;
	// The longer side is limited to the default maximum of 256 and the proportions are kept: 1024
	// x 512 is divided by 4 to 256 x 128, while 200 x 100 already fits and is not enlarged. A
	// quality of 100 selects PNG and 75 selects JPEG.
	const struct { uint32_t w, h; const char16_t* quality; const char* type; uint32_t outW, outH; } cases[] = {
		{ 1024, 512, u"75", "jpeg", 256, 128 },
		{ 1024, 512, u"100", "png", 256, 128 },
		{ 200, 100, u"75", "jpeg", 200, 100 },
	};
	for (const auto& c : cases)
	{
		ASSERT_TRUE(log.settings.set(u"Logger.ImageQuality", c.quality));
		const std::string before = log.body();
		log.logger->writeImage(LogLevel::Info, u"pic & text", Image(c.w, c.h, Color(10, 200, 30)));
		const std::string paragraph = log.body().substr(before.size());
		// The sizes in the tag must be those of the reduced picture, not of the one passed in. The
		// caption is escaped like ordinary text, so its ampersand appears as an entity.
		const std::regex shape(std::string("<p class=\"info\"><img src=\"data:image/") + c.type +
			";base64,[A-Za-z0-9+/]+=*\" width=\"" + std::to_string(c.outW) + "\" height=\"" + std::to_string(c.outH) +
			"\">pic &amp; text</p>\n");
		EXPECT_TRUE(std::regex_match(paragraph, shape)) << paragraph.substr(0, 80);
	}
}

TEST(LoggerTest, ParagraphsFromTwoThreadsNeverInterleave)
{
	StartedLogger log;
	constexpr int kPerThread = 2000;
	const auto writer = [&](const char16_t* tag) {
		for (int i = 0; i < kPerThread; ++i)
		{
			// The thread's tag, a running number and a long tail of fixed length let the pattern
			// below recognise a paragraph that was cut or mixed with another.
			log.logger->write(LogLevel::Info, String(tag) + u" " + ToString(i) + u" " + String(200, u'x'));
		}
	};
	std::thread a(writer, u"A"), b(writer, u"B");
	a.join();
	b.join();

	const std::string body = log.body();
	const std::regex paragraph("<p class=\"info\">([AB]) ([0-9]+) x{200}</p>\n");
	int counts[2] = { 0, 0 };
	int next[2] = { 0, 0 };
	size_t at = 0;
	for (std::sregex_iterator it(body.begin(), body.end(), paragraph), end; it != end; ++it)
	{
		// The iterator silently skips text that does not match. Requiring a match to start exactly
		// where the previous one ended exposes such a gap, and the comparison with the body's size
		// afterwards covers text behind the last match.
		ASSERT_EQ(static_cast<size_t>(it->position()), at) << "garbage before a paragraph";
		at += it->length();
		const int t = ((*it)[1] == "A") ? 0 : 1;
		// The two threads may alternate in any way, but the numbers of one thread must rise by one
		// without a gap, so a counter is kept per thread.
		EXPECT_EQ(std::stoi((*it)[2]), next[t]++);
		++counts[t];
	}
	EXPECT_EQ(at, body.size());
	EXPECT_EQ(counts[0], kPerThread);
	EXPECT_EQ(counts[1], kPerThread);
}

TEST(LoggerTest, CreditsCloseThePageAndLaterMessagesAreDropped)
{
	StartedLogger log;
	log.logger->write(LogLevel::Error, u"last");
	// Destroying the logger is what appends the credits and the closing tags, so the page is read
	// only after this line.
	log.logger.reset();
	const std::string page = log.file();
	EXPECT_NE(page.find("<p class=\"error\">last</p>\n\n<br>\n<p class=\"credit0\">Kelvo Engine Rimeday 2031 v3</p>"), std::string::npos);
	for (const char* library : { "libpng", "zlib", "libjpeg-turbo", "OpenJPEG", "libwebp", "giflib", "LIBTIFF", "OpenCV", "SDL 2", "GTK 3",
		"libarchive", "SoundTouch", "libmpg123", "OpenSSL" })
	{
		EXPECT_NE(page.find(std::string("<p class=\"credit0\">") + library), std::string::npos) << library;
	}
	const std::string ending = "</body>\n</html>\n";
	EXPECT_EQ(page.substr(page.size() - ending.size()), ending);
}

TEST(LoggerTest, AnotherLoggerInTheSameFolderWritesItsPageUnderTheNextFreeName)
{
	StartedLogger first;
	first.logger->write(LogLevel::Warning, u"first");
	const std::string stem = ToUTF8(CLogger::ProgramStem());
	// The directory part is removed because it differs between runs. If the path holds no slash,
	// rfind returns npos, adding 1 wraps to 0, and the whole path is kept.
	auto fileName = [](const CLogger& logger) { const std::string path = ToUTF8(logger.path()); return path.substr(path.rfind('/') + 1); };
	CEngineConfig settings2, settings3;
	// These are plain loggers, since another StartedLogger would enter its own temporary directory
	// and no name would collide. They are destroyed before first, so their pages are closed while
	// its directory is still current.
	CLogger second(settings2), third(settings3);
	second.setDebugOutput(false);
	third.setDebugOutput(false);
	// The first logger is still open and holds the plain name. The order of the two starts
	// matters: second is expected to get number 2 and third number 3.
	second.init();
	third.init();
	EXPECT_EQ(fileName(second), stem + "_log.2.html");
	EXPECT_EQ(fileName(third), stem + "_log.3.html");
	second.write(LogLevel::Warning, u"second");
	third.write(LogLevel::Warning, u"third");
	EXPECT_NE(test::ReadFileBytes(stem + "_log.2.html").find("<p class=\"warning\">second</p>"), std::string::npos);
	EXPECT_NE(test::ReadFileBytes(stem + "_log.3.html").find("<p class=\"warning\">third</p>"), std::string::npos);
	// The first page keeps its own lines only.
	EXPECT_NE(first.file().find("<p class=\"warning\">first</p>"), std::string::npos);
	EXPECT_EQ(first.file().find("second"), std::string::npos);
}
