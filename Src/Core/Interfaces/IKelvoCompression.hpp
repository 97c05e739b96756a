// The compression service's interface: archives packed, unpacked and listed through the archiver library.
#pragma once

#include <optional>
#include <vector>
#include "Base/String.hpp"

namespace kvo
{
	class IKelvoCompression
	{
	public:
		virtual ~IKelvoCompression() = default;
		// Loads the library and its five entry points; false after an error line.
		virtual bool init() = 0;
		// Packs a file or folder; with a password a ".zip" archive is encrypted with AES-256.
		virtual bool compress(const String& source, const String& archive, const std::optional<String>& password) = 0;
		// Unpacks into the folder (the archive's own folder when empty), overwriting; a non-empty pattern limits it.
		virtual bool extract(const String& archive, const String& folder, const String& pattern, const std::optional<String>& password) = 0;
		// Hands a command to the library unchanged.
		virtual bool execute(const String& command) = 0;
		virtual std::vector<String> listFiles(const String& archive) = 0;
	};
}
