// The engine's text type and its conversions.
// String holds UTF-16 code units, as every engine interface takes and returns text; paths are converted to
// UTF-8 only where they reach the operating system. Conversions never fail: broken input becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvo
{
	using String = std::u16string;
	using StringView = std::u16string_view;

	// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
	std::string ToUTF8(StringView text);

	// UTF-8 to UTF-16; an invalid or truncated sequence becomes U+FFFD, one per bad byte.
	String FromUTF8(std::string_view text);

	// Decimal text of an integer.
	String ToString(int64_t value);

	// The engine's general trim: drops characters with code <= 32 or in 127..159 from both ends.
	String Trim(StringView text);
}
