// The media-foundation service's interface: the decoder entry points for AAC and WMA audio; started on the window
// thread.
#pragma once

#include <array>

namespace kvo
{
	class IKelvoMF { public: virtual ~IKelvoMF() = default; virtual bool init() = 0; virtual const std::array<void*, 22>& entries() const = 0; };
}
