// The random-number service's interface: one 32-bit value per call. Not used by the tool.
#pragma once

#include <cstdint>

namespace kvo
{
	class IKelvoRandom { public: virtual ~IKelvoRandom() = default; virtual uint32_t next() = 0; };
}
