// The texture service's interface. Started by the graphics service; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoTexture { public: virtual ~IKelvoTexture() = default; };
}
