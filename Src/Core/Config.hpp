// The configuration file "engine/config.ini": written with defaults when missing, loaded with the INI reader, and
// looked up by "Section.key" names by the services that need a value.
#pragma once

#include <optional>
#include "Base/INIReader.hpp"
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoConfig.hpp"

namespace kvo
{
	class CConfig : public IKelvoConfig
	{
	public:
		static constexpr const char16_t* kPath = u"engine/config.ini";

		// The default file's text, line by line with CR LF; written in UTF-8 with a byte-order mark.
		static String DefaultText();

		bool init() override;
		const INIReader& reader() const override { return m_reader; }

		// Value conventions of every reader of the file; no value when the key is absent or unreadable.
		std::optional<String> getText(StringView name) const;
		std::optional<bool> getBool(StringView name) const;
		std::optional<int32_t> getInt(StringView name) const;

	private:
		INIReader m_reader;
	};
}
