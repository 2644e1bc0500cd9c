// The native dialog of a start that cannot go on: an error message box above
// everything, centred on the monitor the console opens on (never the projector's,
// wherever the pointer is), that keeps the process until it is closed.
#include <gtk/gtk.h>

#include "host/gtk_host_parts.hpp"

namespace kivo::host {

namespace {

// The console's monitor: where its window was placed, else the primary monitor, else the first.
GdkMonitor* console_monitor(GtkWindow* console) {
  GdkDisplay* display = gdk_display_get_default();
  if (console)
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(console))) return gdk_display_get_monitor_at_window(display, g);
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return m;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

}  // namespace

void GtkHost::show_stop_dialog(const std::string& title, const std::string& headline, const std::string& details) {
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", details.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(d), FALSE);
  if (GdkMonitor* m = console_monitor(impl_->dialog_parent(kMainLabel))) {
    // GTK's own centring picks the pointer's monitor; the dialog is placed on the console's instead.
    GdkRectangle area{};
    gdk_monitor_get_workarea(m, &area);
    GtkRequisition size{};
    gtk_widget_get_preferred_size(d, nullptr, &size);
    gtk_window_move(GTK_WINDOW(d), area.x + std::max(0, (area.width - size.width) / 2), area.y + std::max(0, (area.height - size.height) / 2));
  } else {
    gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
  }
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  // Let the window leave the screen before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace kivo::host
