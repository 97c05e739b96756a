// The message-box service's interface: a box prepared on the application thread and shown on the window thread.
#pragma once

#include <cstdint>
#include "Base/String.hpp"

namespace kvo
{
	class IKelvoMessageBox
	{
	public:
		virtual ~IKelvoMessageBox() = default;
		// Application thread: stores the box that the next MessageBox request shows.
		virtual void prepare(const String& text, const String& caption, uint32_t style) = 0;
		// Window thread (notifier): shows the prepared box; the answer.
		virtual int32_t run() = 0;
	};
}
