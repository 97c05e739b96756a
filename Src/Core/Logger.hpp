// The HTML log: one page per run named after the program ("<stem>_log.html" in the current directory), a fixed
// head with a dark style sheet, one coloured paragraph per message, optional embedded pictures, and a credits
// block at the end. Every accepted message also goes to the debugger output: standard error when it is a
// terminal or when KELVO_DEBUG_OUTPUT=1, nothing otherwise. No buffering of its own: the page is complete up to
// the last message if the process dies.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include "Base/Log.hpp"
#include "Base/TextWriter.hpp"
#include "Core/EngineConfig.hpp"
#include "Core/Interfaces/IKelvoLogger.hpp"
#include "Image/Image.hpp"

namespace kvo
{
	class CLogger : public IKelvoLogger
	{
	public:
		// The settings are registered at init with the engine's settings registry, or with the one given here,
		// which must outlive the logger.
		CLogger();
		explicit CLogger(IKelvoEngineConfig& settings);
		// Writes the credits and closes the page.
		~CLogger() override;

		bool init() override;
		void write(int32_t level, const String& text) override;
		void writeImage(int32_t level, const String& text, const Image& image) override;
		void writeRaw(const String& text) override;
		void writeOnce(int32_t level, const String& text, uint32_t identifier) override;

		// The five XML characters escaped.
		static String Escape(StringView text);
		// The page head for a program stem, as written at init.
		static String PageHead(StringView stem);
		// The running program's file name without extension, from the executable itself.
		static String ProgramStem();
		// The credits block written at the end of the page.
		static String Credits();

		// Where the debugger lines go; by default standard error when it is a terminal or KELVO_DEBUG_OUTPUT=1.
		void setDebugOutput(bool enabled) { m_debugOutput = enabled; }
		const String& path() const { return m_path; }

	private:
		bool accepts(int32_t level) const;
		void debugLine(int32_t level, const String& text) const;
		void writeParagraph(int32_t level, const String& body);

		IKelvoEngineConfig* m_settings = nullptr;
		TextWriter m_writer;
		String m_path;
		std::mutex m_mutex;
		std::atomic<bool> m_initialised{ false };
		std::atomic<int32_t> m_outputLevel{ 1 };
		std::atomic<int32_t> m_maxImageSize{ 256 };
		std::atomic<int32_t> m_imageQuality{ 75 };
		std::set<uint32_t> m_onceIdentifiers;
		bool m_debugOutput = false;
	};
}
