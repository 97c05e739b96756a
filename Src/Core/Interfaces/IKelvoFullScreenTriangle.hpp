// The full-screen triangle service's interface. Started by the graphics service; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoFullScreenTriangle { public: virtual ~IKelvoFullScreenTriangle() = default; };
}
