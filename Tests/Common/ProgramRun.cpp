/*
 * Runs the built program as a child process in a private folder and turns what it leaves behind
 * into data a test can query. A RunFolder copies the engine files once; each run then writes the
 * script, starts the program with a composed environment, waits for it up to a time limit, and
 * parses the HTML log and the record file into a ProgramResult. Callers can also start a process
 * themselves, and then have to pass its pid to WaitStatus or Stop, or it remains as a zombie.
 */
#include "ProgramRun.hpp"
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace kvo::test
{
	namespace
	{
		void Mirror(const fs::path& from, const fs::path& to)
		{
			// Files are opened with an exclusive lock, so runs in parallel must not share any file: each run
			// folder holds its own copies (about 1.5 MB). The build's configuration is left out.
			fs::create_directories(to);
			for (const auto& entry : fs::directory_iterator(from))
			{
				// Applies to the top level only; subfolders are copied whole by the recursive copy
				// below.
				if (entry.path().filename() == "config.ini") continue;
				fs::copy(entry.path(), to / entry.path().filename(),
					fs::copy_options::recursive | fs::copy_options::copy_symlinks);
			}
		}

		std::string Unescape(std::string text)
		{
			// The ampersand comes last, so that an escaped entity is undone once: "&amp;lt;"
			// becomes "&lt;" and not "<".
			static const std::pair<const char*, const char*> kEntities[] = {
				{ "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&apos;", "'" }, { "&amp;", "&" } };
			for (const auto& [entity, plain] : kEntities)
			{
				// Searching on from at + 1 leaves the character just put in alone, so "&amp;amp;"
				// ends as "&amp;".
				for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
				{
					text.replace(at, std::strlen(entity), plain);
				}
			}
			return text;
		}
	}

	std::string BuildRunFolder()
	{
		return KELVO_TEST_RUN_DIR;
	}

	std::string ProgramPath()
	{
		return KELVO_TEST_PROGRAM;
	}

	std::vector<ProgramLine> ParseLog(const std::string& html)
	{
		// The position in this table is the log level, from 0 for error to 6 for debug.
		static const char* const kClasses[] = { "error", "fail", "warning", "script", "app", "info", "debug" };
		std::vector<ProgramLine> lines;
		// The lazy group stops at the first closing tag, so two paragraphs on one line stay two
		// matches. The third group matches only for a rule.
		static const std::regex kLine(R"re(<p class="(\w+)">(.*?)</p>|(<hr width="76%">))re");
		for (auto it = std::sregex_iterator(html.begin(), html.end(), kLine); it != std::sregex_iterator(); ++it)
		{
			const std::smatch& m = *it;
			// A rule has no class and is stored with level -1. A paragraph whose class is not in
			// the table is left out.
			if (m[3].matched)
			{
				lines.push_back({ -1, m[3].str() });
				continue;
			}
			for (int level = 0; level < 7; ++level)
			{
				if (m[1].str() == kClasses[level])
				{
					lines.push_back({ level, Unescape(m[2].str()) });
				}
			}
		}
		return lines;
	}

	// Returns the index of the first line with exactly this text, or -1. Passing an earlier result
	// plus one as from checks that one message follows another.
	int ProgramResult::find(const std::string& text, const size_t from) const
	{
		for (size_t i = from; i < log.size(); ++i)
		{
			if (log[i].text == text) return static_cast<int>(i);
		}
		return -1;
	}

	bool ProgramResult::has(const int level, const std::string& text) const
	{
		for (const auto& line : log)
		{
			if (line.level == level && line.text == text) return true;
		}
		return false;
	}

	std::vector<std::string> ProgramResult::messageBoxes() const
	{
		std::vector<std::string> boxes;
		for (const auto& record : records)
		{
			// Finding the prefix at position 0 means the record starts with it. Its fields are
			// separated by tabs, so "messagebox\tA\tB" yields "A|B".
			if (record.rfind("messagebox\t", 0) != 0) continue;
			std::vector<std::string> fields;
			std::stringstream in(record);
			for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
			if (fields.size() >= 3) boxes.push_back(fields[1] + "|" + fields[2]);
		}
		return boxes;
	}

	RunFolder::RunFolder()
	{
		Mirror(fs::path(BuildRunFolder()) / "engine", fs::path(m_dir.path()) / "engine");
	}

	void RunFolder::remove(const std::string& relative) const
	{
		// With an error code the call does not throw, so removal is best effort.
		std::error_code ec;
		fs::remove_all(file(relative), ec);
	}

	void RunFolder::write(const std::string& relative, const std::string& bytes) const
	{
		// Removing first replaces a folder of that name, and also a symbolic link, which would
		// otherwise be written through to its target.
		remove(relative);
		WriteFileBytes(file(relative), bytes);
	}

	int Spawn(const std::vector<std::string>& argv, const std::string& folder, const std::map<std::string, std::string>& environment)
	{
		std::vector<std::string> env;
		for (char** e = environ; *e; ++e)
		{
			const std::string entry = *e;
			const std::string key = entry.substr(0, entry.find('='));
			// An inherited variable that the caller sets is left out, because with two entries of
			// one name it is open which the program would see.
			if (!environment.count(key)) env.push_back(entry);
		}
		for (const auto& [key, value] : environment) env.push_back(key + "=" + value);
		// The pointers are taken only once env is complete, since a growing vector moves its
		// strings and would leave them dangling. Both pointer arrays end with a null.
		std::vector<char*> envp;
		for (auto& e : env) envp.push_back(e.data());
		envp.push_back(nullptr);
		std::vector<std::string> args = argv;
		std::vector<char*> argp;
		for (auto& a : args) argp.push_back(a.data());
		argp.push_back(nullptr);

		// The program must start in its run folder: the log and engine paths are relative to it.
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
		pid_t pid = -1;
		const int r = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
		posix_spawn_file_actions_destroy(&actions);
		// posix_spawn returns its error number directly, and any failure becomes -1 here.
		return r == 0 ? pid : -1;
	}

	// Returns the pid of a helper shell that the caller must wait for, or -1 without xdotool. The
	// shell exits with 0 once the box was seen and has gone, and with 1 after 600 tries.
	int DismissSoftwareRenderingBox(const std::string& display)
	{
		constexpr const char* kXdotool = "/usr/bin/xdotool";
		if (::access(kXdotool, X_OK) != 0) return -1;
		// The box's X window is named before GTK maps it and gives it the focus; a Return sent in between is
		// lost (seen on slow sanitizer builds), so Return is pressed again until the box is gone, for up to 60 s.
		// A focus request that the window manager never grants would hold "windowfocus --sync" for ever, so each
		// try gets three seconds.
		constexpr const char* kScript =
			"seen=; i=0; while [ $i -lt 600 ]; do i=$((i+1)); "
			"w=$(/usr/bin/xdotool search --onlyvisible --limit 1 --name '^初期化エラー$' 2>/dev/null); "
			"if [ -n \"$w\" ]; then seen=1; "
			"/usr/bin/timeout 3 /usr/bin/xdotool windowfocus --sync \"$w\" key --clearmodifiers Return 2>/dev/null; sleep 0.3; "
			"elif [ -n \"$seen\" ]; then exit 0; else sleep 0.1; fi; done; exit 1";
		return Spawn({ "/bin/sh", "-c", kScript }, "/", { { "DISPLAY", display } });
	}

	// Returns the exit status, 128 plus the signal number for a killed process (139 for signal
	// 11), or -1 when the time ran out and the process was killed here. The CPU time is stored
	// only in the first two cases.
	int WaitStatus(const int pid, const int timeoutSeconds, double* cpuSeconds)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
		for (;;)
		{
			int status = 0;
			rusage usage{};
			// With WNOHANG the call returns 0 while the process is running, so the loop can watch
			// the deadline. wait4 also reports the CPU time used.
			const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
			if (r == pid)
			{
				if (cpuSeconds)
				{
					*cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
						static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
				}
				return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
			}
			if (std::chrono::steady_clock::now() > deadline)
			{
				::kill(pid, SIGKILL);
				::waitpid(pid, &status, 0);
				return -1;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
	}

	ProgramResult RunFolder::run(const std::string& script, const std::map<std::string, std::string>& environment, const int timeoutSeconds,
		const std::string& program) const
	{
		const std::string executable = program.empty() ? ProgramPath() : program;
		WriteFileBytes(file("script.txt"), script);
		std::map<std::string, std::string> env = {
			{ "KELVO_PLATFORM", "headless" },
			{ "SDL_AUDIODRIVER", "dummy" },
			{ "KELVO_HEADLESS_SCRIPT", file("script.txt") },
			{ "KELVO_HEADLESS_RECORD", file("record.txt") },
			// Every machine renders through the software rasteriser, so the graphics lines are the same everywhere.
			{ "LIBGL_ALWAYS_SOFTWARE", "1" },
		};
		// Applied after the defaults, so a caller can replace any of them.
		for (const auto& [key, value] : environment) env[key] = value;
		ProgramResult result;
		const int pid = Spawn({ executable }, path(), env);
		if (pid < 0) return result;
		const auto start = std::chrono::steady_clock::now();
		result.status = WaitStatus(pid, timeoutSeconds, &result.cpuSeconds);
		result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		// The log is named after the program without its extension: "game.bin" would give
		// "game_log.html". It is read after a timeout too, so a test can see how far the program
		// came.
		result.log = ParseLog(ReadFileBytes(file(fs::path(executable).stem().string() + "_log.html")));
		std::stringstream records(ReadFileBytes(file("record.txt")));
		for (std::string line; std::getline(records, line);) result.records.push_back(line);
		return result;
	}

	void Stop(const int pid)
	{
		// kill() with 0 or -1 would signal the whole process group or every process it may reach,
		// so a pid from a failed Spawn must stop here.
		if (pid <= 0) return;
		::kill(pid, SIGTERM);
		int status = 0;
		::waitpid(pid, &status, 0);
	}
}
