// Settings registry.
#include "EngineConfig.hpp"
#include "ConfigValues.hpp"
#include "Core/KelvoEngine.hpp"

namespace kvo
{
	// Returns empty text for an unknown name, the same as for a setting whose value is empty.
	String CEngineConfig::get(const String& name) const
	{
		const auto it = m_settings.find(name);
		return (it == m_settings.end()) ? String() : it->second.value;
	}

	bool CEngineConfig::setInt(const String& name, const int32_t value)
	{
		return set(name, ToString(value));
	}

	bool CEngineConfig::setDouble(const String& name, const double value)
	{
		return set(name, ConfigValue::FromDouble(value));
	}

	bool CEngineConfig::setBool(const String& name, const bool value)
	{
		return set(name, value ? u"true" : u"false");
	}

	// The typed setters all end here, so the registered setter sees one text form whatever the
	// caller's type.
	bool CEngineConfig::set(const String& name, const String& text)
	{
		const auto it = m_settings.find(name);
		if (it == m_settings.end())
		{
			return false;
		}
		// The setter runs before the value is stored, so a refusal leaves the old text in place. A
		// setting without a setter takes any text.
		if (it->second.setter && !it->second.setter(text))
		{
			return false;
		}
		it->second.value = text;
		return true;
	}

	void CEngineConfig::registerSetting(const String& name, const String& defaultText, std::function<bool(const String&)> setter)
	{
		// Registering a name again reuses its entry and replaces both value and setter.
		Entry& entry = m_settings[name];
		entry.value = defaultText;
		entry.setter = std::move(setter);
		if (entry.setter)
		{
			// The default is already stored at this point and stays whatever the setter returns.
			entry.setter(defaultText);
		}
	}

	ServicePtr<IKelvoEngineConfig> KelvoEngine::CreateEngineConfig()
	{
		return MakeService<CEngineConfig>{};
	}
}
