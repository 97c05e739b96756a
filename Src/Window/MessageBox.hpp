// The message-box service: show stores caption, text and style on the application thread, posts the MessageBox
// request and waits; run shows the box on the window thread through the desktop (GTK on the real one: buttons and
// icon from the style word, the default button from the style, the engine's button codes; without a display the
// texts go to standard error). The fields need no lock: the notifier's hand-over orders them.
// Threads: show on the application thread; run on the window thread.
#pragma once

#include "Core/Interfaces/IKelvoMessageBox.hpp"

namespace kvo
{
	class CMessageBox : public IKelvoMessageBox
	{
	public:
		int32_t run() override;
		int32_t show(const String& caption, const String& text, uint32_t style) override;

	private:
		String m_caption;
		String m_text;
		uint32_t m_style = 0;
	};

	// Application thread: posts a notifier request and polls every 25 ms until the window thread answered.
	int32_t WaitForWindowThread(int32_t kind);
}
