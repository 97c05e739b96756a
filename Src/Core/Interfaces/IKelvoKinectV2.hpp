// The second Kinect sensor service's interface: started on the window thread, stepped once per frame.
#pragma once

namespace kvo
{
	class IKelvoKinectV2 { public: virtual ~IKelvoKinectV2() = default; virtual bool init() = 0; virtual void update() = 0; };
}
