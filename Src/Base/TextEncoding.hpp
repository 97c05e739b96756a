// Encodings of text files and their detection by byte-order mark.
// ANSI means the current locale's multibyte form (UTF-8 in practice); it carries no mark, so any file without
// one is taken as ANSI. Detection is implemented beside TextReader, which is its main user.
#pragma once

#include <cstdint>
#include "Base/String.hpp"

namespace kvo
{
	enum class TextEncoding : int32_t
	{
		Unknown = 0,	// the file could not be opened
		ANSI = 1,		// locale multibyte, no mark
		UTF8 = 2,		// EF BB BF
		UTF16LE = 3,	// FF FE
		UTF16BE = 4,	// FE FF
	};

	// Encoding of the file at the path from its first bytes: Unknown when it cannot be opened (the byte reader logs
	// that), ANSI for anything without a known mark, including files shorter than the mark.
	TextEncoding DetectTextEncoding(StringView path);

	namespace detail
	{
		// While alive, the calling thread converts multibyte text in the ANSI form: the current locale's, except
		// that the plain C locale, which knows no bytes above 0x7F, is replaced by C.UTF-8 so that programs that
		// never set a locale still read and write the UTF-8 files of this platform.
		class AnsiLocaleScope
		{
		public:
			AnsiLocaleScope();
			~AnsiLocaleScope();
			AnsiLocaleScope(const AnsiLocaleScope&) = delete;
			AnsiLocaleScope& operator=(const AnsiLocaleScope&) = delete;

		private:
			void* m_previous = nullptr;	// the thread's locale_t before the switch; null when none took place
		};
	}
}
