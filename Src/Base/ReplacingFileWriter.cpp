// Temporary-file writer that replaces its target on commit, on POSIX calls directly: O_TMPFILE or O_EXCL for the
// temporary file, fchown/fchmod for the kept mode and owner, fsync of the file and of its folder, rename.
#include "ReplacingFileWriter.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"

namespace kvo
{
	namespace
	{
		std::atomic<bool> s_flushToDisk{ true };

		// Symbolic links followed one after the other before giving up, as the kernel's own limit.
		constexpr int kMaxLinks = 40;

		String Reason(const int error)
		{
			char buffer[256];
			return FromUTF8(::strerror_r(error, buffer, sizeof buffer));
		}

		String Reason(const char16_t* what, const int error)
		{
			return String(what) + u": " + Reason(error);
		}

		std::string FolderOf(const std::string& path)
		{
			const size_t slash = path.find_last_of('/');
			return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
		}

		std::string NameOf(const std::string& path)
		{
			const size_t slash = path.find_last_of('/');
			return slash == std::string::npos ? path : path.substr(slash + 1);
		}

		// A hidden name beside the target that no other writer of this process uses at the same time, cut so that it
		// stays within the folder's name limit however long the target's name is.
		std::string TemporaryName(const std::string& folder, const std::string& target)
		{
			static std::atomic<uint32_t> s_counter{ 0 };
			const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
			const size_t maxName = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
			const std::string suffix = "." + std::to_string(::getpid()) + "-" + std::to_string(s_counter.fetch_add(1))
				+ ".tmp";
			std::string name = NameOf(target);
			const size_t room = maxName > suffix.size() + 1 ? maxName - suffix.size() - 1 : 0;
			if (name.size() > room)
			{
				name.resize(room);
			}
			return folder + "/." + name + suffix;
		}

		struct Resolved
		{
			int error = 0;			// lstat's errno other than a missing file
			bool exists = false;
			bool dangling = false;	// a link that names nothing
			struct stat st {};
		};

		// Follows symbolic links at the end of path to the file they name; path becomes that file's path.
		Resolved FollowLinks(std::string& path)
		{
			Resolved r;
			for (int hops = 0; hops <= kMaxLinks; ++hops)
			{
				if (::lstat(path.c_str(), &r.st) != 0)
				{
					if (errno == ENOENT)
					{
						r.dangling = hops > 0;
					}
					else
					{
						r.error = errno;
					}
					return r;
				}
				if (!S_ISLNK(r.st.st_mode))
				{
					r.exists = true;
					return r;
				}
				std::string link(PATH_MAX, '\0');
				const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
				if (length < 0)
				{
					r.error = errno;
					return r;
				}
				link.resize(static_cast<size_t>(length));
				path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
			}
			r.error = ELOOP;
			return r;
		}

		// Gives the unnamed file at fd the name `name`; false with errno set otherwise.
		bool LinkUnnamed(const int fd, const std::string& name)
		{
			const std::string self = "/proc/self/fd/" + std::to_string(fd);
			if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
			{
				return true;
			}
			// Without /proc, AT_EMPTY_PATH does the same for a process allowed to use it.
			return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
		}

		bool CloseChecked(int& fd)
		{
			const int result = ::close(fd);
			fd = -1;
			// After EINTR the descriptor is gone on Linux; the data was flushed before, so it is not an error here.
			return result == 0 || errno == EINTR;
		}
	}

	void ReplacingFileWriter::SetFlushToDisk(const bool flush)
	{
		s_flushToDisk = flush;
	}

	ReplacingFileWriter::ReplacingFileWriter(const StringView target)
		: m_given(target)
	{
		const String full = FileSystem::FullPath(target);
		if (full.empty())
		{
			fail(u"no file name");
			return;
		}
		m_target = FileSystem::Native(full);
		const Resolved resolved = FollowLinks(m_target);
		if (resolved.dangling)
		{
			fail(u"a symbolic link to a missing file (" + FromUTF8(m_target) + u")");
			return;
		}
		if (resolved.error != 0)
		{
			fail(Reason(resolved.error));
			return;
		}
		if (resolved.exists)
		{
			if (S_ISDIR(resolved.st.st_mode))
			{
				fail(Reason(EISDIR));
				return;
			}
			if (!S_ISREG(resolved.st.st_mode))
			{
				fail(u"not a regular file");
				return;
			}
			m_existing = true;
			m_mode = resolved.st.st_mode & 07777;
			m_owner = resolved.st.st_uid;
			m_group = resolved.st.st_gid;
		}

		m_folder = FolderOf(m_target);
		struct stat folder {};
		if (::stat(m_folder.c_str(), &folder) != 0 && errno == ENOENT)
		{
			FileSystem::CreateDirectories(FromUTF8(m_folder));
		}
		m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
		if (m_fd >= 0)
		{
			m_unnamed = true;
			return;
		}
		if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
		{
			fail(Reason(u"cannot create a file in the folder", errno));
			return;
		}
		// No unnamed files here: a fresh name, never an existing file nor a link.
		for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
		{
			m_temporary = TemporaryName(m_folder, m_target);
			m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
			if (m_fd < 0 && errno != EEXIST)
			{
				break;
			}
		}
		if (m_fd < 0)
		{
			m_temporary.clear();
			fail(Reason(u"cannot create a file in the folder", errno));
		}
	}

	ReplacingFileWriter::~ReplacingFileWriter()
	{
		if (!m_committed)
		{
			discard();
		}
		else if (m_fd >= 0)
		{
			::close(m_fd);
		}
	}

	void ReplacingFileWriter::fail(const String& reason)
	{
		m_error = reason;
		Log::Write(LogLevel::Fail, u"ReplacingFileWriter \"" + m_given + u"\": " + reason);
	}

	void ReplacingFileWriter::discard()
	{
		if (m_fd >= 0)
		{
			::close(m_fd);
			m_fd = -1;
		}
		if (!m_temporary.empty())
		{
			::unlink(m_temporary.c_str());
			m_temporary.clear();
		}
	}

	int64_t ReplacingFileWriter::size() const
	{
		struct stat st {};
		return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
	}

	int64_t ReplacingFileWriter::getPos() const
	{
		return m_fd >= 0 ? static_cast<int64_t>(::lseek(m_fd, 0, SEEK_CUR)) : 0;
	}

	bool ReplacingFileWriter::setPos(const int64_t pos)
	{
		return m_fd >= 0 && pos >= 0 && pos <= size() && ::lseek(m_fd, pos, SEEK_SET) == pos;
	}

	int64_t ReplacingFileWriter::write(const void* src, const int64_t count)
	{
		if (m_fd < 0 || count <= 0 || !m_complete)
		{
			if (count > 0)
			{
				m_complete = false;
			}
			return 0;
		}
		const uint8_t* p = static_cast<const uint8_t*>(src);
		int64_t done = 0;
		while (done < count)
		{
			const ssize_t n = ::write(m_fd, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
			if (n < 0 && errno == EINTR)
			{
				continue;
			}
			if (n <= 0)
			{
				m_writeError = n < 0 ? errno : ENOSPC;
				m_complete = false;
				break;
			}
			done += n;
		}
		return done;
	}

	bool ReplacingFileWriter::commit()
	{
		if (m_committed)
		{
			return true;
		}
		if (m_fd < 0)
		{
			if (m_error.empty())
			{
				m_error = u"the file could not be created";
			}
			return false;
		}
		m_error.clear();
		if (!m_complete)
		{
			fail(m_writeError != 0 ? Reason(m_writeError) : String(u"the disk did not take all the data"));
			discard();
			return false;
		}
		if (m_existing)
		{
			// Owner first: changing it may clear the set-user-ID bits that the mode then puts back. Only the owner
			// or a privileged process may give the file away; without that right the writer's own owner stays.
			struct stat st {};
			if (::fstat(m_fd, &st) == 0 && (st.st_uid != m_owner || st.st_gid != m_group))
			{
				if (::fchown(m_fd, m_owner, m_group) != 0)
				{
					[[maybe_unused]] const int ignored = ::fchown(m_fd, static_cast<uid_t>(-1), m_group);
				}
			}
			if (::fchmod(m_fd, m_mode) != 0)
			{
				fail(Reason(u"cannot keep the file's permissions", errno));
				discard();
				return false;
			}
		}
		const bool flush = s_flushToDisk;
		if (flush && ::fsync(m_fd) != 0)
		{
			fail(Reason(u"cannot flush the data to the disk", errno));
			discard();
			return false;
		}
		if (m_unnamed)
		{
			for (int attempt = 0; attempt < 100; ++attempt)
			{
				m_temporary = TemporaryName(m_folder, m_target);
				if (LinkUnnamed(m_fd, m_temporary))
				{
					break;
				}
				const int error = errno;
				m_temporary.clear();
				if (error != EEXIST)
				{
					fail(Reason(u"cannot name the new file", error));
					discard();
					return false;
				}
			}
		}
		if (!CloseChecked(m_fd))
		{
			fail(Reason(u"cannot close the file", errno));
			discard();
			return false;
		}
		if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
		{
			fail(Reason(u"cannot replace the file", errno));
			discard();
			return false;
		}
		m_temporary.clear();
		m_committed = true;
		if (flush)
		{
			// The rename lives in the folder: flushed too, the new name survives a power cut.
			const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			const bool synced = folder >= 0 && (::fsync(folder) == 0 || errno == EINVAL);
			const int error = errno;
			if (folder >= 0)
			{
				::close(folder);
			}
			if (!synced)
			{
				fail(Reason(u"the new file is in place, but its folder could not be flushed", error));
				return false;
			}
		}
		return true;
	}
}
