// The FFT service's interface: the transform tables; started on the window thread.
#pragma once

namespace kvo
{
	class IKelvoFFT { public: virtual ~IKelvoFFT() = default; virtual bool init() = 0; };
}
