#include "host/gtk_host.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>

#include "app/commands.hpp"
#include "bridge/file_origin.hpp"
#include "bridge/page_script.hpp"
#include "context/acl.hpp"
#include "context/app_address.hpp"
#include "context/csp.hpp"
#include "core/log.hpp"
#include "core/url_policy.hpp"
#include "host/allocator.hpp"
#include "host/field_keys.hpp"
#include "host/gtk_host_parts.hpp"
#include "host/input_order.hpp"
#include "host/web_processes.hpp"
#include "platform/random.hpp"

namespace fs = std::filesystem;

namespace kivo::host {

// ---------------------------------------------------------------- window thread

GtkMainThread::GtkMainThread() : owner_(std::this_thread::get_id()) {}

void GtkMainThread::post(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        try {
          (*f)();
        } catch (const std::exception& e) {
          log::error("host", "[Host] posted work failed: {}", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkMainThread::is_current() const { return std::this_thread::get_id() == owner_; }


// ---------------------------------------------------------------- helpers

namespace {

// A key the page script puts before every message: hex, so that it can never
// be mistaken for the start of the JSON text that follows.
std::string fresh_key() { return platform::random_hex(32); }

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended on purpose";
  }
  return "of an unknown reason";
}

// A page whose web process keeps ending is not loaded again forever.
constexpr int kMaxReloads = 5;
constexpr auto kReloadWindow = std::chrono::seconds(60);

}  // namespace

// ---------------------------------------------------------------- windows

// Texts reach our page through the page script's entry point, as the string
// literal of a script run in the page's own document. Of the engine's ways
// into a page this one holds the least here: a message's answer, or a
// function's argument, is copied several times over on its way (about four
// times its size beside the text, against twice for a script), and only text
// crosses at all (a byte array arrives as an object of numbered members, an
// ArrayBuffer as an empty object).
namespace {

// A text from which on handing it to the engine is worth giving back first what making it left free.
constexpr std::size_t kLargeText = std::size_t(1) << 20;

std::string receive_script(std::string_view text) {
  constexpr std::string_view head = "window.__kivoHost&&window.__kivoHost.__receive(\"", tail = "\")";
  // Counted first, so that the script is made once at its size.
  std::size_t size = head.size() + text.size() + tail.size();
  for (char c : text) {
    if (c == '"' || c == '\\') size += 1;
    else if (static_cast<unsigned char>(c) < 0x20) size += 5;
  }
  std::string s;
  s.reserve(size);
  s += head;
  for (char c : text) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      s += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      s += c;
    }
  }
  s += tail;
  return s;
}

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

// Answers one page message exactly once. A message from our page's own
// document is answered through its entry point, and its own answer is null:
// the page script then waits for the reply, which may come after that answer
// (the engine runs a script in its own time). A message from anywhere else
// gets its answer as the message's own.
struct Replier {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* ctx = nullptr;
  WebKitWebView* view = nullptr;  // set for our page's own messages
  Replier(WebKitScriptMessageReply* r, JSCContext* c, WebKitWebView* v)
      : reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))),
        view(v ? WEBKIT_WEB_VIEW(g_object_ref(v)) : nullptr) {}
  ~Replier() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
    if (view) g_object_unref(view);
  }
  void text(std::string t) {
    JSCValue* v = nullptr;
    if (view && app_page(view)) {
      const std::string script = receive_script(t);
      const bool large = t.size() >= kLargeText;
      std::string().swap(t);  // gone before the engine makes its copies
      // The engine's copies come from an allocator of its own, which cannot reuse what the
      // answer's value and text left free here: that goes back to the system first.
      if (large) ::malloc_trim(0);
      run_script(view, script);
      v = jsc_value_new_null(ctx);
    } else {
      v = jsc_value_new_string(ctx, t.c_str());
    }
    std::string().swap(t);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

// Events reach the page the same way, in its own document only. The windows that hear one event
// are handed the one script, made for the first of them.
struct ViewLink final : bridge::PageLink {
  explicit ViewLink(WebKitWebView* v) : view(v) {}
  void deliver(const std::shared_ptr<const std::string>& text) override {
    if (app_page(view)) run_script(view, receive_script(*text));
  }
  void deliver_shared(const std::shared_ptr<const std::string>& text, std::shared_ptr<const void>& shared) override {
    if (!app_page(view)) return;
    if (!shared) shared = std::make_shared<const std::string>(receive_script(*text));
    run_script(view, *static_cast<const std::string*>(shared.get()));
  }
  WebKitWebView* view;
};

gboolean GtkHost::Impl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The message's UTF-8 text, made once from the engine's string and read where it lies: the
  // bridge keeps this one buffer for what a command reads as text, and copies nothing of it.
  std::shared_ptr<gchar> raw(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr, &g_free);
  std::string_view text = raw ? std::string_view(raw.get()) : std::string_view();
  // The page script of our own top frame starts every message with the
  // window's key; any other frame of the view (or a page that navigated
  // here from outside) counts as another origin and reaches nothing.
  auto origin = context::PageOrigin::other;
  if (w->app && app_page(w->view) && !w->key.empty() && text.starts_with(w->key)) {
    origin = context::PageOrigin::app;
    text.remove_prefix(w->key.size());
  }
  auto r = std::make_shared<Replier>(reply, jsc_value_get_context(value),
                                     origin == context::PageOrigin::app ? w->view : nullptr);
  if (!w->page) {
    r->text(bridge::Bridge::reply_text(0, fail("The host received a message from a page it does not know.")));
    return TRUE;
  }
  w->host->bridge_->receive(w->page, bridge::Message{text, std::move(raw)}, origin,
                            [r](std::string answer) { r->text(std::move(answer)); });
  return TRUE;
}

void GtkHost::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_COMMITTED || !w->app) return;
  // A new document: the old page's listens end with it.
  auto& bridge = *w->host->bridge_;
  if (w->page) bridge.close_page(w->page);
  w->page = bridge.open_page(w->label, std::make_shared<ViewLink>(view));
}

void GtkHost::Impl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto now = std::chrono::steady_clock::now();
  std::erase_if(w->endings, [&](auto t) { return now - t > kReloadWindow; });
  w->endings.push_back(now);
  if (w->page) {
    w->host->bridge_->close_page(w->page);
    w->page = 0;
  }
  if (w->host->quitting_) return;  // the host ends it on its way out
  if (static_cast<int>(w->endings.size()) > kMaxReloads) {
    log::error("host", "[Host] the web process of window {} ended because {}, {} times within a minute; not loading "
               "it again", w->label, termination_reason(reason), w->endings.size());
    return;
  }
  // The page restores its own state (the console its saved live state, an
  // output window its projection fragment) from the address it was given.
  std::string uri = w->home.empty() ? std::string(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "")
                                    : w->home;
  log::warn("host", "[Host] the web process of window {} ended because {}; loading {} again", w->label,
            termination_reason(reason), uri);
  if (!uri.empty()) webkit_web_view_load_uri(view, uri.c_str());
}

void GtkHost::Impl::open_outside(const std::string& label, const std::string& uri) {
  if (auto ok = check_openable_url(uri); !ok) {
    log::warn("host", "[Host] window {}: {}", label, ok.error());
    return;
  }
  host.open_url(uri, [label, uri](Result<void> r) {
    if (!r) log::warn("host", "[Host] window {} could not open {}: {}", label, uri, r.error());
  });
}

gboolean GtkHost::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = uri_c ? uri_c : "";
  bool by_operator = webkit_navigation_action_is_user_gesture(action) ||
                     webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (!w->app) {
    // Browser tabs stay on the web; they open no windows of their own. Frames
    // may still hold blank, inline and blob documents.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (tab_web_uri(uri) || uri == "about:blank" || uri == "about:srcdoc" || starts_with_ci(uri, "blob:") ||
        starts_with_ci(uri, "data:"))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    if (w->tab.refused) w->tab.refused(uri);
    return TRUE;
  }
  // App windows stay inside the app origin. A web, mail or phone address the
  // operator followed opens with the desktop's handler instead.
  bool inside = app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc" || starts_with_ci(uri, "blob:") ||
                starts_with_ci(uri, "data:");
  if (inside && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (!inside && by_operator && check_openable_url(uri)) w->host->impl_->open_outside(w->label, uri);
  else if (!inside) log::info("host", "[Host] window {} stays in the app; refused to navigate to {}", w->label, uri);
  return TRUE;
}

gboolean GtkHost::Impl::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->host->window_moved(w->label);
  return FALSE;
}

// A browser tab's top-level loads: the start and each redirect report the
// address, the end clears the pending load.
void GtkHost::Impl::on_tab_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && tab_web_uri(uri) && w->tab.navigated) w->tab.navigated(uri);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A load left for a newer one has not finished a page: the newer one still replaces it.
    bool cancelled = std::exchange(w->cancelled, false);
    if (!cancelled && w->tab.finished) w->tab.finished();
  }
}

gboolean GtkHost::Impl::on_tab_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) w->cancelled = true;
  return FALSE;
}

void GtkHost::Impl::on_tab_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (w->tab.title) w->tab.title(title ? title : "");
}

gboolean GtkHost::Impl::on_permission(WebKitWebView*, WebKitPermissionRequest* req, gpointer data) {
  auto* w = static_cast<Window*>(data);
  bool allow = false;
  if (w->app && app_page(w->view)) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(req)) {
      auto* um = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(req);
      allow = webkit_user_media_permission_is_for_audio_device(um) && !webkit_user_media_permission_is_for_video_device(um) &&
              !webkit_user_media_permission_is_for_display_device(um);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(req)) {
      allow = true;
    }
  }
  if (allow) webkit_permission_request_allow(req);
  else webkit_permission_request_deny(req);
  return TRUE;
}

void GtkHost::Impl::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkHost* host = w->host;
  if (w->ucm) g_signal_handlers_disconnect_by_data(w->ucm, w);
  if (w->page) host->bridge_->close_page(w->page);
  std::string label = w->label;
  host->windows_.erase(label);  // frees w
  if (!host->quitting_) host->window_destroyed(label);
  if (host->windows_.empty() && !host->quitting_) {
    if (host->on_last_closed_) host->on_last_closed_();
    else host->quit();
  }
}

gboolean GtkHost::Impl::on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
  static_cast<Window*>(data)->fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// Files dropped on an app window count as chosen by the operator (the asset
// scope and the commands that take a picked file accept them), and the page
// hears "drag_drop" {paths, position}. The web view still gets the drop.
// The data may arrive while the pointer moves (WebKit asks for it to answer
// the page's dragover) or only after the drop.
namespace {
void announce_drop(GtkHost::Window& w, App& app) {
  json paths = json::array();
  for (auto& p : w.pending_drop) {
    remember_picked_path(app, p);
    w.host->grant_path(p);
    paths.push_back(p);
  }
  w.pending_drop.clear();
  w.dropping = false;
  try {
    app.events().emit_to(w.label, "drag_drop", json{{"paths", paths}, {"position", {{"x", w.drop_x}, {"y", w.drop_y}}}});
  } catch (const std::exception& e) {
    log::warn("host", "[Host] drop event failed: {}", e.what());
  }
}
}  // namespace

void GtkHost::Impl::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* sel, guint, guint,
                                 gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->pending_drop.clear();
  gchar** uris = gtk_selection_data_get_uris(sel);
  if (uris) {
    for (gchar** u = uris; *u; ++u) {
      if (gchar* p = g_filename_from_uri(*u, nullptr, nullptr)) {
        w->pending_drop.emplace_back(p);
        g_free(p);
      }
    }
    g_strfreev(uris);
  }
  if (w->dropping) {
    if (w->pending_drop.empty()) w->dropping = false;
    else announce_drop(*w, w->host->app_);
  }
}

gboolean GtkHost::Impl::on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->drop_x = x;
  w->drop_y = y;
  if (w->pending_drop.empty()) w->dropping = true;  // announced when the data comes
  else announce_drop(*w, w->host->app_);
  return FALSE;
}
// ---------------------------------------------------------------- GtkHost

bool GtkHost::init_toolkit() { return gtk_init_check(nullptr, nullptr); }

GtkHost::GtkHost(App& app, HostOptions options)
    : app_(app), options_(std::move(options)), bridge_(std::make_unique<bridge::Bridge>(app)),
      impl_(std::make_unique<Impl>(*this)) {
  std::string base = (options_.website_data_dir / "data").string();
  std::string cache = (options_.website_data_dir / "cache").string();
  impl_->data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
  impl_->app_ctx = webkit_web_context_new_with_website_data_manager(impl_->data);
  impl_->serve_app_origin();
  impl_->tab_ctx = webkit_web_context_new_ephemeral();
  // The allocator tuning, here and (through the extension, before any page runs) in every web process.
  bool tuned = tune_allocator();
  if (options_.web_extensions_dir) {
    std::string dir = options_.web_extensions_dir->string();
    webkit_web_context_set_web_extensions_directory(impl_->app_ctx, dir.c_str());
    webkit_web_context_set_web_extensions_directory(impl_->tab_ctx, dir.c_str());
  }
  log::info("host", "[Host] allocator tuning {}; web extensions from {}", tuned ? "applied" : "not available in this engine",
            options_.web_extensions_dir ? options_.web_extensions_dir->string() : std::string("nowhere"));
  auto renderer = options_.acceleration == Acceleration::automatic ? probe_gl_renderer() : std::nullopt;
  accelerate_ = use_acceleration(options_.acceleration, renderer);
  // The policy alone still leaves the pages in composited layers painted on the CPU; WebKit's own
  // switch draws them straight into the view. It is set here, before the first view is made, so
  // that the web processes started later inherit it; an operator's own setting of it is kept.
  if (!accelerate_) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  log::info("host", "[Host] accelerated compositing {} (setting {}, GL renderer {})", accelerate_ ? "on" : "off",
            acceleration_name(options_.acceleration), renderer ? "\"" + *renderer + "\"" : std::string("not asked or none"));
  int n = options_.default_icon_size;
  if (n > 0 && options_.default_icon.size() == static_cast<std::size_t>(n) * n * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(options_.default_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4,
                                               nullptr, nullptr);
    GdkPixbuf* owned = gdk_pixbuf_copy(icon);  // GTK keeps it past our buffer
    g_object_unref(icon);
    gtk_window_set_default_icon(owned);
    g_object_unref(owned);
  }

  if (options_.scope) app_.manage(options_.scope);
}

GtkHost::~GtkHost() {
  quitting_ = true;
  // The pages' web processes end with the host, at once: WebKit lets a process whose page is busy
  // run on for up to 10 s after its program has gone. Gone means reaped or a zombie, so the
  // program exits only once its web processes no longer run.
  const auto web = child_web_processes();
  for (auto& [label, w] : windows_)
    if (w->view) webkit_web_view_terminate_web_process(w->view);
  if (!wait_until_ended(web, std::chrono::seconds(3), [] { while (g_main_context_iteration(nullptr, FALSE)) {} }))
    log::warn("host", "[Host] a web process still runs after its windows were ended");
  if (impl_->dialog_window) gtk_widget_destroy(impl_->dialog_window);
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->win);
  impl_->alive.reset();
  g_clear_object(&impl_->tab_ctx);
  g_clear_object(&impl_->app_ctx);
  g_clear_object(&impl_->data);
}

GtkHost::Window* GtkHost::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void GtkHost::grant_path(const fs::path& p) {
  if (!options_.scope) return;
  std::error_code ec;
  if (fs::is_directory(p, ec)) options_.scope->allow_picked_folder(p);
  else options_.scope->allow_picked_file(p);
}

bool GtkHost::create_window(const WindowConfig& c) {
  if (c.label.empty() || windows_.contains(c.label)) return false;
  auto w = std::make_unique<Window>();
  w->host = this;
  w->label = c.label;
  w->app = !c.browser_tab;
  if (w->app) w->group = c.process_group;
  w->monitor = c.monitor;
  if (c.browser_tab) w->tab = c.tab;

  std::string uri = c.url;
  if (w->app) {
    if (!app_uri(uri)) uri = context::app_address(kAppOrigin, uri);
  } else if (!tab_web_uri(uri)) {
    log::warn("host", "[Host] browser tab {} refused a non-web address", c.label);
    return false;
  }
  w->home = uri;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->win = win;
  GtkWindow* gw = GTK_WINDOW(win);
  gtk_window_set_title(gw, c.title ? c.title->c_str() : options_.default_title.c_str());
  gtk_window_set_default_size(gw, std::max(1, c.width), std::max(1, c.height));
  gtk_window_set_decorated(gw, c.decorations);
  gtk_window_set_keep_above(gw, c.always_on_top);
  gtk_window_set_resizable(gw, c.resizable);
  gtk_window_set_skip_taskbar_hint(gw, c.skip_taskbar);
  gtk_window_set_focus_on_map(gw, c.focus);
  if (c.transparent) {
    if (GdkVisual* v = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, v);
    gtk_widget_set_app_paintable(win, TRUE);
  }
  // Each window leads a group of its own, which its owned windows and its dialogs join: a modal
  // dialog of the console then holds the console's keys and pointer, not the outputs'.
  Window* owner = c.owner ? find(*c.owner) : nullptr;
  if (owner) {
    gtk_window_set_transient_for(gw, GTK_WINDOW(owner->win));
    gtk_window_set_destroy_with_parent(gw, TRUE);
    gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(owner->win)), gw);
  } else {
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, gw);
    g_object_unref(group);  // the window holds it
  }
  if (c.browser_tab) {
    // A borderless pane over the console's page, never a window of its own.
    gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_pager_hint(gw, TRUE);
  }
  if (c.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  if (c.x && c.y) gtk_window_move(gw, *c.x, *c.y);
  if (c.maximized) gtk_window_maximize(gw);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      settings, accelerate_ ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (w->app) {
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, options_.mock_capture_devices);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    w->ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, "kivo", nullptr);
    g_signal_connect(w->ucm, "script-message-with-reply-received::kivo", G_CALLBACK(&Impl::on_message), w.get());
    w->key = fresh_key();
    std::string script = bridge::page_script({.label = c.label,
                                              .file_base = file_origin_ ? file_origin_->file_base() : "about:blank#",
                                              .bundled_base = file_origin_ ? file_origin_->bundled_base() : "about:blank#",
                                              .webkit_key = w->key,
                                              .socket_url = std::nullopt});
    std::string pattern = std::string(kAppOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->ucm, us);
    webkit_user_script_unref(us);
    // Outputs start media when the console puts it live, with no gesture in their own window.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // A window of a group joins the web process of an open window of that group; the view keeps
    // its own content manager (its label and key), settings and policies.
    WebKitWebView* related = nullptr;
    if (!w->group.empty())
      for (auto& [label, other] : windows_)
        if (other->app && other->group == w->group && other->view) {
          related = other->view;
          break;
        }
    if (related)
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                             w->ucm, "settings", settings, "website-policies", policies, nullptr));
    else
      w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->app_ctx,
                                             "user-content-manager", w->ucm, "settings", settings, "website-policies",
                                             policies, nullptr));
    g_object_unref(policies);
    g_object_unref(w->ucm);  // the view holds it
  } else {
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->tab_ctx, "settings", settings, nullptr));
  }
  g_object_unref(settings);

  GdkRGBA bg{0, 0, 0, 0};
  if (c.background) bg = {c.background->r / 255.0, c.background->g / 255.0, c.background->b / 255.0, c.background->a / 255.0};
  else if (!c.transparent) bg = {1, 1, 1, 1};
  webkit_web_view_set_background_color(w->view, &bg);
  if (c.background && !c.transparent) {
    // The window behind the view paints the same colour before the page does.
    GtkCssProvider* css = gtk_css_provider_new();
    char rule[96];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", c.background->r,
                  c.background->g, c.background->b, c.background->a / 255.0);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  // A press typed right after keys acts on every key before it (the view's pointer and keyboard
  // otherwise reach the page on queues of their own).
  if (w->app) keep_input_order(w->view, w->ucm, (std::string(kAppOrigin) + "/*").c_str());
  if (w->app) hear_field_focus(w->view, w->ucm, (std::string(kAppOrigin) + "/*").c_str());  // for the menu's shortcuts
  webkit_web_view_set_zoom_level(w->view, c.zoom > 0 ? c.zoom : 1.0);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));

  g_signal_connect(win, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());
  g_signal_connect(win, "window-state-event", G_CALLBACK(&Impl::on_window_state), w.get());
  g_signal_connect(win, "configure-event", G_CALLBACK(&Impl::on_configure), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
  g_signal_connect(w->view, "permission-request", G_CALLBACK(&Impl::on_permission), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), w.get());
  if (w->app) {
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), w.get());
    g_signal_connect(w->view, "script-dialog", G_CALLBACK(&Impl::on_script_dialog), w.get());
    g_signal_connect(w->view, "run-file-chooser", G_CALLBACK(&Impl::on_file_chooser), w.get());
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), w.get());
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), w.get());
  } else {
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&Impl::on_tab_load_changed), w.get());
    g_signal_connect(w->view, "notify::title", G_CALLBACK(&Impl::on_tab_title), w.get());
    g_signal_connect(w->view, "load-failed", G_CALLBACK(&Impl::on_tab_load_failed), w.get());
  }

  Window* raw = w.get();
  windows_.emplace(c.label, std::move(w));
  gtk_widget_show(GTK_WIDGET(raw->view));
  gtk_widget_realize(win);
  webkit_web_view_load_uri(raw->view, uri.c_str());
  if (c.fullscreen) set_fullscreen(c.label, true);
  if (c.visible) gtk_widget_show(win);
  return true;
}

void GtkHost::quit() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkHost::run() {
  if (windows_.empty()) return;
  gtk_main();
}

Result<std::string> GtkHost::clipboard_read_text() {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* text = gtk_clipboard_wait_for_text(cb);
  if (!text) return fail("The clipboard contents were not available in the requested format or the clipboard is empty.");
  std::string out(text);  // ends at the first NUL
  g_free(text);
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
    return fail(
        "The image or the text that was about the be transferred to/from the clipboard could not be converted to the "
        "appropriate format.");
  return out;
}

Result<void> GtkHost::clipboard_write_text(const std::string& text) {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return {};
}

void GtkHost::open_url(const std::string& url, std::function<void(Result<void>)> done) {
  using Done = std::function<void(Result<void>)>;
  // The launch does not wait for the opened program.
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Done> fn(static_cast<Done*>(data));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(res, &err)) {
          (*fn)({});
          return;
        }
        std::string msg = err ? err->message : "the address could not be opened";
        g_clear_error(&err);
        (*fn)(fail(msg));
      },
      new Done(std::move(done)));
}

}  // namespace kivo::host
