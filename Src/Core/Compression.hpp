// The compression service: archives through our archiver library "engine/dll/7-zip32/7-zip32.dll" (its command
// syntax is described in Platform/Archiver/SevenZipApi.h). Texts reach the library as UTF-8 command tokens in
// double quotes; nothing reaches a shell.
#pragma once

#include <optional>
#include <vector>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoCompression.hpp"
#include "Platform/Archiver/SevenZipApi.h"
#include "Platform/Module.hpp"

namespace kvo
{
	class CCompression : public IKelvoCompression
	{
	public:
		static constexpr const char16_t* kLibraryPath = u"engine/dll/7-zip32/7-zip32.dll";

		bool init() override;
		bool compress(const String& source, const String& archive, const std::optional<String>& password) override;
		bool extract(const String& archive, const String& folder, const String& pattern, const std::optional<String>& password) override;
		bool execute(const String& command) override;
		std::vector<String> listFiles(const String& archive) override;

		// Non-empty, characters 32..126, no double quote.
		static bool IsValidPassword(StringView password);

	private:
		bool run(const String& command);
		// A path or pattern fit to be one quoted token: no double quote, no control characters.
		static bool IsQuotable(StringView text);

		plat::Module m_library;
		SevenZipFn m_sevenZip = nullptr;
		SevenZipOpenArchiveFn m_open = nullptr;
		SevenZipFindFirstFn m_findFirst = nullptr;
		SevenZipFindNextFn m_findNext = nullptr;
		SevenZipCloseArchiveFn m_close = nullptr;
	};
}
