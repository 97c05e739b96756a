// How configuration texts are read as values, the same for every reader of the file and the settings registry.
#pragma once

#include <cstdint>
#include <optional>
#include "Base/String.hpp"

namespace kvo::ConfigValue
{
	// "true" or "false" after the engine's trim, in any letter case; anything else is no value.
	std::optional<bool> ToBool(StringView text);

	// A signed 32-bit integer by stream extraction: leading blanks skipped, reading stops at the first character
	// that cannot continue the number; no value when the text does not begin with a number or it overflows.
	std::optional<int32_t> ToInt(StringView text);

	// At most three decimals, trailing zeros and a trailing point removed: 0.5 -> "0.5", 2.0 -> "2".
	String FromDouble(double value);
}
