/*
 * Makes itself the log's target for as long as it lives and stores each line with its level. A
 * mutex guards the list, so threads may log while a test reads, and lines() returns a copy.
 */
#include "Common/LogCapture.hpp"

namespace kvo::test
{
	LogCapture::LogCapture() { Log::SetTarget(this); }
	LogCapture::~LogCapture() { Log::SetTarget(nullptr); }

	void LogCapture::write(const int32_t level, const String& text)
	{
		std::lock_guard lock(m_mutex);
		m_lines.push_back({ level, text });
	}

	// Raw text has no level, so -1 keeps it apart.
	void LogCapture::writeRaw(const String& text) { write(-1, text); }

	// Drops the identifier, so repeated calls are all stored.
	void LogCapture::writeOnce(const int32_t level, const String& text, uint32_t) { write(level, text); }

	std::vector<LoggedLine> LogCapture::lines() const
	{
		std::lock_guard lock(m_mutex);
		return m_lines;
	}

	bool LogCapture::contains(const int32_t level, const StringView text) const
	{
		std::lock_guard lock(m_mutex);
		for (const auto& line : m_lines)
		{
			if (line.level == level && line.text == text) return true;
		}
		return false;
	}

	size_t LogCapture::count() const
	{
		std::lock_guard lock(m_mutex);
		return m_lines.size();
	}

	void LogCapture::clear()
	{
		std::lock_guard lock(m_mutex);
		m_lines.clear();
	}
}
