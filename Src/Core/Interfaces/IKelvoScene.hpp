// The 3D scene service's interface. Started by the graphics service; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoScene { public: virtual ~IKelvoScene() = default; };
}
