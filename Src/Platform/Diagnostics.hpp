// Why a platform library refused something (SDL_GetError, a GLib error, an X server's answer), written to the log
// as one info line "<what>: <reason>". The engine's own line for the failure (at its fixed level and text) stays as
// it is; this line comes beside it. Any thread.
#pragma once

#include <string>

namespace kvo::plat
{
	void ReportPlatformFailure(const std::string& what, const std::string& reason);
}
