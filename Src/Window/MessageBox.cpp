// The message-box service, and the application thread's wait for a notifier request.
#include "MessageBox.hpp"
#include "Core/KelvoEngine.hpp"
#include "Core/Interfaces/IKelvoNotifier.hpp"
#include "Platform/Desktop.hpp"

namespace kvo
{
	int32_t WaitForWindowThread(const int32_t kind)
	{
		IKelvoNotifier* notifier = KelvoEngine::GetNotifier();
		notifier->post(static_cast<NotifierRequest>(kind));
		for (;;)
		{
			if (const auto result = notifier->result()) return *result;
			// A poll every 25 ms at the latest, and at once when the window thread answers.
			notifier->waitForResult(25);
		}
	}

	int32_t CMessageBox::show(const String& caption, const String& text, const uint32_t style)
	{
		m_caption = caption;
		m_text = text;
		m_style = style;
		return WaitForWindowThread(static_cast<int32_t>(NotifierRequest::MessageBox));
	}

	int32_t CMessageBox::run()
	{
		return plat::Desktop::Get().messageBox(m_text, m_caption, m_style);
	}

	ServicePtr<IKelvoMessageBox> KelvoEngine::CreateMessageBox() { return MakeService<CMessageBox>{}; }
}
