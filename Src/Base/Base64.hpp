// Standard Base64 with padding and no line breaks.
#pragma once

#include <cstdint>
#include <string>

namespace kvo
{
	std::string EncodeBase64(const uint8_t* data, size_t size);
}
