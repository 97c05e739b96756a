// Value conventions of the configuration file and the settings registry.
#include "ConfigValues.hpp"
#include <cmath>
#include <cstdio>
#include <limits>

namespace kvo::ConfigValue
{
	std::optional<bool> ToBool(const StringView text)
	{
		String t = Trim(text);
		for (auto& c : t)
		{
			if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
		}
		if (t == u"true") return true;
		if (t == u"false") return false;
		return std::nullopt;
	}

	std::optional<int32_t> ToInt(const StringView text)
	{
		size_t i = 0;
		// Stream extraction skips white space: blank, tab, line feed, vertical tab, form feed, carriage return.
		while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
		bool negative = false;
		if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
		{
			negative = (text[i] == u'-');
			++i;
		}
		// A digit must follow the sign directly, so "+", "- 5" and blank text give no value.
		if (i >= text.size() || text[i] < u'0' || text[i] > u'9')
		{
			return std::nullopt;
		}
		int64_t value = 0;
		for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
		{
			value = value * 10 + (text[i] - u'0');
			// The limit is one above the largest int32_t so that "-2147483648" gets through before
			// its sign is applied; a positive 2147483648 is refused by the range check below.
			// Testing at each digit also keeps the 64-bit value from overflowing on long input.
			if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
			{
				return std::nullopt;
			}
		}
		value = negative ? -value : value;
		if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
		{
			return std::nullopt;
		}
		return static_cast<int32_t>(value);
	}

	String FromDouble(const double value)
	{
		char buffer[64];
		std::snprintf(buffer, sizeof(buffer), "%.3f", value);
		std::string s = buffer;
		// Zeros are removed only after a point was found, otherwise text without one could lose
		// significant digits. 1.5 goes from "1.500" to "1.5".
		if (s.find('.') != std::string::npos)
		{
			while (!s.empty() && s.back() == '0') s.pop_back();
			if (!s.empty() && s.back() == '.') s.pop_back();
		}
		// Small negative values round to zero but keep their sign: -0.0001 prints as "-0.000" and
		// is trimmed to "-0".
		if (s == "-0") s = "0";
		return FromUTF8(s);
	}
}
