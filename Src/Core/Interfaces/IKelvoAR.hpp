// The AR marker service's interface. Not used by the tool; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoAR { public: virtual ~IKelvoAR() = default; };
}
