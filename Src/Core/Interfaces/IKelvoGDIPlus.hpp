// The picture-codec start service's interface: the start that GIF and TIFF support needs, if any. Window thread.
#pragma once

namespace kvo
{
	class IKelvoGDIPlus { public: virtual ~IKelvoGDIPlus() = default; virtual bool init() = 0; };
}
