// The sound service's interface: the audio engine on the sound device; started on the window thread.
#pragma once

namespace kvo
{
	class IKelvoSound
	{
	public:
		virtual ~IKelvoSound() = default;
		virtual bool init() = 0;
	};
}
