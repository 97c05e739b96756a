// The object-detection service's interface. Not used by the tool; nothing to call yet.
#pragma once

namespace kvo
{
	class IKelvoObjectDetection { public: virtual ~IKelvoObjectDetection() = default; };
}
