// File-system helpers on POSIX.
#include "FileSystem.hpp"
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kvo::FileSystem
{
	std::string Native(const StringView path)
	{
		return ToUTF8(path);
	}

	String FullPath(const StringView path)
	{
		if (path.empty())
		{
			return String();
		}
		String p(path);
		for (auto& c : p)
		{
			// Done before the test for a leading slash, so that a path starting with a backslash
			// counts as absolute.
			if (c == u'\\') c = u'/';
		}
		if (p.front() != u'/')
		{
			std::vector<char> buffer(4096);
			if (::getcwd(buffer.data(), buffer.size()) == nullptr)
			{
				// Without a current directory the path goes back relative and unnormalised, with
				// its slashes converted.
				return p;
			}
			p = FromUTF8(buffer.data()) + u"/" + p;
		}
		// Lexical normalisation: drop empty and "." segments, let ".." remove the previous one.
		std::vector<String> segments;
		size_t start = 0;
		// The bound includes p.size() so that the last segment is handled as well; start then
		// becomes size + 1 and ends the loop. "/a/./b/../c" leaves the segments a and c, giving
		// "/a/c".
		while (start <= p.size())
		{
			size_t end = p.find(u'/', start);
			if (end == String::npos) end = p.size();
			String segment = p.substr(start, end - start);
			if (segment == u"..")
			{
				// At the root there is nothing to remove, so "/../x" becomes "/x".
				if (!segments.empty()) segments.pop_back();
			}
			else if (!segment.empty() && segment != u".")
			{
				segments.push_back(std::move(segment));
			}
			start = end + 1;
		}
		String result;
		for (const auto& s : segments)
		{
			result += u'/';
			result += s;
		}
		return result.empty() ? String(u"/") : result;
	}

	String ParentPath(const StringView path)
	{
		// Accepts both separators. A trailing one is taken as the split: "a/b/" gives "a/b".
		const size_t slash = path.find_last_of(u"/\\");
		if (slash == StringView::npos)
		{
			return String();
		}
		if (slash == 0)
		{
			return String(u"/");
		}
		return String(path.substr(0, slash));
	}

	bool IsDirectory(const StringView path)
	{
		struct stat st{};
		return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
	}

	bool IsFile(const StringView path)
	{
		struct stat st{};
		return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
	}

	bool CreateDirectories(const StringView path)
	{
		if (path.empty())
		{
			return false;
		}
		if (IsDirectory(path))
		{
			return true;
		}
		const String parent = ParentPath(path);
		// The parent of "/" is "/" itself; the comparison with path keeps that case from recursing
		// endlessly.
		if (!parent.empty() && parent != path && !IsDirectory(parent))
		{
			CreateDirectories(parent);
		}
		::mkdir(Native(path).c_str(), 0777);
		// Judged by the outcome, not by mkdir's result, so a folder that another process created
		// in the meantime counts as success.
		return IsDirectory(path);
	}

	namespace
	{
		// Adds up regular files recursively. Folders that cannot be opened and entries that cannot
		// be examined count as 0.
		int64_t TreeSize(const std::string& folder)
		{
			int64_t total = 0;
			DIR* dir = ::opendir(folder.c_str());
			if (dir == nullptr)
			{
				return 0;
			}
			while (const dirent* entry = ::readdir(dir))
			{
				const std::string name = entry->d_name;
				// Following these two entries would make the recursion endless.
				if (name == "." || name == "..")
				{
					continue;
				}
				const std::string child = folder + "/" + name;
				struct stat st{};
				// lstat does not follow symbolic links, so a link is neither counted nor entered,
				// and a link to a folder above cannot cause a loop.
				if (::lstat(child.c_str(), &st) != 0)
				{
					continue;
				}
				if (S_ISDIR(st.st_mode))
				{
					total += TreeSize(child);
				}
				else if (S_ISREG(st.st_mode))
				{
					total += st.st_size;
				}
			}
			::closedir(dir);
			return total;
		}
	}

	int64_t FileSize(const StringView path)
	{
		if (path.empty())
		{
			return 0;
		}
		struct stat st{};
		const std::string native = Native(path);
		// Unlike the walk below a folder, stat follows a symbolic link given as the path itself.
		if (::stat(native.c_str(), &st) != 0)
		{
			return 0;
		}
		if (S_ISDIR(st.st_mode))
		{
			return TreeSize(native);
		}
		return S_ISREG(st.st_mode) ? st.st_size : 0;
	}

	bool Remove(const StringView path)
	{
		const std::string native = Native(path);
		// A file that was already missing counts as removed; errno is read right after unlink
		// fails, before another call can change it.
		return ::unlink(native.c_str()) == 0 || errno == ENOENT;
	}

	bool Rename(const StringView from, const StringView to)
	{
		// Replaces an existing target in one step; rename fails when the two paths lie on
		// different file systems.
		return std::rename(Native(from).c_str(), Native(to).c_str()) == 0;
	}
}
