// Whole-program runs: a temporary run folder whose engine folder mirrors the build's (links to its files, so a
// test may delete or replace any of them), the program started there with a chosen environment, and what it left:
// exit status, the HTML log as (level, text) lines, and the headless desktop's record.
#pragma once

#include <map>
#include <string>
#include <vector>
#include "Common/TempDir.hpp"

namespace kvo::test
{
	struct ProgramLine
	{
		int level;          // 0..6; -1 for a raw line such as the divider
		std::string text;   // unescaped UTF-8
	};

	struct ProgramResult
	{
		int status = -1;    // exit status, or -1 when killed after the time limit
		std::vector<ProgramLine> log;
		std::vector<std::string> records;
		double cpuSeconds = 0;   // user + system time of the program
		double wallSeconds = 0;

		// Index of the first log line equal to the text at or after `from`, or -1.
		int find(const std::string& text, size_t from = 0) const;
		bool has(int level, const std::string& text) const;
		// The message boxes shown, as "caption|text".
		std::vector<std::string> messageBoxes() const;
	};

	class RunFolder
	{
	public:
		RunFolder();
		const std::string& path() const { return m_dir.path(); }
		std::string file(const std::string& relative) const { return m_dir.file(relative); }
		void remove(const std::string& relative) const;
		void write(const std::string& relative, const std::string& bytes) const;

		// Starts the program (the tool when none is given) with the given script and extra environment; waits at
		// most timeoutSeconds.
		ProgramResult run(const std::string& script, const std::map<std::string, std::string>& environment = {},
			int timeoutSeconds = 60, const std::string& program = std::string()) const;

	private:
		TempDir m_dir;
	};

	// The build's run folder and program, as configured.
	std::string BuildRunFolder();
	std::string ProgramPath();
	// Parses the log page into lines.
	std::vector<ProgramLine> ParseLog(const std::string& html);
	// Spawns a program in a folder with extra environment; returns the pid (or -1).
	int Spawn(const std::vector<std::string>& argv, const std::string& folder, const std::map<std::string, std::string>& environment);
	// On a machine without a GPU every start shows the software-rendering box ("初期化エラー") before the main
	// window appears: starts xdotool to wait for that box on the display and press Return in it. Returns its pid
	// (-1 without xdotool); wait for it (WaitStatus) once the main window is there.
	int DismissSoftwareRenderingBox(const std::string& display);
	// Waits for a pid; -1 after killing it when the time runs out.
	int WaitStatus(int pid, int timeoutSeconds, double* cpuSeconds = nullptr);
	// Ends a pid with SIGTERM and reaps it; nothing for a pid of 0 or less.
	void Stop(int pid);
}
