// Captures what the engine logs while alive, so tests compare messages word for word.
#pragma once

#include <mutex>
#include <vector>
#include "Base/Log.hpp"

namespace kvo::test
{
	struct LoggedLine
	{
		int32_t level;
		String text;
	};

	class LogCapture : public ILogTarget
	{
	public:
		LogCapture();
		~LogCapture() override;

		void write(int32_t level, const String& text) override;
		void writeRaw(const String& text) override;
		void writeOnce(int32_t level, const String& text, uint32_t identifier) override;

		std::vector<LoggedLine> lines() const;
		// True when some line at the level equals the text.
		bool contains(int32_t level, StringView text) const;
		size_t count() const;
		void clear();

	private:
		mutable std::mutex m_mutex;
		std::vector<LoggedLine> m_lines;
		ILogTarget* m_previous = nullptr;
	};
}
