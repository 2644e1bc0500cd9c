// Driving the program's pages from the GTK main thread, for the desktop tests and the benches:
// turning the main loop until something holds, finding a window's web view, and running a script
// in a page for its value. Nothing here depends on the test framework.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace kivo::test {

// Turns the main loop until `pred` holds or `limit` has passed; a timer wakes the loop every
// `tick_ms` so that the predicate is seen even when nothing else happens. Its last value.
inline bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds limit, int tick_ms = 20) {
  auto end = std::chrono::steady_clock::now() + limit;
  guint tick = g_timeout_add(static_cast<guint>(tick_ms), +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = pred();
  while (!ok && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    ok = pred();
  }
  g_source_remove(tick);
  return ok;
}

// Turns the main loop for a while, as the program's own loop turns: one timer wakes it at the end
// and nothing else of ours does, so that a bench measuring the program while it spins measures
// only the program's own wake-ups (a short repeating tick here would be a couple of hundred a
// second of the harness's own).
inline void spin(std::chrono::milliseconds for_) {
  bool done = false;
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, for_.count())),
                     +[](gpointer flag) -> gboolean {
                       *static_cast<bool*>(flag) = true;
                       return G_SOURCE_REMOVE;
                     },
                     &done, nullptr);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

// The first web view inside a native window (or null).
inline WebKitWebView* find_web_view(void* native_window) {
  std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
    if (!w) return nullptr;
    if (WEBKIT_IS_WEB_VIEW(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* k = kids; k && !found; k = k->next) found = find(static_cast<GtkWidget*>(k->data));
    g_list_free(kids);
    return found;
  };
  GtkWidget* w = find(static_cast<GtkWidget*>(native_window));
  return w ? WEBKIT_WEB_VIEW(w) : nullptr;
}

// Runs `body` as the body of an async function in the view's page; its value as JSON, or
// {"__error": …} when the script threw, no view was given or no answer came within `limit`.
inline json call_page(WebKitWebView* view, const std::string& body, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  if (!view) return json{{"__error", "no window"}};
  // The answer's slot is shared with the callback: an answer that comes after the wait has given
  // up lands in the slot the callback still holds, not in this function's returned frame.
  auto out = std::make_shared<std::optional<json>>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<std::optional<json>>> slot(static_cast<std::shared_ptr<std::optional<json>>*>(data));
        auto& o = **slot;
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (!v) {
          o = json{{"__error", err ? err->message : "?"}};
          if (err) g_error_free(err);
          return;
        }
        gchar* s = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
        o = s ? json::parse(s, nullptr, false) : json(nullptr);
        g_free(s);
        g_object_unref(v);
      },
      new std::shared_ptr<std::optional<json>>(out));
  run_until([&] { return out->has_value(); }, limit);
  return out->value_or(json{{"__error", "no answer"}});
}

}  // namespace kivo::test
