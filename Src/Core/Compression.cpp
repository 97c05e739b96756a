// Compression service over the archiver library's five entry points.
#include "Compression.hpp"
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	namespace
	{
		// Adds the quotes without escaping anything inside, so compress and extract check each
		// text with IsValidPassword or IsQuotable before it gets here.
		String Quoted(const StringView text)
		{
			String out = u"\"";
			out += text;
			out += u"\"";
			return out;
		}

		// Looks only at what follows the last dot, with ASCII letters lowered: "a.ZIP" passes,
		// "a.zip.7z" and a name without a dot do not.
		bool EndsWithZip(const StringView path)
		{
			const size_t dot = path.find_last_of(u'.');
			if (dot == StringView::npos) return false;
			String extension(path.substr(dot + 1));
			for (auto& c : extension)
			{
				if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
			}
			return extension == u"zip";
		}
	}

	bool CCompression::init()
	{
		if (!m_library.open(kLibraryPath))
		{
			Log::Write(LogLevel::Error, u"7-zip32.dll のロードに失敗しました。PC を再起動すると解決する場合があります。");
			return false;
		}
		m_sevenZip = m_library.symbolAs<SevenZipFn>("SevenZip");
		m_open = m_library.symbolAs<SevenZipOpenArchiveFn>("SevenZipOpenArchive");
		m_findFirst = m_library.symbolAs<SevenZipFindFirstFn>("SevenZipFindFirst");
		m_findNext = m_library.symbolAs<SevenZipFindNextFn>("SevenZipFindNext");
		m_close = m_library.symbolAs<SevenZipCloseArchiveFn>("SevenZipCloseArchive");
		// The service starts only with all five entry points resolved, because listing needs four
		// of them together and the commands need the fifth.
		if (!m_sevenZip || !m_open || !m_findFirst || !m_findNext || !m_close)
		{
			Log::Write(LogLevel::Error, u"SevenZip のロードに失敗しました。");
			return false;
		}
		return true;
	}

	bool CCompression::IsValidPassword(const StringView password)
	{
		if (password.empty()) return false;
		for (const char16_t c : password)
		{
			// A quote would end the token early. The range keeps to printable ASCII, so each
			// accepted character is a single byte in UTF-8.
			if (c < 32 || c > 126 || c == u'"') return false;
		}
		return true;
	}

	// Accepts characters beyond ASCII, unlike the password check, and also empty text, which
	// extract relies on when no pattern is given.
	bool CCompression::IsQuotable(const StringView text)
	{
		for (const char16_t c : text)
		{
			if (c < 32 || c == u'"') return false;
		}
		return true;
	}

	bool CCompression::run(const String& command)
	{
		if (!m_sevenZip) return false;
		char output[1] = {};
		// Zero from the library counts as success, any other result as failure. The temporary
		// UTF-8 text lives until the whole expression ends, so its pointer stays valid during the
		// call.
		return m_sevenZip(nullptr, ToUTF8(command).c_str(), output, 0) == 0;
	}

	bool CCompression::compress(const String& source, const String& archive, const std::optional<String>& password)
	{
		// No password and an empty password differ: the first packs without one, the second is
		// refused here.
		if (password && !IsValidPassword(*password))
		{
			Log::Write(LogLevel::Fail, u"パスワードに使用できない文字があります。");
			return false;
		}
		// A name holding a double quote could not be one token of the command.
		if (!IsQuotable(source) || !IsQuotable(archive)) return false;
		String command = EndsWithZip(archive) ? u"a -tzip" : u"a -t7z";
		if (password) command += u" " + Quoted(u"-p" + *password);
		// Archive first, then source. Packing "data" into "a.zip" with password "k1" gives: a
		// -tzip "-pk1" "a.zip" "data".
		command += u" " + Quoted(archive) + u" " + Quoted(source);
		return run(command);
	}

	bool CCompression::extract(const String& archive, const String& folder, const String& pattern, const std::optional<String>& password)
	{
		if (password && !IsValidPassword(*password))
		{
			Log::Write(LogLevel::Fail, u"パスワードに使用できない文字があります。");
			return false;
		}
		// Taking the full path first gives a bare name such as "a.7z" a parent folder. The quoting
		// check follows because it must cover this derived folder too.
		const String output = folder.empty() ? FileSystem::ParentPath(FileSystem::FullPath(archive)) : folder;
		if (!IsQuotable(archive) || !IsQuotable(output) || !IsQuotable(pattern)) return false;
		String command = u"x -y";
		if (password) command += u" " + Quoted(u"-p" + *password);
		command += u" " + Quoted(u"-o" + output) + u" " + Quoted(archive);
		// With an empty pattern the token is left out altogether, rather than passed as a pair of
		// quotes.
		if (!pattern.empty()) command += u" " + Quoted(pattern);
		return run(command);
	}

	bool CCompression::execute(const String& command)
	{
		return run(command);
	}

	std::vector<String> CCompression::listFiles(const String& archive)
	{
		std::vector<String> names;
		// An unresolved entry point and an archive that does not open end alike: a fail line and
		// an empty list.
		HARC handle = m_open ? m_open(nullptr, ToUTF8(archive).c_str(), 512) : nullptr;
		if (!handle)
		{
			Log::Write(LogLevel::Fail, u"アーカイブファイルのオープンに失敗しました。");
			return names;
		}
		SevenZipEntryInfo info{};
		// Any nonzero result ends the loop, and the names gathered so far are returned. Each name
		// is converted before the next find refills info.
		for (int r = m_findFirst(handle, "*", &info); r == 0; r = m_findNext(handle, &info))
		{
			names.push_back(FromUTF8(info.fileName));
		}
		m_close(handle);
		return names;
	}

	ServicePtr<IKelvoCompression> KelvoEngine::CreateCompression()
	{
		return MakeService<CCompression>{};
	}
}
