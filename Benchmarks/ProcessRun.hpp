// A benchmark's child process: run to its end, with its wall time, processor time and peak resident size.
// Limits: POSIX only; the child inherits the environment, plus the variables given. Threads: any; blocks the caller
// until the child ends.
#pragma once

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kvo::bench
{
	struct ProcessRun
	{
		double seconds = 0;
		double cpuSeconds = 0;	// user + system
		double peakKiB = 0;
		bool ok = false;		// ended with status 0
	};

	// Runs argv[0] (a path) with argv in the folder (empty: this process's) with the variables set.
	inline ProcessRun RunProcess(std::vector<std::string> argv, const std::string& folder = {},
		const std::map<std::string, std::string>& environment = {})
	{
		std::vector<char*> cargv;
		for (auto& a : argv) cargv.push_back(a.data());
		cargv.push_back(nullptr);
		const auto start = std::chrono::steady_clock::now();
		const pid_t pid = ::fork();
		if (pid == 0)
		{
			if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
			for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
			::execv(cargv[0], cargv.data());
			::_exit(127);
		}
		int status = 0;
		struct rusage usage{};
		ProcessRun run;
		if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid)
		{
			run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			run.peakKiB = double(usage.ru_maxrss);
			run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
			run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
		}
		return run;
	}
}
