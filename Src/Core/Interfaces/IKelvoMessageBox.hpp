// The message-box service's interface: a box asked for on the application thread and shown on the window thread
// through the notifier.
#pragma once

#include <cstdint>
#include "Base/String.hpp"

namespace kvo
{
	class IKelvoMessageBox
	{
	public:
		virtual ~IKelvoMessageBox() = default;
		// Window thread (notifier, MessageBox): shows the stored box; the button code.
		virtual int32_t run() = 0;
		// Application thread: stores the box, posts the request and waits; the button code (IDOK 1 ... IDNO 7).
		virtual int32_t show(const String& caption, const String& text, uint32_t style) = 0;
	};
}
