// Text file writer: encodes each call's text into one byte block and hands it to the base BinaryWriter.
#include "TextWriter.hpp"
#include <climits>
#include <cwchar>
#include <string>
#include "Base/BinaryWriter.hpp"
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"

namespace kvo
{
	namespace
	{
		bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
		bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

		bool IsWritable(TextEncoding encoding)
		{
			return encoding == TextEncoding::ANSI || encoding == TextEncoding::UTF8 ||
				encoding == TextEncoding::UTF16LE || encoding == TextEncoding::UTF16BE;
		}

		// Caller holds an AnsiLocaleScope. Characters the locale cannot express become '?', as do lone surrogates.
		void AppendANSI(std::string& out, const char32_t cp)
		{
			char bytes[MB_LEN_MAX];
			std::mbstate_t state{};
			const size_t n = (cp >= 0xD800 && cp <= 0xDFFF) ? static_cast<size_t>(-1) : std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
			if (n == static_cast<size_t>(-1))
			{
				out.push_back('?');
				return;
			}
			out.append(bytes, n);
		}
	}

	class TextWriter::CTextWriter : public BinaryWriter
	{
	public:
		TextEncoding encoding = TextEncoding::Unknown;
		String path;
		bool opened = false;
		// Last code unit written, so that a line feed whose carriage return came in the previous call is not
		// doubled in ANSI; and a high surrogate held back until its low half arrives.
		char16_t lastUnit = 0;
		char16_t pendingHigh = 0;

		~CTextWriter() override { finish(); }

		// Writes a surrogate still held back (as a replacement) and closes.
		void finish()
		{
			if (opened && pendingHigh != 0)
			{
				const char16_t lone[1] = { pendingHigh };
				pendingHigh = 0;
				writeText(StringView(lone, 1));
			}
			BinaryWriter::close();
			encoding = TextEncoding::Unknown;
			path.clear();
			opened = false;
			lastUnit = 0;
			pendingHigh = 0;
		}

		void writeMark()
		{
			static const uint8_t utf8[] = { 0xEF, 0xBB, 0xBF };
			static const uint8_t le[] = { 0xFF, 0xFE };
			static const uint8_t be[] = { 0xFE, 0xFF };
			switch (encoding)
			{
			case TextEncoding::UTF8: BinaryWriter::write(utf8, 3); break;
			case TextEncoding::UTF16LE: BinaryWriter::write(le, 2); break;
			case TextEncoding::UTF16BE: BinaryWriter::write(be, 2); break;
			default: break;
			}
		}

		void writeText(const StringView text)
		{
			std::string bytes;
			switch (encoding)
			{
			case TextEncoding::UTF8:
				bytes = ToUTF8(text);
				break;
			case TextEncoding::UTF16LE:
			case TextEncoding::UTF16BE:
				bytes.reserve(text.size() * 2);
				for (const char16_t c : text)
				{
					const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
					bytes.push_back(encoding == TextEncoding::UTF16LE ? lo : hi);
					bytes.push_back(encoding == TextEncoding::UTF16LE ? hi : lo);
				}
				break;
			case TextEncoding::ANSI:
			{
				const detail::AnsiLocaleScope scope;
				bytes.reserve(text.size());
				char16_t previous = lastUnit;
				for (size_t i = 0; i < text.size(); ++i)
				{
					const char16_t c = text[i];
					if (c == u'\n' && previous != u'\r')
					{
						bytes.push_back('\r');
					}
					if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
					{
						AppendANSI(bytes, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
						previous = text[++i];
						continue;
					}
					AppendANSI(bytes, c);
					previous = c;
				}
				break;
			}
			default:
				return;
			}
			if (!text.empty())
			{
				lastUnit = text.back();
			}
			BinaryWriter::write(bytes.data(), static_cast<int64_t>(bytes.size()));
		}

		void writeString(StringView text)
		{
			if (!opened)
			{
				return;
			}
			// UTF-16 files take surrogates as they come; the converting encodings need both halves at once.
			const bool converts = (encoding == TextEncoding::UTF8 || encoding == TextEncoding::ANSI);
			String joined;
			if (converts && pendingHigh != 0)
			{
				joined.reserve(text.size() + 1);
				joined.push_back(pendingHigh);
				joined.append(text);
				text = joined;
				pendingHigh = 0;
			}
			if (converts && !text.empty() && IsHighSurrogate(text.back()))
			{
				pendingHigh = text.back();
				text.remove_suffix(1);
			}
			writeText(text);
		}
	};

	TextWriter::TextWriter()
		: m_detail(std::make_shared<CTextWriter>())
	{
	}

	TextWriter::TextWriter(const StringView path, const int mode, const TextEncoding encoding)
		: TextWriter()
	{
		open(path, mode, encoding);
	}

	bool TextWriter::open(const StringView path, const int mode, TextEncoding encoding)
	{
		CTextWriter& d = *m_detail;
		d.finish();
		if (mode == kAppend)
		{
			// The file's own encoding wins; detecting opens the file, so it must not be open here (done above).
			const String fullPath = FileSystem::FullPath(path);
			encoding = (FileSystem::IsFile(fullPath) && FileSystem::FileSize(fullPath) > 0) ? DetectTextEncoding(path) : TextEncoding::UTF8;
		}
		if (!IsWritable(encoding) || !d.BinaryWriter::open(path, mode))
		{
			Log::Write(LogLevel::Fail, u"TextWriter \"" + String(path) + u"\" のオープンに失敗しました。");
			d.finish();
			return false;
		}
		d.encoding = encoding;
		d.path = d.BinaryWriter::path();
		d.opened = true;
		if (d.BinaryWriter::size() == 0)
		{
			d.writeMark();
		}
		return true;
	}

	void TextWriter::close() { m_detail->finish(); }

	bool TextWriter::isOpened() const { return m_detail->opened; }

	void TextWriter::write(const StringView text) { m_detail->writeString(text); }

	void TextWriter::writeln(const StringView text)
	{
		m_detail->writeString(text);
		m_detail->writeString(u"\r\n");
	}

	TextEncoding TextWriter::encoding() const { return m_detail->encoding; }

	const String& TextWriter::path() const { return m_detail->path; }
}
