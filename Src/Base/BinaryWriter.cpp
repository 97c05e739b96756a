// File writer on the shared exclusive file handle.
#include "BinaryWriter.hpp"
#include "Base/FileHandle.hpp"
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"

namespace kvo
{
	class BinaryWriter::CBinaryWriter
	{
	public:
		detail::FileHandle file;
		String path;
		bool opened = false;
	};

	BinaryWriter::BinaryWriter()
		: m_detail(std::make_shared<CBinaryWriter>())
	{
	}

	BinaryWriter::BinaryWriter(const StringView path, const int mode)
		: BinaryWriter()
	{
		open(path, mode);
	}

	bool BinaryWriter::open(const StringView path, const int mode)
	{
		// Clears path and flag first, so that a failed open leaves the writer closed.
		close();
		const String fullPath = FileSystem::FullPath(path);
		// An unknown mode fails here, before a folder or file is created.
		bool ok = !fullPath.empty() && (mode == kCreate || mode == kAppend);
		if (ok)
		{
			const String parent = FileSystem::ParentPath(fullPath);
			if (!parent.empty() && !FileSystem::IsDirectory(parent))
			{
				// The result is not needed: if the folder could not be made, opening the file
				// below fails and is logged.
				FileSystem::CreateDirectories(parent);
			}
			// Append sets the position to the end once, at opening. A later setPos moves it, and
			// writes then overwrite from there.
			const auto fileMode = (mode == kAppend) ? detail::FileHandle::Mode::Append : detail::FileHandle::Mode::CreateOrTruncate;
			ok = m_detail->file.open(FileSystem::Native(fullPath), fileMode);
		}
		if (!ok)
		{
			Log::Write(LogLevel::Fail, u"BinaryWriter \"" + String(path) + u"\" のオープンに失敗しました。");
			return false;
		}
		m_detail->path = fullPath;
		m_detail->opened = true;
		return true;
	}

	void BinaryWriter::close()
	{
		if (!m_detail->opened)
		{
			return;
		}
		m_detail->file.close();
		m_detail->path.clear();
		m_detail->opened = false;
	}

	const String& BinaryWriter::path() const { return m_detail->path; }

	bool BinaryWriter::isOpened() const { return m_detail->opened; }

	int64_t BinaryWriter::size() const
	{
		// Asked from the disk at each call, since writes change it; they are unbuffered, so the
		// answer includes them.
		return m_detail->opened ? FileSystem::FileSize(m_detail->path) : 0;
	}

	int64_t BinaryWriter::getPos() const { return m_detail->file.tell(); }

	bool BinaryWriter::setPos(const int64_t pos)
	{
		// Positions past the end are refused, so a later write cannot leave a gap of zeros in the
		// file.
		if (pos < 0 || pos > size())
		{
			return false;
		}
		return m_detail->file.seek(pos) == pos;
	}

	int64_t BinaryWriter::write(const void* src, const int64_t count)
	{
		// Returns the bytes written, which are fewer than count when the disk fills up or an error
		// stops the transfer.
		return m_detail->file.write(src, count);
	}
}
