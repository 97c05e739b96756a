// The wave-editing service's interface: tempo and pitch change; started on the window thread.
#pragma once

namespace kvo
{
	class IKelvoWave { public: virtual ~IKelvoWave() = default; virtual bool init() = 0; };
}
