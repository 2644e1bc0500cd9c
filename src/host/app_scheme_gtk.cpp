// The app origin and the local files: the scheme handler answers pages, scripts
// and styles of the app from HostOptions::serve_app with their content policy
// and a fresh script nonce; local files come from the loopback file origin.
#include <string>
#include <string_view>

#include "context/csp.hpp"
#include "core/log.hpp"
#include "host/gtk_host_parts.hpp"
#include "platform/random.hpp"

namespace kivo::host {

// Puts one nonce into both the page's script tags and its policy; the two must match or the
// browser refuses those scripts. With nonce ab, the policy "script-src 'self'; img-src *" becomes
// "script-src 'self' 'nonce-ab'; img-src *".
std::pair<std::string, std::string> add_script_nonce(std::string html, std::string csp, const std::string& nonce) {
  std::string attr = " nonce=\"" + nonce + "\"";
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    std::size_t after = pos + 7;
    // The name must end here, so a longer tag name that merely begins with script is left alone.
    // The size check comes first because the match may be the last thing in the page.
    if (after < html.size() && (html[after] == '>' || html[after] == ' ' || html[after] == '\n' || html[after] == '\t')) {
      html.insert(after, attr);
      // Continues behind the inserted attribute, so each tag gets the nonce once.
      pos = after + attr.size();
    } else {
      pos = after;
    }
  }
  std::string source = "'nonce-" + nonce + "'";
  auto at = csp.find("script-src");
  if (at == std::string::npos) {
    // A policy without the directive gets one at its end; an empty policy gets no leading
    // separator.
    csp += (csp.empty() ? "" : "; ") + std::string("script-src ") + source;
  } else {
    auto end = csp.find(';', at);
    // The last directive of a policy may have no semicolon, and then ends with the text.
    if (end == std::string::npos) end = csp.size();
    csp.insert(end, " " + source);
  }
  return {std::move(html), std::move(csp)};
}

namespace {

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Error";
  }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

void finish_stream(WebKitURISchemeRequest* req, int status, const std::string& mime, GInputStream* stream,
                   gint64 length, const Headers& headers) {
  auto* resp = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), reason_of(status));
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  // The response takes ownership of these headers, so they are not released here, unlike the
  // response itself.
  auto* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

// The stream keeps its own reference to the bytes, so callers may drop theirs as soon as this
// returns.
void finish(WebKitURISchemeRequest* req, int status, const std::string& mime, GBytes* body, const Headers& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  finish_stream(req, status, mime, stream, static_cast<gint64>(g_bytes_get_size(body)), headers);
  g_object_unref(stream);
}

void finish_empty(WebKitURISchemeRequest* req, int status, const Headers& headers = {}) {
  GBytes* b = g_bytes_new(nullptr, 0);
  finish(req, status, "text/plain", b, headers);
  g_bytes_unref(b);
}

// Cuts the parameters off: "text/html; charset=utf-8" gives "text/html", which on_app_scheme can
// compare exactly.
std::string bare_mime(const std::string& m) {
  auto semi = m.find(';');
  return semi == std::string::npos ? m : m.substr(0, semi);
}

}  // namespace

// Registers the scheme on the context of the app windows only; browser tabs run in another context
// and have no handler for it. The handler gets this object as a bare pointer, so it must outlive
// the requests.
void GtkHost::Impl::serve_app_origin() {
  webkit_web_context_register_uri_scheme(app_ctx, kAppScheme, &Impl::on_app_scheme, this, nullptr);
  auto* sec = webkit_web_context_get_security_manager(app_ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAppScheme);
  // Local files, and the page build's own media files, come over loopback HTTP: WebKit plays no
  // media from a custom scheme.
  try {
    host.file_origin_ = std::make_unique<bridge::FileOrigin>(host.options_.scope, kAppOrigin, platform::random_hex(32),
                                                             host.options_.bundled);
    host.file_origin_->start();
    log::info("host", "[Host] local files are served from {}", host.file_origin_->origin());
  } catch (const std::exception& e) {
    // A null file origin is what the rest of the host tests for: policies then stay as given, and
    // create_window hands pages about:blank# as their file base.
    host.file_origin_.reset();
    log::error("host", "[Host] the local-file server did not start ({}); pages load no local files", e.what());
  }
}

// Finishes each request once on whichever path it takes: 404 for a foreign address or a host
// without serve_app, 500 when serving throws, otherwise the answer of serve_app.
void GtkHost::Impl::on_app_scheme(WebKitURISchemeRequest* req, gpointer data) {
  auto& self = static_cast<Impl*>(data)->host;
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  if (!app_uri(uri) || !self.options_.serve_app) {
    finish_empty(req, 404);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(req);
  HttpResponse r;
  try {
    r = self.options_.serve_app(path);
  } catch (const std::exception& e) {
    // The exception is handled here because it must not unwind into WebKit's C code.
    log::error("host", "[Host] serving {} failed: {}", path, e.what());
    finish_empty(req, 500);
    return;
  }
  auto headers = r.headers;
  std::string mime = bare_mime(r.mime);
  if (r.csp) {
    // The pages load local files from the file origin.
    static constexpr std::string_view kFileLoads[] = {"img-src", "media-src", "font-src", "connect-src"};
    std::string csp = self.file_origin_ ? context::policy_with_source(*r.csp, self.file_origin_->origin(), kFileLoads)
                                        : *r.csp;
    if (mime == "text/html" && r.fill_nonce) {
      auto [html, policy] =
          add_script_nonce(std::string(r.body.begin(), r.body.end()), std::move(csp), context::generate_nonce());
      r.body.assign(html.begin(), html.end());
      // The policy was moved into the call above, so it has to be put back before the header is
      // made.
      csp = std::move(policy);
    }
    headers.emplace_back("Content-Security-Policy", csp);
  }
  headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
  headers.emplace_back("Cache-Control", "no-cache");
  // Copies the body, since WebKit may read the stream after this function and its response are
  // gone. It is taken after the nonce step, so the length counts the inserted attributes.
  GBytes* b = g_bytes_new(r.body.data(), r.body.size());
  finish(req, r.status, mime, b, headers);
  g_bytes_unref(b);
}

}  // namespace kivo::host
