// What the GTK dialogs, boxes and the clipboard share: GTK's lazy start on the window thread (the locale is left
// alone, X11 only, GTK's warnings to the log) and a modal run that keeps dispatching the main window's messages
// through a 10 ms GLib timeout. Included only inside this folder. Window thread only.
#pragma once

#include <gtk/gtk.h>
#include <functional>

namespace kvo::plat::GTK
{
	// False (after reporting why once) when GTK cannot start, e.g. without a display.
	bool Start();
	// True once Start succeeded.
	bool Running();
	// Makes the dialog transient for the main window's X window (0: none) and keeps it above.
	void SetParent(GtkWidget* dialog, unsigned long parentXWindow);
	// gtk_dialog_run with the main window's pump called every 10 ms; when the pump returns false the dialog is
	// answered GTK_RESPONSE_DELETE_EVENT and closed stays true from then on.
	gint Run(GtkWidget* dialog, const std::function<bool()>& pump, bool& closed);
	// Destroys the dialog and lets GTK finish the events that follow (the unmap reaching the server).
	void Finish(GtkWidget* dialog);
}
