// Filter lists of the file dialogs; see FileFilters.hpp.
#include "FileFilters.hpp"
#include <cwctype>

namespace kvo::plat::FileFilters
{
	// A field is pushed only when its NUL is met, so text after the last NUL is not part of the
	// result.
	std::vector<Filter> Parse(const String& filterList)
	{
		std::vector<String> fields;
		size_t start = 0;
		for (size_t i = 0; i < filterList.size(); ++i)
		{
			if (filterList[i] != u'\0') continue;
			if (i == start) break;   // the empty field that ends the list
			fields.push_back(filterList.substr(start, i - start));
			start = i + 1;
		}
		std::vector<Filter> filters;
		for (size_t i = 0; i + 1 < fields.size(); i += 2)
		{
			Filter f{ fields[i], {} };
			size_t s = 0;
			const String& p = fields[i + 1];
			// Running j up to p.size() itself closes the last pattern, which has no ';' after it.
			// "*.dds;*.png" is cut at j = 5 and j = 11; empty pieces, as from ";;", are skipped.
			for (size_t j = 0; j <= p.size(); ++j)
			{
				if (j < p.size() && p[j] != u';') continue;
				if (j > s) f.patterns.push_back(p.substr(s, j - s));
				s = j + 1;
			}
			filters.push_back(std::move(f));
		}
		return filters;
	}

	std::string CaseInsensitive(const String& pattern)
	{
		if (pattern == u"*.*") return "*";
		String out;
		for (const char16_t c : pattern)
		{
			// Only ASCII letters get a bracket pair; other characters pass through and still
			// compare by case.
			const char16_t lower = (c >= u'A' && c <= u'Z') ? c + 32 : c;
			if (lower >= u'a' && lower <= u'z')
			{
				out += u'[';
				out += lower;
				out += static_cast<char16_t>(lower - 32);
				out += u']';
			}
			else
			{
				out += c;
			}
		}
		return ToUTF8(out);
	}

	String FirstExtension(const Filter& filter)
	{
		if (filter.patterns.empty()) return {};
		const String& p = filter.patterns[0];
		if (p.size() < 3 || p[0] != u'*' || p[1] != u'.') return {};
		const String ext = p.substr(2);
		for (const char16_t c : ext)
		{
			// A second dot counts as no plain extension, so "*.tar.gz" gives an empty result.
			if (c == u'*' || c == u'?' || c == u'[' || c == u'.') return {};
		}
		return ext;
	}

	String WithExtension(const String& path, const String& extension)
	{
		if (extension.empty()) return path;
		const size_t slash = path.find_last_of(u'/');
		const size_t name = slash == String::npos ? 0 : slash + 1;
		// The search covers the whole path, so the test below must drop dots in folder names:
		// "/a.b/map" has dot = 2 and name = 5 and becomes "/a.b/map.dds".
		const size_t dot = path.find_last_of(u'.');
		// A leading dot (".profile") is a hidden name, not an extension.
		if (dot != String::npos && dot > name) return path;
		return path + u"." + extension;
	}
}
