// The one entry point through which every part of the engine reports a message.
// Until a log service is attached (the HTML log of a running engine), and in programs that run without the
// engine (command-line tools, tests), lines go to standard error as "[level]text".
#pragma once

#include <cstdint>
#include "Base/String.hpp"

namespace kvo
{
	// Log levels; lower is more severe.
	namespace LogLevel
	{
		inline constexpr int32_t Error = 0;
		inline constexpr int32_t Fail = 1;
		inline constexpr int32_t Warning = 2;
		inline constexpr int32_t Script = 3;
		inline constexpr int32_t App = 4;
		inline constexpr int32_t Info = 5;
		inline constexpr int32_t Debug = 6;
	}

	// Receiver of log messages; the HTML log implements it. Called from any thread.
	class ILogTarget
	{
	public:
		virtual ~ILogTarget() = default;
		// One message at a level; the target filters and escapes.
		virtual void write(int32_t level, const String& text) = 0;
		// Text written unescaped and unfiltered.
		virtual void writeRaw(const String& text) = 0;
		// A message that appears once per identifier per run.
		virtual void writeOnce(int32_t level, const String& text, uint32_t identifier) = 0;
	};

	namespace Log
	{
		// Attaches a target (nullptr returns to standard error). The caller keeps the target alive while attached.
		void SetTarget(ILogTarget* target);

		void Write(int32_t level, const String& text);
		void WriteRaw(const String& text);
		void WriteOnce(int32_t level, const String& text, uint32_t identifier);

		// "[error]", "[fail]", ... as the debugger output prefixes lines; "" outside 0..6.
		const char* LevelPrefix(int32_t level);
	}
}
