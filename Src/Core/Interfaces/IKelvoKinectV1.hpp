// The first Kinect sensor service's interface: started on the window thread, stepped once per frame.
#pragma once

namespace kvo
{
	class IKelvoKinectV1 { public: virtual ~IKelvoKinectV1() = default; virtual bool init() = 0; virtual void update() = 0; };
}
