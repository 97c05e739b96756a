// The headless desktop's script: lines "<frame> <action> <arguments...>" ('#' starts a comment). Frame 0 lines run
// when the script is loaded (before start-up); frame N lines run at the end of the N-th frame, and the frame after
// sees their effect. The actions, their arguments and what they do are one table in HeadlessScript.cpp, which both
// parses scripts and prints the syntax (Syntax(); printed to standard error after a bad line).
// Thread: load on any thread; runFrame on the application thread (the desktop's onFrameEnd). One mutex guards the
// lines kept for later frames.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kvo::plat
{
	class HeadlessControl;

	class HeadlessScript
	{
	public:
		// Frame 0 lines run at once against the control, later ones are kept. Every bad line (no frame number, an
		// unknown action, a wrong number of arguments, arguments an action refuses) is reported on standard error
		// and skipped; false when there was one.
		bool load(const std::string& text, HeadlessControl& control);
		// Runs the lines of that frame in their order; false when none was due.
		bool runFrame(uint32_t frame, HeadlessControl& control);
		// One line per action: name, arguments, meaning.
		static std::string Syntax();

	private:
		struct Line
		{
			uint32_t frame;
			std::vector<std::string> words;   // the action and its arguments
		};

		std::mutex m_mutex;
		std::vector<Line> m_lines;
	};
}
