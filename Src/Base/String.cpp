// UTF-8 <-> UTF-16 conversion and small text helpers.
#include "String.hpp"

namespace kvo
{
	namespace
	{
		// Does no checking itself: ToUTF8 passes only whole code points, with surrogates already
		// joined or replaced by U+FFFD. The lead byte carries the sequence length and each later
		// byte six bits, so U+3042 becomes E3 81 82.
		void AppendUTF8(std::string& out, char32_t c)
		{
			if (c < 0x80)
			{
				out.push_back(static_cast<char>(c));
			}
			else if (c < 0x800)
			{
				out.push_back(static_cast<char>(0xC0 | (c >> 6)));
				out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
			}
			else if (c < 0x10000)
			{
				out.push_back(static_cast<char>(0xE0 | (c >> 12)));
				out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
				out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
			}
			else
			{
				out.push_back(static_cast<char>(0xF0 | (c >> 18)));
				out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
				out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
				out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
			}
		}

		bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
		bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
	}

	std::string ToUTF8(const StringView text)
	{
		std::string out;
		out.reserve(text.size());
		for (size_t i = 0; i < text.size(); ++i)
		{
			const char16_t c = text[i];
			if (IsHighSurrogate(c) && (i + 1 < text.size()) && IsLowSurrogate(text[i + 1]))
			{
				// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
				const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
				AppendUTF8(out, cp);
				// The low half is already used; without this step it would come round again as a
				// lone surrogate and add a U+FFFD.
				++i;
			}
			else if (IsHighSurrogate(c) || IsLowSurrogate(c))
			{
				AppendUTF8(out, 0xFFFD);
			}
			else
			{
				AppendUTF8(out, c);
			}
		}
		return out;
	}

	String FromUTF8(const std::string_view text)
	{
		String out;
		// Enough for the whole result, since no sequence yields more code units than it has bytes:
		// four bytes make two units.
		out.reserve(text.size());
		size_t i = 0;
		const size_t n = text.size();
		while (i < n)
		{
			const auto b0 = static_cast<uint8_t>(text[i]);
			if (b0 < 0x80)
			{
				out.push_back(b0);
				++i;
				continue;
			}
			int length = 0;
			char32_t cp = 0;
			char32_t minimum = 0;
			if ((b0 & 0xE0) == 0xC0) { length = 2; cp = b0 & 0x1F; minimum = 0x80; }
			else if ((b0 & 0xF0) == 0xE0) { length = 3; cp = b0 & 0x0F; minimum = 0x800; }
			else if ((b0 & 0xF8) == 0xF0) { length = 4; cp = b0 & 0x07; minimum = 0x10000; }
			// Length stays 0 for a stray continuation byte or a lead of F8 and above. The bounds
			// test comes first so that the loop below cannot read past the end.
			bool valid = (length != 0) && (i + length <= n);
			for (int k = 1; valid && k < length; ++k)
			{
				const auto b = static_cast<uint8_t>(text[i + k]);
				if ((b & 0xC0) != 0x80) { valid = false; break; }
				cp = (cp << 6) | (b & 0x3F);
			}
			// Rejects overlong forms, encoded surrogates and values past the Unicode range: C0 AF
			// decodes to 0x2F, below the two-byte minimum of 0x80.
			if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
			{
				valid = false;
			}
			if (!valid)
			{
				out.push_back(0xFFFD);
				// Steps over one byte only, so a good character after a broken sequence survives:
				// E3 81 41 gives U+FFFD, U+FFFD, "A".
				++i;
				continue;
			}
			if (cp >= 0x10000)
			{
				cp -= 0x10000;
				out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
				out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
			}
			else
			{
				out.push_back(static_cast<char16_t>(cp));
			}
			i += length;
		}
		return out;
	}

	String ToString(const int64_t value)
	{
		const std::string s = std::to_string(value);
		// Digits and the minus sign are ASCII, so widening each char gives the right code unit.
		return String(s.begin(), s.end());
	}

	String Trim(const StringView text)
	{
		// U+00A0 and the ideographic space U+3000 lie outside both ranges and are kept.
		const auto isSpace = [](char16_t c) { return (c <= 32) || (c >= 127 && c <= 159); };
		size_t begin = 0;
		size_t end = text.size();
		while (begin < end && isSpace(text[begin])) ++begin;
		while (end > begin && isSpace(text[end - 1])) --end;
		return String(text.substr(begin, end - begin));
	}
}
