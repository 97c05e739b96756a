// The MP3 service's interface: the MP3 decoder library; started on the window thread.
#pragma once

namespace kvo
{
	class IKelvoMP3 { public: virtual ~IKelvoMP3() = default; virtual bool init() = 0; };
}
