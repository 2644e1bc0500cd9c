#include "host/gtk_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "context/acl.hpp"
#include "core/dispatcher.hpp"
#include "core/log.hpp"
#include "host/page_script.hpp"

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

std::optional<ByteRange> parse_range(std::string_view h, std::uint64_t size) {
  // One range of the form "bytes=a-b", "bytes=a-" or "bytes=-n"; others are ignored.
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  h = trim(h);
  if (!h.starts_with("bytes=")) return std::nullopt;
  h.remove_prefix(6);
  if (h.find(',') != std::string_view::npos) return std::nullopt;
  auto dash = h.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto a = trim(h.substr(0, dash)), b = trim(h.substr(dash + 1));
  auto num = [](std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  };
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {
    if (!num(b, y)) return std::nullopt;
    if (y == 0 || size == 0) return ByteRange{1, 0};
    return ByteRange{size - std::min(y, size), size - 1};
  }
  if (!num(a, x)) return std::nullopt;
  if (x >= size) return ByteRange{1, 0};
  if (b.empty()) return ByteRange{x, size - 1};
  if (!num(b, y) || y < x) return std::nullopt;
  return ByteRange{x, std::min(y, size - 1)};
}

std::optional<fs::path> asset_uri_path(std::string_view uri) {
  std::string prefix = std::string(kAssetOrigin) + "/";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string rest(uri.substr(prefix.size()));
  if (auto q = rest.find_first_of("?#"); q != std::string::npos) rest.resize(q);
  char* decoded = g_uri_unescape_string(rest.c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string path(decoded);
  g_free(decoded);
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  if (path.front() != '/') path.insert(path.begin(), '/');
  return fs::path(path);
}

std::pair<std::string, std::string> add_script_nonce(std::string html, std::string csp, const std::string& nonce) {
  std::string attr = " nonce=\"" + nonce + "\"";
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    std::size_t after = pos + 7;
    if (after < html.size() && (html[after] == '>' || html[after] == ' ' || html[after] == '\n' || html[after] == '\t')) {
      html.insert(after, attr);
      pos = after + attr.size();
    } else {
      pos = after;
    }
  }
  std::string source = "'nonce-" + nonce + "'";
  auto at = csp.find("script-src");
  if (at == std::string::npos) {
    csp += (csp.empty() ? "" : "; ") + std::string("script-src ") + source;
  } else {
    auto end = csp.find(';', at);
    if (end == std::string::npos) end = csp.size();
    csp.insert(end, " " + source);
  }
  return {std::move(html), std::move(csp)};
}

namespace {

std::string fresh_nonce() {
  std::random_device rd;
  std::uint8_t bytes[16];
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rd());
  gchar* b64 = g_base64_encode(bytes, sizeof bytes);
  std::string s(b64);
  g_free(b64);
  return s;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (g_ascii_tolower(s[i]) != prefix[i]) return false;
  return true;
}

bool app_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && std::string_view(uri).starts_with(std::string(kAppOrigin) + "/");
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
  }
}

void finish(WebKitURISchemeRequest* req, int status, const std::string& mime, GBytes* body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  auto* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), reason_of(status));
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  auto* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

void finish_empty(WebKitURISchemeRequest* req, int status,
                  const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  GBytes* b = g_bytes_new(nullptr, 0);
  finish(req, status, "text/plain", b, headers);
  g_bytes_unref(b);
}

std::string bare_mime(const std::string& m) {
  auto semi = m.find(';');
  return semi == std::string::npos ? m : m.substr(0, semi);
}

constexpr std::uint64_t kMaxRangeChunk = 4u << 20;

}  // namespace

// ---------------------------------------------------------------- windows

struct GtkHost::Window {
  GtkHost* host = nullptr;
  std::string label;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool app = false;     // app origin: bridge, events, asset scheme
  bool events = false;  // may listen and emit
  std::optional<int> monitor;
  bool fullscreen = false;
  std::vector<std::string> pending_drop;
  bool dropping = false;
  int drop_x = 0, drop_y = 0;
};

// Answers one page message exactly once.
struct Replier {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* ctx = nullptr;
  Replier(WebKitScriptMessageReply* r, JSCContext* c) : reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))) {}
  ~Replier() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  }
  void answer(const json& message) {
    std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
  void value(const json& v) { answer(json{{"value", v}}); }
  void error(const std::string& e) { answer(json{{"error", e}}); }
};

struct GtkHost::Impl {
  GtkHost& host;
  WebKitWebsiteDataManager* data = nullptr;
  WebKitWebContext* app_ctx = nullptr;
  WebKitWebContext* tab_ctx = nullptr;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  explicit Impl(GtkHost& h) : host(h) {}

  static void on_app_scheme(WebKitURISchemeRequest* req, gpointer data);
  static void on_asset_scheme(WebKitURISchemeRequest* req, gpointer data);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer data);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer data);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data);

  void handle(Window& w, const json& msg, std::shared_ptr<Replier> r);
  void message_box(Window& w, const std::string& text, bool question, std::shared_ptr<Replier> r);
  void file_dialog(Window& w, const json& options, bool save, std::shared_ptr<Replier> r);
  void deliver(const std::optional<std::string>& target, const std::string& script);
};

void GtkHost::Impl::on_app_scheme(WebKitURISchemeRequest* req, gpointer data) {
  auto& self = static_cast<Impl*>(data)->host;
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  if (!uri.starts_with(std::string(kAppOrigin) + "/") || !self.options_.serve_app) {
    finish_empty(req, 404);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(req);
  HttpResponse r;
  try {
    r = self.options_.serve_app(path);
  } catch (const std::exception& e) {
    log::error("host", "[Host] serving {} failed: {}", path, e.what());
    finish_empty(req, 500);
    return;
  }
  auto headers = r.headers;
  std::string mime = bare_mime(r.mime);
  if (r.csp) {
    std::string csp = *r.csp;
    if (mime == "text/html" && r.fill_nonce) {
      auto [html, policy] =
          add_script_nonce(std::string(r.body.begin(), r.body.end()), std::move(csp), fresh_nonce());
      r.body.assign(html.begin(), html.end());
      csp = std::move(policy);
    }
    headers.emplace_back("Content-Security-Policy", csp);
  }
  headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
  headers.emplace_back("Cache-Control", "no-cache");
  GBytes* b = g_bytes_new(r.body.data(), r.body.size());
  finish(req, r.status, mime, b, headers);
  g_bytes_unref(b);
}

void GtkHost::Impl::on_asset_scheme(WebKitURISchemeRequest* req, gpointer data) {
  auto& self = static_cast<Impl*>(data)->host;
  std::vector<std::pair<std::string, std::string>> headers = {{"Access-Control-Allow-Origin", "*"},
                                                              {"Accept-Ranges", "bytes"},
                                                              {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges"}};
  // Only pages of the app origin load local files.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  auto path = asset_uri_path(webkit_uri_scheme_request_get_uri(req));
  if (!view || !app_page(view) || !path) {
    finish_empty(req, 403, headers);
    return;
  }
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(*path, ec);
  if (ec || !self.asset_allowed(canonical)) {
    finish_empty(req, 403, headers);
    return;
  }
  if (!fs::is_regular_file(canonical, ec)) {
    finish_empty(req, 404, headers);
    return;
  }
  std::uint64_t size = fs::file_size(canonical, ec);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(canonical.c_str(), nullptr, 0, &uncertain);
  gchar* mime_c = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string mime = mime_c ? mime_c : "application/octet-stream";
  g_free(mime_c);
  g_free(type);

  std::optional<ByteRange> range;
  if (auto* rh = webkit_uri_scheme_request_get_http_headers(req)) {
    if (const char* v = soup_message_headers_get_one(rh, "Range")) range = parse_range(v, size);
  }
  if (range && range->first > range->last) {
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    finish_empty(req, 416, headers);
    return;
  }
  if (!range) {
    GFile* f = g_file_new_for_path(canonical.c_str());
    GError* err = nullptr;
    GFileInputStream* in = g_file_read(f, nullptr, &err);
    g_object_unref(f);
    if (!in) {
      g_error_free(err);
      finish_empty(req, 404, headers);
      return;
    }
    auto* resp = webkit_uri_scheme_response_new(G_INPUT_STREAM(in), static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
    auto* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(in);
    return;
  }
  std::uint64_t last = std::min(range->last, range->first + kMaxRangeChunk - 1);
  std::string buf(last - range->first + 1, '\0');
  std::ifstream in(canonical, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(range->first));
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  buf.resize(static_cast<std::size_t>(in.gcount()));
  if (buf.empty()) {
    finish_empty(req, 404, headers);
    return;
  }
  last = range->first + buf.size() - 1;
  headers.emplace_back("Content-Range",
                       "bytes " + std::to_string(range->first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  GBytes* b = g_bytes_new(buf.data(), buf.size());
  finish(req, 206, mime, b, headers);
  g_bytes_unref(b);
}

gboolean GtkHost::Impl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto r = std::make_shared<Replier>(reply, jsc_value_get_context(value));
  json msg;
  try {
    gchar* text = jsc_value_to_string(value);
    std::string s = text ? text : "";
    g_free(text);
    msg = json::parse(s);
    if (!msg.is_object() || !msg.contains("op") || !msg["op"].is_string()) throw std::runtime_error("bad message");
  } catch (const std::exception&) {
    r->error("The host received a malformed message.");
    return TRUE;
  }
  // A page of another origin (after a navigation) reaches nothing.
  if (!w->app || !app_page(w->view)) {
    std::string cmd = msg.value("op", "") == "invoke" && msg.contains("cmd") && msg["cmd"].is_string()
                          ? msg["cmd"].get<std::string>()
                          : "plugin:" + msg.value("op", std::string("unknown"));
    r->error("Command " + cmd + " not allowed by ACL");
    return TRUE;
  }
  w->host->impl_->handle(*w, msg, std::move(r));
  return TRUE;
}

void GtkHost::Impl::handle(Window& w, const json& msg, std::shared_ptr<Replier> r) {
  App& app = host.app_;
  std::string op = msg["op"];
  auto text_of = [&](const char* key) -> std::string {
    auto it = msg.find(key);
    return it != msg.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // The host commands behind each message, checked against the capability.
  static const std::map<std::string, std::string> kPlugin = {
      {"emit", "plugin:event|emit"},         {"emit_to", "plugin:event|emit_to"},
      {"alert", "plugin:dialog|message"},    {"confirm", "plugin:dialog|message"},
      {"dialog_open", "plugin:dialog|open"}, {"dialog_save", "plugin:dialog|save"},
  };
  std::string command = op == "invoke" ? text_of("cmd")
                        : op == "open_url" ? (text_of("via") == "shell" ? "plugin:shell|open" : "plugin:opener|open_url")
                        : kPlugin.contains(op) ? kPlugin.at(op) : "plugin:" + op;
  if (auto ok = context::check_call(command, w.label, context::PageOrigin::app); !ok) return r->error(ok.error());
  try {
    if (op == "invoke") {
      std::string cmd = text_of("cmd");
      json args = msg.contains("args") ? msg["args"] : json::object();
      auto alive = std::weak_ptr<bool>(this->alive);
      app.dispatcher().dispatch(cmd, std::move(args), w.label, [&app, r, alive](Result<json> result) {
        auto answer = [r, result = std::move(result)] {
          if (result) r->value(*result);
          else r->error(result.error());
        };
        if (app.main_thread().is_current()) answer();
        else app.post([alive, answer = std::move(answer)] {
          if (!alive.expired()) answer();
        });
      });
    } else if (op == "emit" || op == "emit_to") {
      json payload = msg.contains("payload") ? msg["payload"] : json(nullptr);
      if (op == "emit") app.events().emit(text_of("event"), payload);
      else app.events().emit_to(text_of("target"), text_of("event"), payload);
      r->value(nullptr);
    } else if (op == "alert" || op == "confirm") {
      message_box(w, text_of("message"), op == "confirm", std::move(r));
    } else if (op == "open_url") {
      std::string url = text_of("url");
      bool in_scope = text_of("via") == "shell" ? context::shell_open_allowed(url) : context::opener_url_allowed(url);
      if (!in_scope) return r->error("Refused to open \"" + url + "\": the address is outside the allowed scope.");
      auto res = host.open_url(url);
      if (res) r->value(nullptr);
      else r->error(res.error());
    } else if (op == "dialog_open" || op == "dialog_save") {
      file_dialog(w, msg.contains("options") && msg["options"].is_object() ? msg["options"] : json::object(),
                  op == "dialog_save", std::move(r));
    } else {
      r->error("Command plugin:" + op + " not allowed by ACL");
    }
  } catch (const std::exception& e) {
    r->error(e.what());
  }
}

void GtkHost::Impl::message_box(Window& w, const std::string& text, bool question, std::shared_ptr<Replier> r) {
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(w.win), GTK_DIALOG_DESTROY_WITH_PARENT,
                                        question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                        question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), gtk_window_get_title(GTK_WINDOW(w.win)));
  auto* box = new std::shared_ptr<Replier>(std::move(r));
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
        auto* rep = static_cast<std::shared_ptr<Replier>*>(data);
        if (*rep) {
          (*rep)->value(response == GTK_RESPONSE_OK);
          rep->reset();
        }
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      box, +[](gpointer data, GClosure*) {
        auto* rep = static_cast<std::shared_ptr<Replier>*>(data);
        if (*rep) (*rep)->value(false);
        delete rep;
      },
      GConnectFlags(0));
  gtk_widget_show(d);
}

void GtkHost::Impl::file_dialog(Window& w, const json& o, bool save, std::shared_ptr<Replier> r) {
  bool directory = o.value("directory", false);
  bool multiple = !save && o.value("multiple", false);
  std::string title = o.contains("title") && o["title"].is_string() ? o["title"].get<std::string>()
                                                                     : (save ? "Save" : "Open");
  auto action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                     : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileChooserNative* dlg = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(w.win), action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dlg);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto it = o.find("defaultPath"); it != o.end() && it->is_string()) {
    fs::path p = it->get<std::string>();
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  if (auto it = o.find("filters"); it != o.end() && it->is_array()) {
    for (auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
      if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
        for (auto& e : *ex)
          if (e.is_string()) {
            std::string ext = e.get<std::string>();
            std::string pattern = "*." + ext;
            gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : pattern.c_str());
          }
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  struct Pending {
    std::shared_ptr<Replier> r;
    GtkHost* host;
    bool multiple, directory;
  };
  auto* p = new Pending{std::move(r), &host, multiple, directory};
  g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* pend = static_cast<Pending*>(data);
                     json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       json list = json::array();
                       for (GSList* it = files; it; it = it->next) {
                         auto* name = static_cast<char*>(it->data);
                         pend->host->grant_path(name);
                         list.push_back(std::string(name));
                         g_free(name);
                       }
                       g_slist_free(files);
                       if (pend->multiple) answer = list;
                       else if (!list.empty()) answer = list[0];
                     }
                     pend->r->value(answer);
                     delete pend;
                     g_object_unref(d);
                   }),
                   p);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
}

void GtkHost::Impl::deliver(const std::optional<std::string>& target, const std::string& script) {
  for (auto& [label, w] : host.windows_) {
    if (!w->app || !w->events || (target && *target != label) || !app_page(w->view)) continue;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

gboolean GtkHost::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view uri = uri_c ? uri_c : "";
  bool ok = starts_with_ci(uri, "http://") || starts_with_ci(uri, "https://") || uri == "about:blank";
  if (w->app) ok = ok || uri.starts_with(std::string(kAppOrigin) + "/") || starts_with_ci(uri, "blob:") ||
                   starts_with_ci(uri, "data:");
  if (!ok) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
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

// Files dropped on an app window: their paths join the asset scope and the
// page hears "drag_drop" {paths, position}. The web view still gets the drop.
// The data may arrive while the pointer moves (WebKit asks for it to answer
// the page's dragover) or only after the drop.
namespace {
void announce_drop(GtkHost::Window& w, App& app) {
  json paths = json::array();
  for (auto& p : w.pending_drop) {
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

GtkHost::GtkHost(App& app, HostOptions options) : app_(app), options_(std::move(options)), impl_(std::make_unique<Impl>(*this)) {
  std::string base = (options_.website_data_dir / "data").string();
  std::string cache = (options_.website_data_dir / "cache").string();
  impl_->data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
  impl_->app_ctx = webkit_web_context_new_with_website_data_manager(impl_->data);
  webkit_web_context_register_uri_scheme(impl_->app_ctx, kAppScheme, &Impl::on_app_scheme, impl_.get(), nullptr);
  webkit_web_context_register_uri_scheme(impl_->app_ctx, kAssetScheme, &Impl::on_asset_scheme, impl_.get(), nullptr);
  auto* sec = webkit_web_context_get_security_manager(impl_->app_ctx);
  for (const char* s : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s);
  }
  impl_->tab_ctx = webkit_web_context_new_ephemeral();
  int n = options_.default_icon_size;
  if (n > 0 && options_.default_icon.size() == static_cast<std::size_t>(n) * n * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(options_.default_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, n, n, n * 4,
                                               nullptr, nullptr);
    GdkPixbuf* owned = gdk_pixbuf_copy(icon);  // GTK keeps it past our buffer
    g_object_unref(icon);
    gtk_window_set_default_icon(owned);
    g_object_unref(owned);
  }

  auto alive = std::weak_ptr<bool>(impl_->alive);
  sink_id_ = app_.events().add_page_sink(
      [this, alive](const std::optional<std::string>& target, const std::string& event, const json& payload) {
        std::string script = "window.__kivoHost&&window.__kivoHost.__event(" + json(event).dump() + "," +
                             payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
        auto go = [this, alive, target, script = std::move(script)] {
          if (!alive.expired()) impl_->deliver(target, script);
        };
        if (app_.main_thread().is_current()) go();
        else app_.post(std::move(go));
      });
}

GtkHost::~GtkHost() {
  app_.events().remove_page_sink(sink_id_);
  quitting_ = true;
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

bool GtkHost::asset_allowed(const fs::path& p) const { return options_.scope && options_.scope->allows_file(p); }

void GtkHost::grant_path(const fs::path& p) {
  if (!options_.scope) return;
  std::error_code ec;
  if (fs::is_directory(p, ec)) options_.scope->allow_picked_folder(p);
  else options_.scope->allow_picked_file(p);
}

namespace {
// The windows of the capability may listen and emit.
bool event_window(const std::string& label) {
  return context::check_call("plugin:event|listen", label, context::PageOrigin::app).has_value();
}
}  // namespace

bool GtkHost::create_window(const WindowConfig& c) {
  if (c.label.empty() || windows_.contains(c.label)) return false;
  auto w = std::make_unique<Window>();
  w->host = this;
  w->label = c.label;
  w->app = !c.browser_tab;
  w->events = w->app && event_window(c.label);
  w->monitor = c.monitor;

  std::string uri = c.url;
  if (w->app) {
    if (!uri.starts_with(std::string(kAppOrigin) + "/")) {
      while (!uri.empty() && uri.front() == '/') uri.erase(uri.begin());
      uri = std::string(kAppOrigin) + "/" + uri;
    }
  } else if (!starts_with_ci(uri, "http://") && !starts_with_ci(uri, "https://")) {
    log::warn("host", "[Host] browser tab {} refused a non-web address", c.label);
    return false;
  }

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->win = win;
  GtkWindow* gw = GTK_WINDOW(win);
  gtk_window_set_title(gw, c.title ? c.title->c_str() : options_.default_title.c_str());
  gtk_window_set_default_size(gw, c.width, c.height);
  gtk_window_set_decorated(gw, c.decorations);
  gtk_window_set_keep_above(gw, c.always_on_top);
  gtk_window_set_resizable(gw, c.resizable);
  gtk_window_set_skip_taskbar_hint(gw, c.skip_taskbar);
  gtk_window_set_focus_on_map(gw, c.focus);
  if (c.transparent) {
    if (GdkVisual* v = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, v);
    gtk_widget_set_app_paintable(win, TRUE);
  }
  if (c.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  if (c.x && c.y) gtk_window_move(gw, *c.x, *c.y);
  if (c.maximized) gtk_window_maximize(gw);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (w->app) {
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    w->ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm, "kivo", nullptr);
    g_signal_connect(w->ucm, "script-message-with-reply-received::kivo", G_CALLBACK(&Impl::on_message), w.get());
    std::string script = kPageScript;
    auto put = [&](const std::string& key, const std::string& value) {
      if (auto at = script.find(key); at != std::string::npos) script.replace(at, key.size(), value);
    };
    put("__KIVO_LABEL__", json(c.label).dump());
    put("__KIVO_EVENTS__", w->events ? "true" : "false");
    std::string pattern = std::string(kAppOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->ucm, us);
    webkit_user_script_unref(us);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->app_ctx,
                                           "user-content-manager", w->ucm, "settings", settings, nullptr));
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
  webkit_web_view_set_zoom_level(w->view, c.zoom > 0 ? c.zoom : 1.0);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));

  g_signal_connect(win, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());
  g_signal_connect(win, "window-state-event", G_CALLBACK(&Impl::on_window_state), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w.get());
  g_signal_connect(w->view, "permission-request", G_CALLBACK(&Impl::on_permission), w.get());
  if (w->app) {
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), w.get());
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), w.get());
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

bool GtkHost::exists(const std::string& label) const { return find(label) != nullptr; }

std::vector<std::string> GtkHost::labels() const {
  std::vector<std::string> out;
  for (auto& [l, w] : windows_) out.push_back(l);
  return out;
}

void GtkHost::show(const std::string& label) {
  if (auto* w = find(label)) gtk_widget_show(w->win);
}
void GtkHost::hide(const std::string& label) {
  if (auto* w = find(label)) gtk_widget_hide(w->win);
}
void GtkHost::focus(const std::string& label) {
  if (auto* w = find(label)) gtk_window_present(GTK_WINDOW(w->win));
}
void GtkHost::close(const std::string& label) {
  if (auto* w = find(label)) gtk_widget_destroy(w->win);
}
std::optional<bool> GtkHost::is_visible(const std::string& label) const {
  if (auto* w = find(label)) return gtk_widget_get_visible(w->win) != 0;
  return std::nullopt;
}

void GtkHost::set_fullscreen(const std::string& label, bool on) {
  auto* w = find(label);
  if (!w) return;
  w->fullscreen = on;
  if (!on) {
    gtk_window_unfullscreen(GTK_WINDOW(w->win));
    return;
  }
  GdkDisplay* d = gdk_display_get_default();
  if (w->monitor && *w->monitor >= 0 && *w->monitor < gdk_display_get_n_monitors(d))
    gtk_window_fullscreen_on_monitor(GTK_WINDOW(w->win), gtk_widget_get_screen(w->win), *w->monitor);
  else gtk_window_fullscreen(GTK_WINDOW(w->win));
}
std::optional<bool> GtkHost::is_fullscreen(const std::string& label) const {
  if (auto* w = find(label)) return w->fullscreen;
  return std::nullopt;
}
void GtkHost::set_always_on_top(const std::string& label, bool on) {
  if (auto* w = find(label)) gtk_window_set_keep_above(GTK_WINDOW(w->win), on);
}
void GtkHost::set_maximized(const std::string& label, bool on) {
  auto* w = find(label);
  if (!w) return;
  if (on) gtk_window_maximize(GTK_WINDOW(w->win));
  else gtk_window_unmaximize(GTK_WINDOW(w->win));
}
void GtkHost::set_zoom(const std::string& label, double factor) {
  if (auto* w = find(label); w && factor > 0) webkit_web_view_set_zoom_level(w->view, factor);
}
std::optional<double> GtkHost::zoom(const std::string& label) const {
  if (auto* w = find(label)) return webkit_web_view_get_zoom_level(w->view);
  return std::nullopt;
}

namespace {
// The monitor that holds a point in logical pixels, as an index, or nullopt.
std::optional<int> monitor_at(int x, int y) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
    if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) return i;
  }
  return std::nullopt;
}
}  // namespace

void GtkHost::set_position(const std::string& label, int x, int y) {
  auto* w = find(label);
  if (!w) return;
  int scale = std::max(1, gtk_widget_get_scale_factor(w->win));
  gtk_window_move(GTK_WINDOW(w->win), x / scale, y / scale);
  // Full screen goes to the monitor the window was last placed on.
  if (auto m = monitor_at(x / scale, y / scale)) w->monitor = m;
}

void GtkHost::set_bounds(const std::string& label, const Rect& b) {
  auto* w = find(label);
  if (!w) return;
  int scale = std::max(1, gtk_widget_get_scale_factor(w->win));
  set_position(label, b.x, b.y);
  gtk_window_resize(GTK_WINDOW(w->win), std::max(1, b.width / scale), std::max(1, b.height / scale));
}

std::optional<bool> GtkHost::is_maximized(const std::string& label) const {
  if (auto* w = find(label)) return gtk_window_is_maximized(GTK_WINDOW(w->win)) != 0;
  return std::nullopt;
}

void GtkHost::minimize(const std::string& label) {
  if (auto* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->win));
}

FrameSize GtkHost::decoration_size(const std::string& label) const {
  auto* w = find(label);
  if (!w) return {};
  GdkWindow* gdk = gtk_widget_get_window(w->win);
  if (!gdk) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int inner_w = 0, inner_h = 0;
  gtk_window_get_size(GTK_WINDOW(w->win), &inner_w, &inner_h);
  return FrameSize{std::max(0, frame.width - inner_w), std::max(0, frame.height - inner_h)};
}

std::optional<Rect> GtkHost::bounds(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  int scale = std::max(1, gtk_widget_get_scale_factor(w->win));
  Rect r;
  GdkWindow* gdk = gtk_widget_get_window(w->win);
  if (gdk && gtk_widget_get_mapped(w->win)) {
    GdkRectangle f;
    gdk_window_get_frame_extents(gdk, &f);
    r = {f.x, f.y, f.width, f.height};
  } else {
    gtk_window_get_position(GTK_WINDOW(w->win), &r.x, &r.y);
    gtk_window_get_size(GTK_WINDOW(w->win), &r.width, &r.height);
  }
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

void GtkHost::set_title(const std::string& label, const std::string& title) {
  if (auto* w = find(label)) gtk_window_set_title(GTK_WINDOW(w->win), title.c_str());
}

void GtkHost::load_url(const std::string& label, const std::string& url) {
  auto* w = find(label);
  if (!w) return;
  std::string uri = url;
  if (w->app && uri.find("://") == std::string::npos) {
    while (!uri.empty() && uri.front() == '/') uri.erase(uri.begin());
    uri = std::string(kAppOrigin) + "/" + uri;
  }
  if (!w->app && !starts_with_ci(uri, "http://") && !starts_with_ci(uri, "https://")) return;
  webkit_web_view_load_uri(w->view, uri.c_str());
}

namespace {
MonitorInfo monitor_info(GdkMonitor* m, int index) {
  MonitorInfo info;
  info.index = index;
  const char* model = gdk_monitor_get_model(m);
  info.name = model ? model : "";  // nameless: the pages call it "Unknown Display"
  int scale = std::max(1, gdk_monitor_get_scale_factor(m));
  info.scale = scale;
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  info.geometry = {g.x * scale, g.y * scale, g.width * scale, g.height * scale};
  info.work_area = {wa.x * scale, wa.y * scale, wa.width * scale, wa.height * scale};
  info.primary = gdk_monitor_is_primary(m);
  return info;
}
}  // namespace

std::vector<MonitorInfo> GtkHost::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  int n = gdk_display_get_n_monitors(d);
  for (int i = 0; i < n; ++i) out.push_back(monitor_info(gdk_display_get_monitor(d, i), i));
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](auto& m) { return m.primary; })) out[0].primary = true;
  return out;
}

std::optional<MonitorInfo> GtkHost::monitor_of(const std::string& label) const {
  auto* w = find(label);
  if (!w) return std::nullopt;
  GdkDisplay* d = gdk_display_get_default();
  GdkWindow* gdk = gtk_widget_get_window(w->win);
  if (!d || !gdk) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(d, gdk);
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
    if (gdk_display_get_monitor(d, i) == m) {
      auto info = monitor_info(m, i);
      if (!gdk_display_get_primary_monitor(d) && i == 0) info.primary = true;
      return info;
    }
  return std::nullopt;
}

void* GtkHost::native_window(const std::string& label) const {
  auto* w = find(label);
  return w ? w->win : nullptr;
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

void GtkHost::confirm(const ConfirmRequest& req, std::function<void(bool)> done) {
  GtkWidget* d = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                        req.message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), req.title.c_str());
  // Button labels are mnemonic texts: keep underscores literal.
  auto literal = [](std::string s) {
    for (std::size_t i = 0; (i = s.find('_', i)) != std::string::npos; i += 2) s.insert(i, "_");
    return s;
  };
  gtk_dialog_add_button(GTK_DIALOG(d), literal(req.cancel_text).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), literal(req.confirm_text).c_str(), GTK_RESPONSE_ACCEPT);
  gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  auto* box = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
        auto* f = static_cast<std::function<void(bool)>*>(data);
        if (*f) {
          auto fn = std::move(*f);
          *f = nullptr;
          fn(response == GTK_RESPONSE_ACCEPT);
        }
        gtk_widget_destroy(GTK_WIDGET(dlg));
      }),
      box, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); }, GConnectFlags(0));
  gtk_widget_show(d);
}

Result<void> GtkHost::open_url(const std::string& url) {
  auto colon = url.find(':');
  std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  for (auto& ch : scheme) ch = static_cast<char>(g_ascii_tolower(ch));
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
    return fail("Refused to open \"" + url + "\": only http, https, mailto and tel addresses are opened.");
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "the address could not be opened";
    if (err) g_error_free(err);
    return fail(msg);
  }
  return {};
}

}  // namespace kivo::host
