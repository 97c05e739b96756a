// The SIMD service's interface: the processor's SSE and AVX levels, as detected and as currently allowed.
#pragma once

#include <cstdint>

namespace kvo
{
	class IKelvoSIMD
	{
	public:
		virtual ~IKelvoSIMD() = default;
		virtual void init() = 0;
		virtual int32_t currentSSE() const = 0;
		virtual int32_t currentAVX() const = 0;
	};
}
