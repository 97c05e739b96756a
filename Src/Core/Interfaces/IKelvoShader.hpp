// The shader service's interface. Started by the graphics service; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoShader { public: virtual ~IKelvoShader() = default; };
}
