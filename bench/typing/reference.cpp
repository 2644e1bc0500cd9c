// The typing bench's reference: the least program that takes keys into a web page with this
// engine and toolkit. One window of the console's size, one web view with the engine's own
// defaults and one text field in focus; nothing of ours. The bench starts it on its own X server,
// types into it with the same keys as into the console and sets the two costs side by side.
// On its standard output it says "ready" once the field has the focus. Lines on its standard input:
// "field <kind> <text>" puts in the field's place a field of that kind ("input", a two-line
// "textarea", or the size of an editor's: "big-textarea" or "big-editable", a block that takes text
// as the note editor's area does) that starts from the text
// (line breaks written as \n), in focus; "clear" sets the field back to that text with the caret at
// its end; "holds <text>" has it print "holds:yes" when the field's text ends with the text, else
// "holds:no"; "value" has it print "value:" and the field's value on a line. After "field" and
// "clear" it prints "done" once the page has drawn the field as it now stands (two frames on), so
// that the bench waits on the page instead of a fixed time.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

const char* kPage = R"(<!doctype html><meta charset="utf-8">
<body style="margin:0;font:16px sans-serif;background:#fff">
<input id="f" style="margin:40px;width:320px" autofocus>
<script>
  let f = document.getElementById("f"), start = "";
  const say = (s) => webkit.messageHandlers.ref.postMessage(s);
  const textOf = () => (f.isContentEditable ? f.textContent : f.value).replace(/\u00a0/g, " ");
  function field(kind, text) {
    const next = document.createElement(kind === "big-editable" ? "div" : kind === "input" ? "input" : "textarea");
    next.id = "f";
    if (kind === "big-editable") {
      next.contentEditable = "true";
      next.style.cssText = "margin:40px;width:900px;height:700px;overflow-y:auto;border:1px solid #888;padding:14px;line-height:1.5";
    } else if (kind === "big-textarea") {
      next.style.cssText = "margin:40px;width:900px;height:700px;line-height:1.5";
    } else if (kind === "textarea") {
      next.rows = 2;
      next.style.cssText = "margin:40px;width:320px";
    } else {
      next.style.cssText = "margin:40px;width:320px";
    }
    f.replaceWith(next);
    f = next;
    start = text;
    clear();
  }
  function clear() {
    if (f.isContentEditable) {
      f.innerHTML = start ? start.split("\n\n").map((p) => "<p>" + p.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\n/g, "<br>") + "</p>").join("") : "<p><br></p>";
    } else {
      f.value = start;
    }
    f.focus();
    const r = document.createRange();
    r.selectNodeContents(f.isContentEditable ? (f.lastElementChild ?? f) : f);
    r.collapse(false);
    if (f.isContentEditable) { getSelection().removeAllRanges(); getSelection().addRange(r); }
    else f.setSelectionRange(f.value.length, f.value.length);
  }
  const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => say("\u0001done")));
  addEventListener("load", () => { f.focus(); say("\u0001ready"); });
</script>)";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer window) {
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(v);
  std::string s = text ? text : "";
  g_free(text);
  if (s == "\1ready") {
    gtk_window_present(GTK_WINDOW(window));
    std::printf("ready\n");
  } else if (s == "\1done") {
    std::printf("done\n");
  } else if (s.starts_with("holds:")) {
    std::printf("%s\n", s.c_str());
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
  g_free(line);
  if (!what.empty() && what.back() == '\n') what.pop_back();
  // The line's text after its word, as a script's string.
  auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "\"";
  };
  std::string js;
  if (what == "clear") js = "clear(); drawn()";
  else if (what == "value") js = "say(textOf())";
  else if (what.starts_with("holds ")) js = "say('holds:' + (textOf().endsWith(" + quoted(what.substr(6)) + ".replace(/\\\\n/g, '\\n')) ? 'yes' : 'no'))";
  else if (what.starts_with("field ")) {
    auto space = what.find(' ', 6);
    std::string kind = what.substr(6, space == std::string::npos ? std::string::npos : space - 6);
    std::string text = space == std::string::npos ? "" : what.substr(space + 1);
    if (kind == "input" || kind == "textarea" || kind == "big-textarea" || kind == "big-editable")
      js = "field(\"" + kind + "\", " + quoted(text) + ".replace(/\\\\n/g, '\\n')); drawn()";
  }
  if (!js.empty()) webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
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
