// Text file reader over a buffered BinaryReader, with encoding detection and the ANSI locale switch.
// All four encodings are decoded here from bytes, so every read stays inside the reader's own buffer and a
// truncated or garbled file can only produce replacement characters, never a read past the data.
#include "TextReader.hpp"
#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <vector>
#include "Base/BinaryReader.hpp"
#include "Base/Log.hpp"

namespace kvo
{
	namespace
	{
		constexpr char16_t kReplacement = 0xFFFD;
		constexpr size_t kBufferSize = 16 * 1024;

		// Codeset name glibc reports for the plain C and POSIX locales.
		constexpr const char* kAsciiCodeset = "ANSI_X3.4-1968";

		locale_t Utf8Locale()
		{
			static const locale_t s_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
			return s_locale;
		}

		bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
	}

	namespace detail
	{
		AnsiLocaleScope::AnsiLocaleScope()
		{
			if (std::strcmp(nl_langinfo(CODESET), kAsciiCodeset) != 0)
			{
				return;
			}
			if (const locale_t utf8 = Utf8Locale())
			{
				m_previous = uselocale(utf8);
			}
		}

		AnsiLocaleScope::~AnsiLocaleScope()
		{
			if (m_previous)
			{
				uselocale(static_cast<locale_t>(m_previous));
			}
		}
	}

	TextEncoding DetectTextEncoding(const StringView path)
	{
		const BinaryReader reader(path);
		if (!reader.isOpened())
		{
			return TextEncoding::Unknown;
		}
		uint8_t mark[3] = {};
		const int64_t n = reader.lookahead(mark, 3);
		if (n >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
		{
			return TextEncoding::UTF8;
		}
		if (n >= 2 && mark[0] == 0xFF && mark[1] == 0xFE)
		{
			return TextEncoding::UTF16LE;
		}
		if (n >= 2 && mark[0] == 0xFE && mark[1] == 0xFF)
		{
			return TextEncoding::UTF16BE;
		}
		return TextEncoding::ANSI;
	}

	class TextReader::CTextReader
	{
	public:
		TextEncoding encoding = TextEncoding::Unknown;
		BinaryReader reader;
		String path;
		int64_t size = 0;
		bool opened = false;

		// Bytes consumed from the start of the file. The buffer keeps the byte before buffer[pos] at all times,
		// so the last byte taken can always be put back.
		int64_t consumed = 0;
		std::vector<uint8_t> buffer;
		size_t pos = 0;
		size_t end = 0;

		// ANSI decoding state: a multibyte sequence in progress, and the low half of a pair already decoded.
		std::mbstate_t state{};
		char16_t pendingLow = 0;

		void reset()
		{
			reader.close();
			encoding = TextEncoding::Unknown;
			path.clear();
			size = 0;
			opened = false;
			consumed = 0;
			buffer.clear();
			pos = end = 0;
			state = std::mbstate_t{};
			pendingLow = 0;
		}

		bool fill()
		{
			if (buffer.empty())
			{
				buffer.resize(kBufferSize + 1);
			}
			size_t keep = 0;
			if (end > 0)
			{
				buffer[0] = buffer[end - 1];
				keep = 1;
			}
			const int64_t n = reader.read(buffer.data() + keep, static_cast<int64_t>(kBufferSize));
			pos = keep;
			end = keep + static_cast<size_t>(n > 0 ? n : 0);
			return pos < end;
		}

		bool peekByte(uint8_t& b)
		{
			if (pos == end && !fill())
			{
				return false;
			}
			b = buffer[pos];
			return true;
		}

		bool nextByte(uint8_t& b)
		{
			if (!peekByte(b))
			{
				return false;
			}
			++pos;
			++consumed;
			return true;
		}

		void unreadByte()
		{
			--pos;
			--consumed;
		}

		bool atEnd() const { return !opened || consumed >= size; }

		void skipMark()
		{
			uint8_t mark[3] = {};
			const int64_t n = reader.lookahead(mark, 0, 3);
			int64_t length = 0;
			if (encoding == TextEncoding::UTF8)
			{
				length = (n >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) ? 3 : 0;
			}
			else if (encoding == TextEncoding::UTF16LE || encoding == TextEncoding::UTF16BE)
			{
				length = (n >= 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) ? 2 : 0;
			}
			uint8_t b = 0;
			for (int64_t i = 0; i < length; ++i)
			{
				nextByte(b);
			}
		}

		char16_t readUTF8()
		{
			uint8_t lead = 0;
			if (!nextByte(lead))
			{
				return 0;
			}
			if (lead < 0x80)
			{
				return lead;
			}
			if (lead <= 0xBF)
			{
				return 0;
			}
			const int length = (lead <= 0xDF) ? 2 : (lead <= 0xEF) ? 3 : (lead <= 0xF7) ? 4 : (lead <= 0xFB) ? 5 : 6;
			char32_t value = lead & (0x7F >> length);
			int taken = 1;
			// Only continuation bytes belong to the sequence: a line feed or a new lead after a truncated sequence
			// is left for the next character instead of being swallowed.
			uint8_t b = 0;
			while (taken < length && peekByte(b) && IsContinuation(b))
			{
				nextByte(b);
				value = (value << 6) | (b & 0x3F);
				++taken;
			}
			if (length >= 4)
			{
				return u'?';
			}
			if (taken < length || (length == 2 && value < 0x80) || (length == 3 && value < 0x800))
			{
				return kReplacement;
			}
			return static_cast<char16_t>(value);
		}

		char16_t readUTF16()
		{
			uint8_t b0 = 0, b1 = 0;
			if (!nextByte(b0))
			{
				return 0;
			}
			if (!nextByte(b1))
			{
				return kReplacement;	// odd byte at the end of the file
			}
			return (encoding == TextEncoding::UTF16LE) ? static_cast<char16_t>(b0 | (b1 << 8)) : static_cast<char16_t>((b0 << 8) | b1);
		}

		// Caller holds an AnsiLocaleScope.
		char16_t readANSI()
		{
			if (pendingLow != 0)
			{
				const char16_t low = pendingLow;
				pendingLow = 0;
				return low;
			}
			bool inSequence = false;
			for (;;)
			{
				uint8_t b = 0;
				if (!nextByte(b))
				{
					state = std::mbstate_t{};
					return inSequence ? kReplacement : 0;
				}
				const char c = static_cast<char>(b);
				wchar_t wc = 0;
				const size_t r = std::mbrtowc(&wc, &c, 1, &state);
				if (r == static_cast<size_t>(-2))
				{
					inSequence = true;
					continue;
				}
				if (r == static_cast<size_t>(-1))
				{
					state = std::mbstate_t{};
					// The byte that broke a sequence may start the next character.
					if (inSequence)
					{
						unreadByte();
					}
					return kReplacement;
				}
				const auto cp = static_cast<char32_t>(wc);
				if (cp == U'\r')
				{
					// Text-mode reading: CR LF is one line feed.
					uint8_t next = 0;
					if (peekByte(next) && next == '\n')
					{
						nextByte(next);
						return u'\n';
					}
					return u'\r';
				}
				if (cp >= 0x10000 && cp <= 0x10FFFF)
				{
					const char32_t v = cp - 0x10000;
					pendingLow = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
					return static_cast<char16_t>(0xD800 + (v >> 10));
				}
				if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
				{
					return kReplacement;
				}
				return static_cast<char16_t>(cp);
			}
		}

		// Caller holds an AnsiLocaleScope when the encoding is ANSI.
		char16_t readChar()
		{
			if (!opened)
			{
				return 0;
			}
			switch (encoding)
			{
			case TextEncoding::UTF8: return readUTF8();
			case TextEncoding::UTF16LE:
			case TextEncoding::UTF16BE: return readUTF16();
			case TextEncoding::ANSI: return readANSI();
			default: return 0;
			}
		}
	};

	TextReader::TextReader()
		: m_detail(std::make_shared<CTextReader>())
	{
	}

	TextReader::TextReader(const StringView path, const std::optional<TextEncoding> encoding)
		: TextReader()
	{
		open(path, encoding);
	}

	bool TextReader::open(const StringView path, const std::optional<TextEncoding> encoding)
	{
		close();
		const TextEncoding chosen = encoding ? *encoding : DetectTextEncoding(path);
		const bool known = (chosen == TextEncoding::ANSI) || (chosen == TextEncoding::UTF8) ||
			(chosen == TextEncoding::UTF16LE) || (chosen == TextEncoding::UTF16BE);
		CTextReader& d = *m_detail;
		if (!known || !d.reader.open(path))
		{
			Log::Write(LogLevel::Fail, u"TextReader \"" + String(path) + u"\" のオープンに失敗しました。");
			d.reset();
			return false;
		}
		d.encoding = chosen;
		d.path = d.reader.path();
		d.size = d.reader.size();
		d.opened = true;
		d.skipMark();
		return true;
	}

	void TextReader::close()
	{
		m_detail->reset();
	}

	bool TextReader::isOpened() const { return m_detail->opened; }

	bool TextReader::isEOF() const { return m_detail->atEnd() && m_detail->pendingLow == 0; }

	char16_t TextReader::readChar()
	{
		if (m_detail->encoding == TextEncoding::ANSI)
		{
			const detail::AnsiLocaleScope scope;
			return m_detail->readChar();
		}
		return m_detail->readChar();
	}

	bool TextReader::readLine(String& line)
	{
		CTextReader& d = *m_detail;
		if (d.atEnd() && d.pendingLow == 0)
		{
			return false;
		}
		std::optional<detail::AnsiLocaleScope> scope;
		if (d.encoding == TextEncoding::ANSI)
		{
			scope.emplace();
		}
		line.clear();
		for (;;)
		{
			const char16_t c = d.readChar();
			if (c == 0 || c == u'\n')
			{
				break;
			}
			if (c != u'\r')
			{
				line.push_back(c);
			}
		}
		return true;
	}

	TextEncoding TextReader::encoding() const { return m_detail->encoding; }

	const String& TextReader::path() const { return m_detail->path; }

	int64_t TextReader::size() const { return m_detail->size; }
}
