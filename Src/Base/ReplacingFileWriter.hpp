// A file written under a temporary name beside its target and put in the target's place only when complete, so
// a failed or abandoned write never damages an existing file and never leaves a partial one.
// The temporary file is in the target's folder, so the final rename stays within one file system and is atomic.
#pragma once

#include "Base/BinaryWriter.hpp"
#include "Base/IReader.hpp"
#include "Base/String.hpp"

namespace kvo
{
	class ReplacingFileWriter : public IWriter
	{
	public:
		// Creates the temporary file (and missing folders); isOpened tells whether that worked (the failure is
		// logged by the file writer).
		explicit ReplacingFileWriter(StringView target);
		// Removes the temporary file unless commit succeeded.
		~ReplacingFileWriter() override;
		ReplacingFileWriter(const ReplacingFileWriter&) = delete;
		ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

		bool isOpened() const override { return m_file.isOpened(); }
		int64_t size() const override { return m_file.size(); }
		int64_t getPos() const override { return m_file.getPos(); }
		bool setPos(int64_t pos) override { return m_file.setPos(pos); }
		// Writes through; a write that falls short marks the whole file as failed.
		int64_t write(const void* src, int64_t count) override;

		// True while every write has been taken whole.
		bool complete() const { return m_complete; }

		// Closes the file and renames it over the target. False, with the target untouched, when the file did not
		// open, a write fell short, or the rename failed (error() then says why).
		bool commit();

		// The operating system's reason for the last failure of commit; empty when there was none.
		const String& error() const { return m_error; }

	private:
		String m_target;
		String m_temporary;
		BinaryWriter m_file;
		bool m_complete = true;
		bool m_committed = false;
		String m_error;
	};
}
