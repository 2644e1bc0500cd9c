// The native dialog of a start that cannot go on: an error message box above
// everything, centred on the screen, that keeps the process until it is closed.
#include <gtk/gtk.h>

#include "host/gtk_host.hpp"

namespace kivo::host {

void GtkHost::show_stop_dialog(const std::string& title, const std::string& headline, const std::string& details) {
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", details.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(d), FALSE);
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  // Let the window leave the screen before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace kivo::host
