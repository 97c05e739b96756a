// Reader of text files in ANSI (locale multibyte), UTF-8 and UTF-16 of either byte order, one UTF-16 code unit
// or one line at a time. Copies share one open file and one position; the file closes with the last copy.
// Malformed input never stops reading: broken sequences become U+FFFD (or 0 for a stray UTF-8 trail byte, which
// ends the current line), and characters beyond the Basic Multilingual Plane in UTF-8 files read as '?'.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include "Base/String.hpp"
#include "Base/TextEncoding.hpp"

namespace kvo
{
	class TextReader
	{
	public:
		TextReader();
		explicit TextReader(StringView path, std::optional<TextEncoding> encoding = std::nullopt);

		// Opens the file (closing an open one first) in the given encoding, or the one its byte-order mark names.
		// A leading mark is skipped. Logs and returns false when the file cannot be opened.
		bool open(StringView path, std::optional<TextEncoding> encoding = std::nullopt);
		void close();

		bool isOpened() const;
		// True when every byte has been consumed, or when closed.
		bool isEOF() const;

		// The next UTF-16 code unit; 0 at the end.
		char16_t readChar();

		// The next line without its line feed and carriage returns. A 0 character also ends a line. False, with
		// the line untouched, when closed or at the end; a last line without a line feed is still returned.
		bool readLine(String& line);

		TextEncoding encoding() const;
		// Full path of the open file; empty when closed.
		const String& path() const;
		// Size of the file in bytes, mark included.
		int64_t size() const;

		class CTextReader;

	private:
		std::shared_ptr<CTextReader> m_detail;
	};
}
