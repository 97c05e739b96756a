// The effect service's interface; started on the window thread.
#pragma once

namespace kvo
{
	class IKelvoEffect { public: virtual ~IKelvoEffect() = default; virtual bool init() = 0; };
}
