// File reader on the shared exclusive file handle.
#include "BinaryReader.hpp"
#include "Base/FileHandle.hpp"
#include "Base/FileSystem.hpp"
#include "Base/Log.hpp"

namespace kvo
{
	// Held through a shared_ptr, so path, size and the open flag are common to the copies too: a
	// close through one copy closes the others.
	class BinaryReader::CBinaryReader
	{
	public:
		detail::FileHandle file;
		int64_t size = 0;
		String path;
		bool opened = false;
	};

	BinaryReader::BinaryReader()
		: m_detail(std::make_shared<CBinaryReader>())
	{
	}

	BinaryReader::BinaryReader(const StringView path)
		: BinaryReader()
	{
		open(path);
	}

	bool BinaryReader::open(const StringView path)
	{
		// Also resets path and size, so a failed open leaves the reader closed rather than on its
		// former file.
		close();
		const String fullPath = FileSystem::FullPath(path);
		if (fullPath.empty() || !m_detail->file.open(FileSystem::Native(fullPath), detail::FileHandle::Mode::Read))
		{
			Log::Write(LogLevel::Fail, u"BinaryReader \"" + String(path) + u"\" のオープンに失敗しました。");
			return false;
		}
		m_detail->path = fullPath;
		// Taken once here; setPos checks against this value, not against the file's present size.
		m_detail->size = m_detail->file.sizeOnDisk();
		m_detail->opened = true;
		return true;
	}

	void BinaryReader::close()
	{
		if (!m_detail->opened)
		{
			return;
		}
		m_detail->file.close();
		m_detail->size = 0;
		m_detail->path.clear();
		m_detail->opened = false;
	}

	const String& BinaryReader::path() const { return m_detail->path; }

	bool BinaryReader::isOpened() const { return m_detail->opened; }

	int64_t BinaryReader::size() const { return m_detail->size; }

	int64_t BinaryReader::getPos() const { return m_detail->file.tell(); }

	bool BinaryReader::setPos(const int64_t pos)
	{
		// A position equal to the size is allowed: it is the end of the file, where read returns
		// 0.
		if (pos < 0 || pos > m_detail->size)
		{
			return false;
		}
		return m_detail->file.seek(pos) == pos;
	}

	int64_t BinaryReader::skip(const int64_t offset)
	{
		const int64_t target = getPos() + offset;
		// Clamped at the start but not at the end: from position 10, skip(-25) lands on 0, while a
		// target past the end is accepted and later reads there return 0.
		const int64_t result = m_detail->file.seek(target < 0 ? 0 : target);
		return result < 0 ? getPos() : result;
	}

	int64_t BinaryReader::read(void* dst, const int64_t count)
	{
		return m_detail->file.read(dst, count);
	}

	int64_t BinaryReader::lookahead(void* dst, const int64_t pos, const int64_t count) const
	{
		if (!m_detail->opened || pos < 0)
		{
			return 0;
		}
		// The method is const, yet it moves the position shared by the copies and puts it back
		// after the read, so no copy may be used from another thread meanwhile.
		detail::FileHandle& file = m_detail->file;
		const int64_t saved = file.tell();
		file.seek(pos);
		const int64_t n = file.read(dst, count);
		file.seek(saved);
		return n;
	}

	int64_t BinaryReader::lookahead(void* dst, const int64_t count) const
	{
		return lookahead(dst, getPos(), count);
	}
}
