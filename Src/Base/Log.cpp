// Dispatch of log messages to the attached target, or to standard error.
#include "Log.hpp"
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

namespace kvo::Log
{
	namespace
	{
		// Sends each message to the attached target or, without one, to standard error. Each write
		// function loads the atomic pointer once, so its null test and its call use the same
		// target even if SetTarget runs in between. s_stderrMutex guards both the stream and the
		// set of identifiers already printed there.
		std::atomic<ILogTarget*> s_target{ nullptr };
		std::mutex s_stderrMutex;
		std::set<uint32_t> s_onceIdentifiers;

		void WriteToStderr(const char* prefix, const String& text)
		{
			const std::string line = std::string(prefix) + ToUTF8(text) + "\n";
			std::lock_guard lock(s_stderrMutex);
			std::fwrite(line.data(), 1, line.size(), stderr);
			std::fflush(stderr);
		}
	}

	const char* LevelPrefix(const int32_t level)
	{
		static const char* const prefixes[] = { "[error]", "[fail]", "[warning]", "[script]", "[app]", "[info]", "[debug]" };
		// The level is the index: 2 gives "[warning]", 7 gives "".
		return (level >= 0 && level <= 6) ? prefixes[level] : "";
	}

	void SetTarget(ILogTarget* target)
	{
		s_target.store(target);
	}

	void Write(const int32_t level, const String& text)
	{
		if (ILogTarget* target = s_target.load())
		{
			target->write(level, text);
			return;
		}
		WriteToStderr(LevelPrefix(level), text);
	}

	void WriteRaw(const String& text)
	{
		if (ILogTarget* target = s_target.load())
		{
			target->writeRaw(text);
			return;
		}
		WriteToStderr("", text);
	}

	void WriteOnce(const int32_t level, const String& text, const uint32_t identifier)
	{
		if (ILogTarget* target = s_target.load())
		{
			target->writeOnce(level, text, identifier);
			return;
		}
		{
			// The lock must end with this block, because WriteToStderr takes the same
			// non-recursive mutex.
			std::lock_guard lock(s_stderrMutex);
			if (!s_onceIdentifiers.insert(identifier).second)
			{
				return;
			}
		}
		WriteToStderr(LevelPrefix(level), text);
	}
}
