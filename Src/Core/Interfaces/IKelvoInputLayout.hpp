// The input-layout service's interface. Started by the graphics service; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoInputLayout { public: virtual ~IKelvoInputLayout() = default; };
}
