// The registry of named run-time settings: a service registers a setting with a default text and a validating
// setter; the setting is then read and changed by name as text. Not fed from the configuration file.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include "Base/String.hpp"
#include "Core/Interfaces/IKelvoEngineConfig.hpp"

namespace kvo
{
	class CEngineConfig : public IKelvoEngineConfig
	{
	public:
		String get(const String& name) const override;
		bool setInt(const String& name, int32_t value) override;
		bool setDouble(const String& name, double value) override;
		bool setBool(const String& name, bool value) override;
		bool set(const String& name, const String& text) override;
		void registerSetting(const String& name, const String& defaultText, std::function<bool(const String&)> setter) override;

	private:
		struct Entry
		{
			String value;
			std::function<bool(const String&)> setter;
		};
		std::unordered_map<String, Entry> m_settings;
	};
}
