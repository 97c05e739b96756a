// The recording service's interface. Not used by the tool; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoRecorder { public: virtual ~IKelvoRecorder() = default; };
}
