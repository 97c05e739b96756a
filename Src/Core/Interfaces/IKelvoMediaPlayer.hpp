// The media player's interface: video playback over the main window, stepped once per frame.
#pragma once

#include "Core/NativeWindowHandle.hpp"

namespace kvo
{
	class IKelvoMediaPlayer
	{
	public:
		virtual ~IKelvoMediaPlayer() = default;
		virtual bool init(NativeWindowHandle window) = 0;
		// Per frame; reports success.
		virtual bool update() = 0;
		virtual bool isPlayingVideo() const = 0;
	};
}
