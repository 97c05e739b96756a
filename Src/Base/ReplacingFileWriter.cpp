// Temporary-file writer that replaces its target on commit.
#include "ReplacingFileWriter.hpp"
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include "Base/FileSystem.hpp"

namespace kvo
{
	namespace
	{
		// A name beside the target that no other writer of this process uses at the same time.
		String TemporaryPath(const String& target)
		{
			static std::atomic<uint32_t> s_counter{ 0 };
			return target + u"." + ToString(static_cast<int64_t>(::getpid())) + u"-" +
				ToString(static_cast<int64_t>(s_counter.fetch_add(1))) + u".tmp";
		}
	}

	ReplacingFileWriter::ReplacingFileWriter(const StringView target)
		: m_target(FileSystem::FullPath(target))
	{
		if (!m_target.empty())
		{
			m_temporary = TemporaryPath(m_target);
			m_file.open(m_temporary, BinaryWriter::kCreate);
		}
	}

	ReplacingFileWriter::~ReplacingFileWriter()
	{
		if (!m_committed && !m_temporary.empty())
		{
			m_file.close();
			FileSystem::Remove(m_temporary);
		}
	}

	int64_t ReplacingFileWriter::write(const void* src, const int64_t count)
	{
		const int64_t written = m_file.write(src, count);
		if (count > 0 && written != count)
		{
			m_complete = false;
		}
		return written;
	}

	bool ReplacingFileWriter::commit()
	{
		m_error.clear();
		if (m_committed)
		{
			return true;
		}
		if (!m_file.isOpened())
		{
			m_error = u"the file could not be created";
			return false;
		}
		m_file.close();
		if (!m_complete)
		{
			m_error = u"the disk did not take all the data";
			return false;
		}
		if (!FileSystem::Rename(m_temporary, m_target))
		{
			m_error = FromUTF8(std::strerror(errno));
			return false;
		}
		m_committed = true;
		return true;
	}
}
