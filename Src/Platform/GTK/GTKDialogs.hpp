// The file, colour, folder and font dialogs with GTK 3: modal and transient for the main window, whose messages the
// pump keeps dispatching. File dialogs start in the request's folder (else the working directory, which they never
// change), filter case-insensitively, keep open for a missing file (open) and append the chosen filter's first
// extension and ask our own overwrite question (save). Without a display each returns the empty answer.
// Window thread only.
#pragma once

#include <functional>
#include <optional>
#include "Platform/Desktop.hpp"

namespace kvo::plat::GTKDialogs
{
	using Pump = std::function<bool()>;
	std::optional<String> File(const FileRequest& request, unsigned long parent, const Pump& pump);
	std::optional<uint32_t> Color(uint32_t initial, const uint32_t (&custom)[16], unsigned long parent, const Pump& pump);
	std::optional<String> Folder(const String& folder, unsigned long parent, const Pump& pump);
	std::optional<FontChoice> Font(const String& family, int32_t points, unsigned long parent, const Pump& pump);
}
