// The web client's interface: sockets with optional TLS; started on the window thread.
#pragma once

namespace kvo
{
	class IKelvoWebClient { public: virtual ~IKelvoWebClient() = default; virtual bool init() = 0; virtual bool available() const = 0; };
}
