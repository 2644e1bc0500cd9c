// The typing bench's reference: the least program that takes keys into a web page with this
// engine and toolkit. One window of the console's size, one web view with the engine's own
// defaults and one text field in focus; nothing of ours. The bench starts it on its own X server,
// types into it with the same keys as into the console and sets the two costs side by side.
// On its standard output it says "ready" once the field has the focus. Lines on its standard input:
// "clear" empties the field, "value" has it print "value:" and the field's value on a line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

const char* kPage = R"(<!doctype html><meta charset="utf-8">
<body style="margin:0;font:16px sans-serif;background:#fff">
<input id="f" style="margin:40px;width:320px" autofocus>
<script>
  const f = document.getElementById("f");
  addEventListener("load", () => { f.focus(); webkit.messageHandlers.ref.postMessage("\u0001ready"); });
</script>)";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer window) {
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(v);
  std::string s = text ? text : "";
  g_free(text);
  if (s == "\1ready") {
    gtk_window_present(GTK_WINDOW(window));
    std::printf("ready\n");
  } else {
    std::printf("value:%s\n", s.c_str());
  }
  std::fflush(stdout);
}

gboolean on_stdin(GIOChannel* in, GIOCondition, gpointer view) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(in, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  std::string what = line;
  const char* js = what == "clear\n" ? "document.getElementById('f').value = ''"
                   : what == "value\n" ? "webkit.messageHandlers.ref.postMessage(document.getElementById('f').value)"
                                       : nullptr;
  if (js) webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), js, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1600, 900);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "ref");
  g_signal_connect(ucm, "script-message-received::ref", G_CALLBACK(on_message), win);
  WebKitSettings* settings = webkit_settings_new();
  // Composited or not as the program's pages are: the bench sets the engine's switch when they are not.
  webkit_settings_set_hardware_acceleration_policy(settings, g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE")
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(win);
  gtk_widget_grab_focus(view);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, view);
  gtk_main();
  return 0;
}
