// HTML log service.
//   [SECTION] page head and escaping
//   [SECTION] messages
//   [SECTION] credits
#include "Logger.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "Base/Base64.hpp"
#include "Base/FileSystem.hpp"
#include "Core/ConfigValues.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/MediaServices.hpp"
#include "Image/ImageCredits.hpp"
#include "Platform/PlatformCredits.hpp"

namespace kvo
{
	namespace
	{
		// Names tried for the page: stem_log.html, then stem_log.2.html ... stem_log.99.html.
		constexpr int kLogNames = 99;

		// Indexed by message level, 0 to 6. The class names are the ones PageHead styles, so order
		// and names have to change together with that style sheet and the level numbers.
		const char16_t* const kParagraphStart[] = {
			u"<p class=\"error\">", u"<p class=\"fail\">", u"<p class=\"warning\">", u"<p class=\"script\">",
			u"<p class=\"app\">", u"<p class=\"info\">", u"<p class=\"debug\">",
		};

		// An integer setter accepting min..max, storing into the service.
		std::function<bool(const String&)> RangeSetter(std::atomic<int32_t>& target, const int32_t min, const int32_t max)
		{
			// The target is held by reference, so it has to live for as long as the setter can be
			// called; the limits are copied.
			return [&target, min, max](const String& text) {
				const auto value = ConfigValue::ToInt(text);
				// Refused text leaves the old value standing: with limits 0 to 100, "101" returns
				// false and a quality of 75 stays 75.
				if (!value || *value < min || *value > max)
				{
					return false;
				}
				target = *value;
				return true;
			};
		}
	}

	// [SECTION] page head and escaping

	String CLogger::Escape(const StringView text)
	{
		String out;
		out.reserve(text.size());
		for (const char16_t c : text)
		{
			// One pass over the input, so the ampersands of the entities written here are not
			// escaped again: "a<b" becomes "a&lt;b".
			switch (c)
			{
			case u'"': out += u"&quot;"; break;
			case u'&': out += u"&amp;"; break;
			case u'\'': out += u"&apos;"; break;
			case u'<': out += u"&lt;"; break;
			case u'>': out += u"&gt;"; break;
			default: out.push_back(c);
			}
		}
		return out;
	}

	String CLogger::PageHead(const StringView stem)
	{
		const String title = Escape(stem);
		String head =
			u"<!DOCTYPE html>\n"
			u"<html lang=\"ja\">\n"
			u"<head>\n"
			u"<meta charset=\"UTF-8\" />\n"
			u"<title>";
		head += title;
		head +=
			u" Log</title>\n"
			u"<style>\n"
			u"body\t\t{ background-color: #18202A; font-family: 'Segoe UI','メイリオ','Meiryo','ヒラギノ角ゴ Pro W3','Hiragino Kaku Gothic Pro','Osaka','ＭＳ Ｐゴシック','MS PGothic','Arial',sans-serif; }\n"
			u"h2\t\t\t{ color: #FFEEDD; text-align: center; }\n"
			u"p\t\t\t{ margin: 0px 12% 0px; padding: 5px 20px 5px; font-size: 14px; }\n"
			u"p.error\t\t{ background: #F03000; color: #000011; }\n"
			u"p.fail\t\t{ background: #E08000; color: #001122; }\n"
			u"p.warning\t{ background: #D0D020; color: #001133; }\n"
			u"p.script\t{ background: #20AA4A; color: #FFEEFF; }\n"
			u"p.app\t\t{ background: #202A2A; color: #FFEEDD; }\n"
			u"p.info\t\t{ background: #000A0A; color: #FFEEDD; }\n"
			u"p.debug\t\t{ background: #001F2F; color: #FFEEDD; }\n"
			u"p.advice\t{ background: #000A0A; color: #FFEEDD; }\n"
			u"p.resource\t{ background: #008A20; color: #FFEEDD; }\n"
			u"p.credit0\t{ color: #FFEEDD; text-align: center; font-size: 20px; }\n"
			u"p.credit1\t{ color: #FFEEDD; text-align: center; font-size: 12px; }\n"
			u"p.credit2\t{ color: #AA9988; text-align: center; font-size: 9px; }\n"
			u"</style>\n"
			u"</head>\n"
			u"<body>\n"
			u"<h2>";
		head += title;
		head += u" Log</h2>\n";
		return head;
	}

	String CLogger::ProgramStem()
	{
		char buffer[4096];
		// readlink adds no terminating zero, so the string is built from the returned length.
		const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
		if (n <= 0)
		{
			return u"kelvo";
		}
		std::string path(buffer, static_cast<size_t>(n));
		// Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name.
		std::string name = path.substr(path.find_last_of('/') + 1);
		const size_t dot = name.find_last_of('.');
		// Only the last extension goes, "game.x64.bin" giving "game.x64"; a name whose only dot
		// comes first, like ".tool", is kept whole.
		if (dot != std::string::npos && dot > 0)
		{
			name.resize(dot);
		}
		return FromUTF8(name);
	}

	CLogger::CLogger(IKelvoEngineConfig& settings)
		: CLogger()
	{
		m_settings = &settings;
	}

	CLogger::CLogger()
	{
		const char* forced = std::getenv("KELVO_DEBUG_OUTPUT");
		// Once the variable is set, it alone decides: "1" turns the output on, any other value
		// turns it off even on a terminal.
		m_debugOutput = (forced != nullptr) ? (std::string(forced) == "1") : (::isatty(STDERR_FILENO) == 1);
	}

	CLogger::~CLogger()
	{
		// Cleared before the lock is taken, so accepts() turns new messages away while the credits
		// are written. A logger that was never started writes no credits.
		const bool wasInitialised = m_initialised.exchange(false);
		std::lock_guard lock(m_mutex);
		if (wasInitialised && m_writer.isOpened())
		{
			m_writer.write(Credits());
		}
		m_writer.close();
	}

	bool CLogger::init()
	{
		// A registry given at construction wins over the engine's. With neither, the members keep
		// their initial values, which match the defaults registered here.
		if (IKelvoEngineConfig* settings = m_settings ? m_settings : KelvoEngine::GetEngineConfig())
		{
			settings->registerSetting(u"Logger.MaxImageSize", u"256", RangeSetter(m_maxImageSize, 1, 8192));
			settings->registerSetting(u"Logger.ImageQuality", u"75", RangeSetter(m_imageQuality, 0, 100));
			settings->registerSetting(u"Logger.OutputLevel", u"1", RangeSetter(m_outputLevel, 0, 2));
		}

		const String stem = ProgramStem();
		// Files open exclusively: while another copy of the program writes its page, this one takes the first
		// free name beside it (stem_log.2.html, stem_log.3.html, ...). A name that is not there and still does
		// not open means the folder refuses files; no other name is tried then.
		for (int copy = 1; copy <= kLogNames; ++copy)
		{
			const String fileName = stem + (copy == 1 ? String(u"_log.html") : u"_log." + ToString(copy) + u".html");
			// Asked before the open, so that a failure can be told apart: a name already there
			// leads on to the next copy, a missing one ends the search.
			const bool existed = FileSystem::IsFile(fileName);
			if (m_writer.open(fileName, TextWriter::kCreate, TextEncoding::UTF8))
			{
				m_path = m_writer.path();
				m_writer.write(PageHead(stem));
				break;
			}
			if (!existed) break;
		}
		// Set even when no page could be opened, so messages still reach the debugger output;
		// start-up does not fail for want of a log.
		m_initialised = true;
		return true;
	}

	// [SECTION] messages

	bool CLogger::accepts(const int32_t level) const
	{
		if (!m_initialised)
		{
			return false;
		}
		const int32_t outputLevel = m_outputLevel;
		// Output level 0 passes levels 0 to 3, level 1 drops only level 6, and level 2 passes
		// everything.
		if (outputLevel == 0 && level >= 4) return false;
		if (outputLevel == 1 && level == 6) return false;
		return true;
	}

	void CLogger::debugLine(const int32_t level, const String& text) const
	{
		// The debugger output does not depend on the page: a copy without a page still reports.
		if (!m_debugOutput)
		{
			return;
		}
		const std::string line = std::string(Log::LevelPrefix(level)) + ToUTF8(text) + "\n";
		std::fwrite(line.data(), 1, line.size(), stderr);
	}

	void CLogger::writeParagraph(const int32_t level, const String& body)
	{
		if (!m_writer.isOpened())
		{
			return;
		}
		// The range check keeps the index inside the table; a level outside it gets an unstyled
		// paragraph.
		const char16_t* start = (level >= 0 && level <= 6) ? kParagraphStart[level] : u"<p>";
		String paragraph = start;
		paragraph += body;
		paragraph += u"</p>\n";
		// The paragraph is put together before locking and written in one call, so the lock is
		// held briefly and paragraphs from different threads do not mix.
		std::lock_guard lock(m_mutex);
		m_writer.write(paragraph);
	}

	void CLogger::write(const int32_t level, const String& text)
	{
		if (!accepts(level))
		{
			return;
		}
		debugLine(level, text);
		// writeParagraph inserts its body as it stands, so the text is escaped here, while the
		// debugger line above gets it unescaped.
		writeParagraph(level, Escape(text));
	}

	void CLogger::writeImage(const int32_t level, const String& text, const Image& image)
	{
		if (!accepts(level))
		{
			return;
		}
		debugLine(level, text);
		// Without a page the scaling and encoding below would be wasted; the debugger line has
		// already gone out.
		if (!m_writer.isOpened())
		{
			return;
		}

		const int32_t maxSize = m_maxImageSize;
		const int32_t quality = m_imageQuality;
		const Image* picture = &image;
		Image reduced;
		// One side over the limit is enough to reduce. The caller's image stays untouched, and
		// `picture` points to whichever one is encoded.
		if (image.width() > static_cast<uint32_t>(maxSize) || image.height() > static_cast<uint32_t>(maxSize))
		{
			image.fitTo(reduced, maxSize, maxSize, true, Interpolation::Auto);
			picture = &reduced;
		}
		// Quality 100 selects PNG, 0 to 99 JPEG at that quality. The same flag picks the MIME type
		// below, so the two agree.
		const bool png = (quality == 100);
		MemoryReader encoded = png ? picture->encodePNG(248) : picture->encodeJPEG(quality);
		const std::string base64 = EncodeBase64(encoded.data(), static_cast<size_t>(encoded.size()));

		String body = u"<img src=\"data:image/";
		body += png ? u"png" : u"jpeg";
		body += u";base64,";
		body += FromUTF8(base64);
		body += u"\" width=\"" + ToString(picture->width()) + u"\" height=\"" + ToString(picture->height()) + u"\">";
		body += Escape(text);
		writeParagraph(level, body);
	}

	void CLogger::writeRaw(const String& text)
	{
		if (!m_writer.isOpened())
		{
			return;
		}
		std::lock_guard lock(m_mutex);
		// Neither escaped nor filtered by level, and not sent to the debugger output: the caller
		// supplies finished HTML.
		m_writer.write(text + u"\r\n");
	}

	void CLogger::writeOnce(const int32_t level, const String& text, const uint32_t identifier)
	{
		// The identifier alone decides, not the text or level. It is used up even when write()
		// then drops the message for its level.
		if (m_onceIdentifiers.insert(identifier).second)
		{
			write(level, text);
		}
	}

	// [SECTION] credits

	namespace
	{
		std::string Join(const std::vector<std::string>& lines)
		{
			std::string out;
			for (size_t i = 0; i < lines.size(); ++i)
			{
				if (i > 0) out += "<br>\n";
				out += lines[i];
			}
			return out;
		}
	}

	String CLogger::Credits()
	{
		// The engine's own, then each layer's outside libraries as the library that links them reports them.
		std::vector<Credit> groups = {
			{ "Kelvo Engine Rimeday 2031 v3", { "Copyright (C) the Kelvo developers." },
				{ "The engine and the cube-map builder are one program, built from one repository." } },
			{ "zub scene framework", { "Copyright (C) the Kelvo developers." },
				{ "Scene manager add-on of the Kelvo engine." } },
		};
		// The order of this list is the order on the page, after the engine's own groups.
		for (const auto& part : { ImageLibraryCredits(), plat::LibraryCredits(), MediaLibraryCredits() })
		{
			groups.insert(groups.end(), part.begin(), part.end());
		}

		std::string text;
		for (const auto& g : groups)
		{
			// Names, notices and licence lines go in unescaped, so they have to be valid HTML
			// already.
			text += "\n<br>\n";
			text += "<p class=\"credit0\">" + g.name + "</p>\n";
			text += "<p class=\"credit1\">" + Join(g.notices) + "</p>\n";
			text += "<p class=\"credit2\">" + Join(g.licence) + "</p>\n";
		}
		// Closes the body and html elements that PageHead opened, so nothing may be written to the
		// page after this block.
		text += "</body>\n</html>\n";
		return FromUTF8(text);
	}

	ServicePtr<IKelvoLogger> KelvoEngine::CreateLogger()
	{
		return MakeService<CLogger>{};
	}
}
