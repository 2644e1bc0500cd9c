#pragma once
// What the parts of the GTK host share: a window's record, the signal handlers
// and the addresses of the app origin. Only the host's own files include it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "host/gtk_host.hpp"

namespace kivo::host {

inline bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (g_ascii_tolower(s[i]) != prefix[i]) return false;
  return true;
}

inline bool app_uri(std::string_view uri) { return uri.starts_with(std::string(kAppOrigin) + "/"); }

inline bool app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && app_uri(uri);
}

// The only addresses a browser tab loads at the top level.
inline bool tab_web_uri(const std::string& uri) {
  return starts_with_ci(uri, "http://") || starts_with_ci(uri, "https://");
}

// ---------------------------------------------------------------- windows

struct GtkHost::Window {
  GtkHost* host = nullptr;
  std::string label;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool app = false;     // app origin: bridge, events, asset scheme
  std::string group;    // windows of one group share their web process
  std::string key;      // what the page script's messages start with
  std::string home;     // the address the window was last asked to load
  bridge::Bridge::PageId page = 0;
  std::optional<int> monitor;
  bool fullscreen = false;
  std::vector<std::string> pending_drop;
  bool dropping = false;
  int drop_x = 0, drop_y = 0;
  std::vector<std::chrono::steady_clock::time_point> endings;  // web process terminations
  TabHandlers tab;      // browser tabs: what the core hears of their browsing
  bool cancelled = false;  // the load in hand gave way to a newer one
};

struct GtkHost::Impl {
  GtkHost& host;
  WebKitWebsiteDataManager* data = nullptr;
  WebKitWebContext* app_ctx = nullptr;
  WebKitWebContext* tab_ctx = nullptr;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  explicit Impl(GtkHost& h) : host(h) {}

  // Registers the app scheme on the app context and starts the local-file server.
  void serve_app_origin();
  static void on_app_scheme(WebKitURISchemeRequest* req, gpointer data);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer data);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer data);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data);
  static void on_tab_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_tab_title(WebKitWebView*, GParamSpec*, gpointer data);
  static gboolean on_tab_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data);
  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data);

  // The program's dialogs (dialogs_gtk.cpp): one on screen at a time, owned by the console window.
  struct DialogAsk {
    std::string key;     // the question; an equal ask while this one is open or waiting is a repeat
    std::string window;  // the asking window: the owner when there is no console
    std::function<GtkWidget*()> build;
    // Hears the answer; the dialog is null for a repeat, which counts as dismissed, and the
    // response GTK_RESPONSE_NONE when the dialog went without one.
    std::function<void(GtkDialog*, int response)> answer;
  };
  std::deque<DialogAsk> dialogs;      // the front one is on screen while dialog_window is set
  GtkWidget* dialog_window = nullptr;
  void ask_dialog(DialogAsk ask);
  void show_next_dialog();
  void end_dialog(GtkWidget* dialog, int response);
  GtkWindow* dialog_parent(const std::string& asking) const;

  // A web address a page wants to leave the app for goes to the desktop's browser.
  void open_outside(const std::string& label, const std::string& uri);
};

}  // namespace kivo::host
