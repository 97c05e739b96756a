// The primitive service's interface. Started by the graphics service; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoPrimitive { public: virtual ~IKelvoPrimitive() = default; };
}
