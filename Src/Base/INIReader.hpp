// INI file loader: a sorted table of (section.key, value) entries read through a TextReader, encoding detected.
// Keys before the first section are named by the key alone. Syntax errors fail the whole load with the line's
// number in the log; nothing of a failed load is kept.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include "Base/String.hpp"

namespace kvo
{
	class INIReader
	{
	public:
		using Entry = std::pair<String, String>;	// name, value

		INIReader();
		explicit INIReader(StringView path);

		// Clears the reader, then opens and parses the file. False when the file cannot be opened (the text reader
		// logs that) or on a syntax error (logged with the file's full path and line, then the load failure).
		bool load(StringView path);

		bool isLoaded() const;
		// Full path of the loaded file; empty unless loaded.
		const String& path() const;
		// Modification time of the file when it was opened for loading.
		std::chrono::system_clock::time_point lastWriteTime() const;

		// Value of the entry with exactly this name (case-sensitive).
		std::optional<String> get(StringView name) const;
		String getOr(StringView name, StringView defaultValue) const;

		// All entries, sorted by name; for equal names (only possible across "a.b" sections and dotted keys)
		// file order is kept and get returns the first.
		const std::vector<Entry>& entries() const;

		class CINIReader;

	private:
		std::shared_ptr<CINIReader> m_detail;
	};
}
