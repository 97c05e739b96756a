// The file dialogs' filter lists: the engine hands a list of description and pattern pairs as one text, each field
// ended by NUL and the list by one more NUL ("環境マップ(*.dds)", NUL, "*.dds", NUL, NUL). These helpers split it,
// make patterns case-insensitive for desktops whose file choosers compare case ("*.dds" → "*.[dD][dD][sS]",
// "*.*" → "*"), and append a filter's first extension to a name typed without one. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>
#include "Base/String.hpp"

namespace kvo::plat::FileFilters
{
	struct Filter
	{
		String description;
		std::vector<String> patterns;   // the pattern field split at ';'
	};

	// Pairs in order; a missing pattern after the last description drops that description.
	std::vector<Filter> Parse(const String& filterList);
	// One pattern as a case-insensitive glob, in UTF-8.
	std::string CaseInsensitive(const String& pattern);
	// The extension of the filter's first pattern ("*.dds" → "dds"); empty for "*", "*.*" or a pattern that names
	// no plain extension.
	String FirstExtension(const Filter& filter);
	// The name with ".ext" appended when its last component has no extension (and ext is not empty).
	String WithExtension(const String& path, const String& extension);
}
