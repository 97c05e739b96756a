// The splash service's interface: the start-up picture shown while the services start. Window thread.
#pragma once

#include <cstdint>

namespace kvo
{
	class IKelvoSplash
	{
	public:
		virtual ~IKelvoSplash() = default;
		// Window thread: loads the picture and shows it at alpha 20; false when there is none to show.
		virtual bool init() = 0;
		// Centres and blends the splash, pumps one window message, then sleeps the given milliseconds.
		virtual void show(uint32_t milliseconds, int32_t alpha) = 0;
		virtual void close(bool immediate) = 0;
	};
}
