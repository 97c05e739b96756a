// Process helpers on Linux: /proc for the executable, posix_spawn for the URL opener.
#include "Process.hpp"
#include <clocale>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Keeps main's arguments as engine strings, finds the executable, sets the locale and starts the
// URL opener. The arguments sit in one vector without a lock, so they must be set before other
// threads read them. The opener inherits the environment declared here.
extern char** environ;

namespace kvo::plat::Process
{
	namespace
	{
		std::vector<String> s_arguments;
	}

	void setArguments(const int argc, const char* const* argv)
	{
		s_arguments.clear();
		for (int i = 0; i < argc; ++i)
		{
			s_arguments.push_back(FromUTF8(argv[i] ? argv[i] : ""));
		}
	}

	const std::vector<String>& arguments()
	{
		return s_arguments;
	}

	String executablePath()
	{
		char buffer[4096];
		// readlink writes no terminator, so the text is built from the returned length.
		const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
		if (n <= 0)
		{
			return String();
		}
		return FromUTF8(std::string_view(buffer, static_cast<size_t>(n)));
	}

	String setProcessLocale()
	{
		const char* chosen = std::setlocale(LC_ALL, "ja_JP.UTF-8");
		if (!chosen)
		{
			chosen = std::setlocale(LC_ALL, "C.UTF-8");
		}
		// Must follow the LC_ALL calls, which also set the number format; it keeps '.' as the
		// decimal point.
		std::setlocale(LC_NUMERIC, "C");
		const char* ctype = std::setlocale(LC_CTYPE, nullptr);
		return FromUTF8(ctype ? ctype : (chosen ? chosen : "C"));
	}

	bool spawnBrowser(const String& url)
	{
		const std::string address = ToUTF8(url);
		char program[] = "xdg-open";
		char* const argv[] = { program, const_cast<char*>(address.c_str()), nullptr };
		pid_t pid = 0;
		// posix_spawnp returns an error number rather than -1, so anything but 0 is a failure.
		if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
		{
			return false;
		}
		// Reap the opener in the background so it does not linger as a zombie.
		std::thread([pid] { int status = 0; ::waitpid(pid, &status, 0); }).detach();
		return true;
	}
}
