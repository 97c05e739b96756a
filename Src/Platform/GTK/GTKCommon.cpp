// GTK's start, the modal run with the message pump, and the transient parent.
#include "GTKCommon.hpp"
#include <gdk/gdkx.h>
#include <cstdlib>
#include <string>
#include "Platform/Diagnostics.hpp"

namespace kvo::plat::GTK
{
	namespace
	{
		// Start tries once. A failure is kept as -1, so later calls return false without another
		// attempt or log line.
		int s_state = 0; // 0 not tried, 1 running, -1 unavailable

		void ToLog(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
		{
			ReportPlatformFailure(domain ? domain : "GTK", message ? message : "");
		}

		// Borrowed pointers into Run's frame and arguments. They stay valid because Run removes
		// the timer before it returns.
		struct Pumping
		{
			const std::function<bool()>* pump;
			GtkWidget* dialog;
			bool* closed;
		};

		gboolean PumpTick(gpointer data)
		{
			auto& pumping = *static_cast<Pumping*>(data);
			// Once closed is set the pump is not called again.
			if (!*pumping.closed && !(*pumping.pump)())
			{
				*pumping.closed = true;
				// The response is what makes gtk_dialog_run return.
				gtk_dialog_response(GTK_DIALOG(pumping.dialog), GTK_RESPONSE_DELETE_EVENT);
			}
			// The timer goes on even after closing, because Run removes it by its id; ending it
			// here would leave that id unknown to GLib.
			return G_SOURCE_CONTINUE;
		}
	}

	bool Start()
	{
		if (s_state == 0)
		{
			// GTK would otherwise reset the process locale from the environment.
			gtk_disable_setlocale();
			// Must come before the initialisation, which picks the backend. SetParent needs X11 to
			// use the main window's X id.
			gdk_set_allowed_backends("x11");
			for (const char* domain : { "Gtk", "Gdk" })
			{
				g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), &ToLog, nullptr);
			}
			GError* error = nullptr;
			// Unlike gtk_init, which ends the process when no display opens, this form returns
			// false and fills error.
			s_state = gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error) ? 1 : -1;
			if (s_state < 0)
			{
				const char* display = std::getenv("DISPLAY");
				ReportPlatformFailure("GTK", error && error->message ? std::string(error->message)
					: std::string("cannot open display \"") + (display ? display : "") + "\"");
			}
			if (error) g_error_free(error);
		}
		return s_state == 1;
	}

	bool Running()
	{
		return s_state == 1;
	}

	void SetParent(GtkWidget* dialog, const unsigned long parentXWindow)
	{
		gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
		gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
		if (!parentXWindow) return;
		// The dialog has no GdkWindow until it is realized, and the transient hint below is set on
		// that window.
		gtk_widget_realize(dialog);
		GdkDisplay* display = gdk_display_get_default();
		if (!GDK_IS_X11_DISPLAY(display)) return;
		// The main window is SDL's: GDK knows it only as a foreign window.
		GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, parentXWindow);
		if (!parent) return;
		gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
		g_object_unref(parent);
	}

	gint Run(GtkWidget* dialog, const std::function<bool()>& pump, bool& closed)
	{
		// A caller that runs the dialog in a loop passes the same flag again; once it is set, the
		// dialog must not reopen.
		if (closed) return GTK_RESPONSE_DELETE_EVENT;
		Pumping pumping{ &pump, dialog, &closed };
		const guint timer = g_timeout_add(10, &PumpTick, &pumping);
		const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
		g_source_remove(timer);
		// The flag wins over the response, so a button pressed as the pump stopped still counts as
		// closing.
		return closed ? GTK_RESPONSE_DELETE_EVENT : response;
	}

	void Finish(GtkWidget* dialog)
	{
		gtk_widget_destroy(dialog);
		while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
	}
}
