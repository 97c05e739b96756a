// An exclusively opened file descriptor shared by the file reader and writer.
// Files are opened without sharing: a second open of a file that is open in this process (or locked by
// another) fails, as the engine's readers and writers promise. Transfers loop until done, so counts above
// 4 GiB are served whole.
#pragma once

#include <cstdint>
#include <string>

namespace kvo::detail
{
	class FileHandle
	{
	public:
		enum class Mode { Read, CreateOrTruncate, Append };

		FileHandle() = default;
		~FileHandle() { close(); }
		FileHandle(const FileHandle&) = delete;
		FileHandle& operator=(const FileHandle&) = delete;

		// Opens with an exclusive lock; false (and closed) on failure.
		bool open(const std::string& nativePath, Mode mode);
		void close();
		bool isOpen() const { return m_fd >= 0; }

		int64_t read(void* dst, int64_t count);
		int64_t write(const void* src, int64_t count);
		// Absolute seek; returns the resulting position, or -1.
		int64_t seek(int64_t pos);
		int64_t seekEnd();
		int64_t tell() const;
		int64_t sizeOnDisk() const;

	private:
		int m_fd = -1;
	};
}
