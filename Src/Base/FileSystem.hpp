// File-system helpers: absolute paths with forward slashes, folders, sizes.
// Paths are engine Strings (UTF-16); they reach the operating system as UTF-8.
#pragma once

#include <cstdint>
#include "Base/String.hpp"

namespace kvo::FileSystem
{
	// Absolute path of a path relative to the current directory, with "." and ".." resolved lexically and every
	// backslash turned into a forward slash. An empty input gives an empty result.
	String FullPath(StringView path);

	// Parent folder of a path ("a/b/c.txt" -> "a/b"; "/x" -> "/"); empty when there is none.
	String ParentPath(StringView path);

	// True when the path names an existing folder.
	bool IsDirectory(StringView path);

	// True when the path names an existing regular file.
	bool IsFile(StringView path);

	// Creates the folder with every missing folder above it, outer first. Empty path: false.
	// True when the folder exists afterwards.
	bool CreateDirectories(StringView path);

	// Size of a regular file, or for a folder the sum of all files below it; 0 when empty or missing.
	int64_t FileSize(StringView path);

	// Removes a file; true when it is gone afterwards.
	bool Remove(StringView path);

	// Renames a file over another in the same file system, atomically; false on failure.
	bool Rename(StringView from, StringView to);

	// The path as the operating system takes it.
	std::string Native(StringView path);
}
