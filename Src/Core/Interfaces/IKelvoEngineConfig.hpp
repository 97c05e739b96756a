// The settings registry's interface: named run-time settings read and changed as text, each validated by the
// setter its owner registered. Any thread; the implementation decides the locking.
#pragma once

#include <cstdint>
#include <functional>
#include "Base/String.hpp"

namespace kvo
{
	class IKelvoEngineConfig
	{
	public:
		virtual ~IKelvoEngineConfig() = default;
		// The current value text; empty for an unknown name.
		virtual String get(const String& name) const = 0;
		virtual bool setInt(const String& name, int32_t value) = 0;
		// Written with at most three decimals, trailing zeros and point removed.
		virtual bool setDouble(const String& name, double value) = 0;
		virtual bool setBool(const String& name, bool value) = 0;
		// False for an unknown name or when the setter refuses the text (the old value stays).
		virtual bool set(const String& name, const String& text) = 0;
		// Stores the setting, then calls the setter once with the default so the owner starts with it.
		virtual void registerSetting(const String& name, const String& defaultText, std::function<bool(const String&)> setter) = 0;
	};
}
