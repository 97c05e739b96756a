// GTK message boxes: GTK's start (its failure reason and its own warnings go to the log), the buttons from the
// style word, and a 10 ms GLib timeout that keeps dispatching the main window's messages while the box runs.
#include "GTKMessageBox.hpp"
#include <gtk/gtk.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "Platform/Desktop.hpp"
#include "Platform/Diagnostics.hpp"

namespace kvo::plat
{
	namespace
	{
		int s_gtkState = 0; // 0 not tried, 1 running, -1 unavailable

		void ToLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
		{
			ReportPlatformFailure(domain ? domain : "GTK", message ? message : "");
		}

		bool StartGTK()
		{
			if (s_gtkState == 0)
			{
				// GTK would otherwise reset the process locale from the environment.
				gtk_disable_setlocale();
				gdk_set_allowed_backends("x11");
				for (const char* domain : { "Gtk", "Gdk" })
				{
					g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), &ToLog, nullptr);
				}
				GError* error = nullptr;
				s_gtkState = gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error) ? 1 : -1;
				if (s_gtkState < 0)
				{
					const char* display = std::getenv("DISPLAY");
					ReportPlatformFailure("GTK", error && error->message ? std::string(error->message)
						: std::string("cannot open display \"") + (display ? display : "") + "\"");
				}
				if (error) g_error_free(error);
			}
			return s_gtkState == 1;
		}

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

		// What the 10 ms timeout works with while a box runs.
		struct Pumping
		{
			const std::function<bool()>* pump;
			GtkWidget* dialog;
			bool closeNow = false;
		};

		// Dispatches the main window's messages; when the pump asks, ends the box's run loop.
		gboolean PumpTick(gpointer data)
		{
			auto& pumping = *static_cast<Pumping*>(data);
			if (!pumping.closeNow && !(*pumping.pump)())
			{
				pumping.closeNow = true;
				gtk_dialog_response(GTK_DIALOG(pumping.dialog), GTK_RESPONSE_DELETE_EVENT);
			}
			return G_SOURCE_CONTINUE;
		}
	}

	int32_t GTKMessageBox(const String& text, const String& caption, const uint32_t style, const std::function<bool()>& pump)
	{
		const std::string body = ToUTF8(text);
		const std::string title = ToUTF8(caption);
		const int32_t escape = MessageBoxEscape(style);
		if (!StartGTK())
		{
			std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
			return escape != 0 ? escape : MessageBoxDefault(style);
		}
		GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, IconType(style), GTK_BUTTONS_NONE, "%s", body.c_str());
		gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
		gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
		for (const int32_t button : MessageBoxButtons(style))
		{
			gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(button), button);
		}
		gtk_dialog_set_default_response(GTK_DIALOG(dialog), MessageBoxDefault(style));
		Pumping pumping{ &pump, dialog };
		const guint timer = g_timeout_add(10, &PumpTick, &pumping);
		int32_t result = 0;
		for (;;)
		{
			const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
			if (pumping.closeNow)
			{
				result = escape != 0 ? escape : MessageBoxDefault(style);
				break;
			}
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
		g_source_remove(timer);
		gtk_widget_destroy(dialog);
		while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
		return result;
	}
}
