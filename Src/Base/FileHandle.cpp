// POSIX implementation of the exclusive file handle.
#include "FileHandle.hpp"
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo::detail
{
	bool FileHandle::open(const std::string& nativePath, const Mode mode)
	{
		close();
		const int flags = (mode == Mode::Read) ? O_RDONLY : (O_WRONLY | O_CREAT);
		// O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold
		// the lock on after close.
		const int fd = ::open(nativePath.c_str(), flags | O_CLOEXEC, 0666);
		if (fd < 0)
		{
			return false;
		}
		struct stat st{};
		// A folder can be opened with O_RDONLY, so it is refused here. The lock belongs to this
		// one opening, hence a second open conflicts even within the process; LOCK_NB makes it
		// fail at once instead of waiting.
		if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
		{
			::close(fd);
			return false;
		}
		// Truncate only once the lock is held, so a refused open never damages the file.
		if (mode == Mode::CreateOrTruncate && ::ftruncate(fd, 0) != 0 && S_ISREG(st.st_mode))
		{
			::close(fd);
			return false;
		}
		// A failed truncation is tolerated for anything but a regular file, so a device such as
		// /dev/null gets here too.
		m_fd = fd;
		if (mode == Mode::Append)
		{
			seekEnd();
		}
		return true;
	}

	void FileHandle::close()
	{
		if (m_fd >= 0)
		{
			::close(m_fd);
			m_fd = -1;
		}
	}

	int64_t FileHandle::read(void* dst, const int64_t count)
	{
		if (m_fd < 0 || count <= 0)
		{
			return 0;
		}
		auto* out = static_cast<char*>(dst);
		int64_t done = 0;
		// One call may deliver less than asked, so it repeats, also after a signal. End of file
		// and errors both end the loop, and the caller sees just a smaller count.
		while (done < count)
		{
			const ssize_t n = ::read(m_fd, out + done, static_cast<size_t>(count - done));
			if (n < 0 && errno == EINTR) continue;
			if (n <= 0) break;
			done += n;
		}
		return done;
	}

	int64_t FileHandle::write(const void* src, const int64_t count)
	{
		if (m_fd < 0 || count <= 0)
		{
			return 0;
		}
		const auto* in = static_cast<const char*>(src);
		int64_t done = 0;
		while (done < count)
		{
			const ssize_t n = ::write(m_fd, in + done, static_cast<size_t>(count - done));
			if (n < 0 && errno == EINTR) continue;
			// What was written before the error stays in the file and is counted in the result.
			if (n <= 0) break;
			done += n;
		}
		return done;
	}

	int64_t FileHandle::seek(const int64_t pos)
	{
		return (m_fd < 0) ? -1 : ::lseek(m_fd, pos, SEEK_SET);
	}

	int64_t FileHandle::seekEnd()
	{
		return (m_fd < 0) ? -1 : ::lseek(m_fd, 0, SEEK_END);
	}

	int64_t FileHandle::tell() const
	{
		// A closed handle reports 0, not the -1 that seek gives.
		return (m_fd < 0) ? 0 : ::lseek(m_fd, 0, SEEK_CUR);
	}

	int64_t FileHandle::sizeOnDisk() const
	{
		struct stat st{};
		return (m_fd >= 0 && ::fstat(m_fd, &st) == 0) ? st.st_size : 0;
	}
}
