// Platform failure reasons into the log.
#include "Diagnostics.hpp"
#include "Base/Log.hpp"

namespace kvo::plat
{
	void ReportPlatformFailure(const std::string& what, const std::string& reason)
	{
		Log::Write(LogLevel::Info, FromUTF8(what + ": " + (reason.empty() ? std::string("no reason given") : reason)));
	}
}
