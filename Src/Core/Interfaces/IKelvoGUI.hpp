// The GUI service's interface: started on the window thread, updated and drawn by the frame loop on the application
// thread.
#pragma once

namespace kvo
{
	class IKelvoGUI
	{
	public:
		virtual ~IKelvoGUI() = default;
		virtual bool init() = 0;
		virtual void update() = 0;
		virtual void draw() = 0;
	};
}
