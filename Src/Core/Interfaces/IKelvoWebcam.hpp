// The camera service's interface: the per-frame step and the camera opened at the notifier's request.
#pragma once

namespace kvo
{
	class IKelvoWebcam
	{
	public:
		virtual ~IKelvoWebcam() = default;
		// Per frame: serves the camera-permission window when one is open.
		virtual void update() = 0;
		// Window thread (notifier): opens the camera.
		virtual bool openCamera() = 0;
	};
}
