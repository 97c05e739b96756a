// The mesh service's interface. Started by the graphics service; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoMesh { public: virtual ~IKelvoMesh() = default; };
}
