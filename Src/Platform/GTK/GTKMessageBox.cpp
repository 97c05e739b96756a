// GTK message boxes: the buttons, icon and default from the style word, run modally while the main window's messages
// keep being dispatched (GTKCommon.hpp).
#include "GTKMessageBox.hpp"
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Platform/Desktop.hpp"
#include "GTKCommon.hpp"

namespace kvo::plat
{
	namespace
	{
		// Underscores in the labels are GTK mnemonics. A code outside the table still gets a
		// visible label, so a null pointer never reaches the button.
		const char* ButtonLabel(const int32_t result)
		{
			switch (result)
			{
			case MessageBoxResult::OK: return "OK";
			case MessageBoxResult::Cancel: return "キャンセル";
			case MessageBoxResult::Abort: return "中止(_A)";
			case MessageBoxResult::Retry: return "再試行(_R)";
			case MessageBoxResult::Ignore: return "無視(_I)";
			case MessageBoxResult::Yes: return "はい(_Y)";
			case MessageBoxResult::No: return "いいえ(_N)";
			default: return "?";
			}
		}

		GtkMessageType IconType(const uint32_t style)
		{
			switch (style & MessageBoxStyle::IconMask)
			{
			case MessageBoxStyle::IconError: return GTK_MESSAGE_ERROR;
			case MessageBoxStyle::IconQuestion: return GTK_MESSAGE_QUESTION;
			case MessageBoxStyle::IconWarning: return GTK_MESSAGE_WARNING;
			case MessageBoxStyle::IconInformation: return GTK_MESSAGE_INFO;
			default: return GTK_MESSAGE_OTHER;
			}
		}

	}

	int32_t GTKMessageBox(const String& text, const String& caption, const uint32_t style, const std::function<bool()>& pump)
	{
		const std::string body = ToUTF8(text);
		const std::string title = ToUTF8(caption);
		const int32_t escape = MessageBoxEscape(style);
		if (!GTK::Start())
		{
			std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
			return escape != 0 ? escape : MessageBoxDefault(style);
		}
		// The text goes in as an argument of "%s", because GTK treats this parameter as a printf
		// format: a body such as "100%s" must not be read as a directive.
		GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, IconType(style), GTK_BUTTONS_NONE, "%s", body.c_str());
		gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
		GTK::SetParent(dialog, 0);
		for (const int32_t button : MessageBoxButtons(style))
		{
			// The MessageBoxResult code doubles as the GTK response id. GTK's built-in responses
			// are negative, so a positive response below can only be one of these buttons.
			gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(button), button);
		}
		gtk_dialog_set_default_response(GTK_DIALOG(dialog), MessageBoxDefault(style));
		bool closed = false;
		int32_t result = 0;
		for (;;)
		{
			const gint response = GTK::Run(dialog, pump, closed);
			// Tested before the response, since a box the pump has ended has no button answer to
			// read.
			if (closed)
			{
				result = escape != 0 ? escape : MessageBoxDefault(style);
				break;
			}
			// Any other response falls through. With an Escape answer of 0 the loop then runs the
			// same dialog again, so closing it has no effect until a button is pressed.
			if (response > 0)
			{
				result = response;
				break;
			}
			// Escape or the close button: answered only when the box has a way to cancel.
			if (escape != 0)
			{
				result = escape;
				break;
			}
		}
		GTK::Finish(dialog);
		return result;
	}
}
