// INI parsing: one pass over the lines, then a stable sort so that lookups are binary searches.
#include "INIReader.hpp"
#include <algorithm>
#include <set>
#include <sys/stat.h>
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"
#include "Base/TextReader.hpp"

namespace kvo
{
	namespace
	{
		// Loads an INI file into a name-sorted table and answers lookups by binary search. load
		// empties the state, opens a TextReader, notes the modification time and lets Parse fill a
		// local vector, which is moved in only on success. Parse joins section and key into one
		// dotted name and sorts last, and get depends on that order. Copies of an INIReader share
		// one CINIReader, so a load through one copy shows in the others.
		std::chrono::system_clock::time_point LastWriteTime(const StringView path)
		{
			struct stat st{};
			if (::stat(FileSystem::Native(path).c_str(), &st) != 0)
			{
				return {};
			}
			// Seconds and nanoseconds are added before the cast to the clock's tick, so the
			// fraction survives as far as that tick allows: 10 s and 500000000 ns make 10.5 s.
			const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
			return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
		}

		bool NameLess(const INIReader::Entry& a, const INIReader::Entry& b) { return a.first < b.first; }
	}

	class INIReader::CINIReader
	{
	public:
		String path;
		std::chrono::system_clock::time_point lastWriteTime{};
		bool loaded = false;
		std::vector<Entry> entries;

		void clear()
		{
			path.clear();
			lastWriteTime = {};
			loaded = false;
			entries.clear();
		}

		// Fills out with the file's entries, or logs the first error and returns false.
		static bool Parse(TextReader& reader, std::vector<Entry>& out)
		{
			std::set<String> sections;
			std::set<String> keysInSection;
			String section;
			// Separates lines before the first header from lines under "[]", whose empty section
			// name still gives ".key".
			bool inSection = false;
			String raw;
			for (int64_t lineNumber = 1; reader.readLine(raw); ++lineNumber)
			{
				const auto fail = [&](const char16_t* error)
				{
					Log::Write(LogLevel::Fail, reader.path() + u"(" + ToString(lineNumber) + u"): error: " + error);
					return false;
				};
				const String line = Trim(raw);
				if (line.empty() || line[0] == u';' || line[0] == u'#')
				{
					continue;
				}
				if (line[0] == u'[')
				{
					const size_t close = line.find(u']');
					if (close == String::npos)
					{
						return fail(u"unmatched '['");
					}
					// close - 1 is the length between the brackets: in "[ab]" close is 3, so two
					// characters are taken. Text after the bracket is ignored.
					String name = Trim(StringView(line).substr(1, close - 1));
					if (!sections.insert(name).second)
					{
						return fail(u"duplicate section name");
					}
					section = std::move(name);
					inSection = true;
					// Keys need to be unique only within their section.
					keysInSection.clear();
					continue;
				}
				// The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
				const size_t equals = line.find(u'=');
				if (equals == String::npos)
				{
					return fail(u"'=' character not found in line");
				}
				if (equals == 0)
				{
					return fail(u"key expected");
				}
				String key = Trim(StringView(line).substr(0, equals));
				String value = Trim(StringView(line).substr(equals + 1));
				if (!keysInSection.insert(key).second)
				{
					return fail(u"duplicate key name");
				}
				out.emplace_back(inSection ? section + u"." + key : std::move(key), std::move(value));
			}
			// Equal names keep file order: "b.c" under [a] and "c" under [a.b] both become
			// "a.b.c", which neither duplicate check catches.
			std::stable_sort(out.begin(), out.end(), NameLess);
			return true;
		}
	};

	INIReader::INIReader()
		: m_detail(std::make_shared<CINIReader>())
	{
	}

	INIReader::INIReader(const StringView path)
		: INIReader()
	{
		load(path);
	}

	bool INIReader::load(const StringView path)
	{
		CINIReader& d = *m_detail;
		d.clear();
		TextReader reader(path);
		if (!reader.isOpened())
		{
			return false;
		}
		d.lastWriteTime = LastWriteTime(reader.path());
		std::vector<Entry> entries;
		if (!CINIReader::Parse(reader, entries))
		{
			Log::Write(LogLevel::Fail, u"INIReader \"" + String(path) + u"\" のロードに失敗しました。");
			d.lastWriteTime = {};
			return false;
		}
		d.entries = std::move(entries);
		d.path = reader.path();
		d.loaded = true;
		return true;
	}

	bool INIReader::isLoaded() const { return m_detail->loaded; }

	const String& INIReader::path() const { return m_detail->path; }

	std::chrono::system_clock::time_point INIReader::lastWriteTime() const { return m_detail->lastWriteTime; }

	std::optional<String> INIReader::get(const StringView name) const
	{
		const auto& entries = m_detail->entries;
		// The comparison must order names as NameLess does. The search stops at the first entry
		// not less than name, hence the equality test after it.
		const auto it = std::lower_bound(entries.begin(), entries.end(), name,
			[](const Entry& entry, const StringView key) { return StringView(entry.first) < key; });
		if (it == entries.end() || it->first != name)
		{
			return std::nullopt;
		}
		return it->second;
	}

	String INIReader::getOr(const StringView name, const StringView defaultValue) const
	{
		std::optional<String> value = get(name);
		return value ? std::move(*value) : String(defaultValue);
	}

	const std::vector<INIReader::Entry>& INIReader::entries() const { return m_detail->entries; }
}
