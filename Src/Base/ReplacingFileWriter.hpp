// A file written under a temporary name beside its target and put in the target's place only when complete, so
// a failed or abandoned write never damages an existing file and never leaves a partial one, and a crash at any
// moment leaves either the old file or the new one.
// - The temporary file is in the target's folder, so the final rename stays within one file system and is atomic.
//   Where the file system offers it, the file has no name until commit (O_TMPFILE), so a killed process leaves
//   nothing behind; elsewhere it is created exclusively (O_EXCL, never through a link) under a hidden name that fits
//   the file system's name limit.
// - A target that is a symbolic link is followed: the file it names is replaced and the link stays. A link to
//   nothing is refused. A target with several hard links is replaced like any other: the other names keep the old
//   data. The replaced file keeps its permission bits, and its owner and group where the process may set them.
// - Commit flushes the data (fsync) before the rename and the folder after it, and checks close, so a commit that
//   returns true has put the new file on the disk.
// - Failures are logged once, naming the path as the caller gave it and the system's reason.
// One writer belongs to one thread; different writers may run on different threads at once.
#pragma once

#include <string>
#include "Base/IReader.hpp"
#include "Base/String.hpp"

namespace kvo
{
	class ReplacingFileWriter : public IWriter
	{
	public:
		// Creates the temporary file (and missing folders); isOpened tells whether that worked (the failure is
		// logged and error() says why).
		explicit ReplacingFileWriter(StringView target);
		// Removes the temporary file unless commit succeeded.
		~ReplacingFileWriter() override;
		ReplacingFileWriter(const ReplacingFileWriter&) = delete;
		ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

		bool isOpened() const override { return m_fd >= 0; }
		int64_t size() const override;
		int64_t getPos() const override;
		bool setPos(int64_t pos) override;
		// Writes through; a write that falls short marks the whole file as failed and later writes do nothing.
		int64_t write(const void* src, int64_t count) override;

		// True while every write has been taken whole.
		bool complete() const { return m_complete; }

		// Flushes and closes the file and renames it over the target. False, with the target untouched, when the
		// file did not open, a write fell short, or the flush, close or rename failed. One case differs: the rename
		// done, the folder could not be flushed; the new file is then in place, and false says it may not survive
		// a power cut. error() says why.
		bool commit();

		// The reason for the last failure, without the path; empty when there was none.
		const String& error() const { return m_error; }

		// Whether commit flushes to the disk (on unless turned off). Only for measuring what the flushes cost.
		static void SetFlushToDisk(bool flush);

	private:
		void fail(const String& reason);
		void discard();

		String m_given;				// the target as the caller named it, for messages
		std::string m_target;		// the file to replace, links followed
		std::string m_folder;
		std::string m_temporary;	// the temporary file's name once it has one
		int m_fd = -1;
		bool m_unnamed = false;		// O_TMPFILE: no name until commit
		bool m_existing = false;	// the target exists: keep its mode and owner
		uint32_t m_mode = 0;
		uint32_t m_owner = 0;
		uint32_t m_group = 0;
		int m_writeError = 0;
		bool m_complete = true;
		bool m_committed = false;
		String m_error;
	};
}
