// The live scenes' reference: the least program that keeps four web pages on screen with this
// engine and toolkit while only a clock changes. Four windows where the program's four are (the
// console's size on the first monitor, one full window on each of the others), each one web view
// with the engine's own defaults showing one line of text and a clock of the seconds; nothing of
// ours. The scenes bench starts it on its own X server, measures it over as long as each scene and
// sets the two costs side by side.
//   idle_reference x,y,w,h [x,y,w,h ...]
// On its standard output it says "ready" once every page has drawn its clock; it ends when its
// standard input closes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The clock changes just after each second turns, as the program's own seconds clocks do.
const char* kPage = R"(<!doctype html><meta charset="utf-8">
<body style="margin:0;background:#000;color:#fff;font:48px sans-serif;display:flex;align-items:center;justify-content:center;height:100vh">
<p>For God so loved the world <span id="c"></span></p>
<script>
  const c = document.getElementById("c");
  const tick = () => {
    c.textContent = new Date().toLocaleTimeString();
    setTimeout(tick, 1000 - (Date.now() % 1000) + 5);
  };
  tick();
  requestAnimationFrame(() => requestAnimationFrame(() => webkit.messageHandlers.ref.postMessage("ready")));
</script>)";

int g_waiting = 0;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (--g_waiting == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

gboolean on_stdin(GIOChannel* in, GIOCondition, gpointer) {
  gchar* line = nullptr;
  GIOStatus s = g_io_channel_read_line(in, &line, nullptr, nullptr, nullptr);
  g_free(line);
  if (s == G_IO_STATUS_EOF || s == G_IO_STATUS_ERROR) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  struct Box {
    int x, y, w, h;
  };
  std::vector<Box> boxes;
  for (int i = 1; i < argc; ++i) {
    Box b{};
    if (std::sscanf(argv[i], "%d,%d,%d,%d", &b.x, &b.y, &b.w, &b.h) == 4 && b.w > 0 && b.h > 0) boxes.push_back(b);
  }
  if (boxes.empty()) boxes.push_back({0, 0, 1600, 900});
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "ref");
  g_signal_connect(ucm, "script-message-received::ref", G_CALLBACK(on_message), nullptr);
  WebKitSettings* settings = webkit_settings_new();
  // Composited or not as the program's pages are: the bench sets the engine's switch when they are not.
  webkit_settings_set_hardware_acceleration_policy(settings, g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE")
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  g_waiting = static_cast<int>(boxes.size());
  for (const Box& b : boxes) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), b.w, b.h);
    gtk_window_move(GTK_WINDOW(win), b.x, b.y);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(win);
  }
  g_object_unref(settings);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  gtk_main();
  return 0;
}
