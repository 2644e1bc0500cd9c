#pragma once
// The test host's loopback server: the app's pages over HTTP and one
// WebSocket per page, a thin transport for the page bridge that the desktop
// host uses too.
//
// It listens on 127.0.0.1 only. Every request must carry the per-run token:
// as the `token` query parameter (a page's first request; the answer sets a
// cookie so that the page's own requests carry it), the cookie, or the
// `X-Kivo-Token` header. A request with an `Origin` other than the server's
// own is refused, and a WebSocket needs the server's own `Origin`.
//
// Routes: /__kivo/ws?label=L (the page socket), /__kivo/host.js?nonce=N (the
// page script, which carries the token: served once per page, to the page
// whose HTML named the nonce), /__kivo/file/<encoded path> (local files as
// the local-file server plans them, streamed), anything else from the asset
// table as the GTK host answers it (same key resolution, MIME types, nonces
// and page policy), HTML pages with the page script first in their head.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "context/assets.hpp"
#include "context/scope.hpp"
#include "core/app.hpp"

namespace kivo::testhost {

// A 256-bit random token in hex.
std::string random_token();

class Server {
 public:
  // policy: the content-security policy the pages are sent with.
  Server(App& app, const context::AssetTable& assets, std::string token, std::string policy);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0: a free port), installs the page sink on the
  // event bus and starts serving on a thread of its own. Throws on failure.
  void start(unsigned short port = 0);
  void stop();

  unsigned short port() const;
  const std::string& token() const;
  std::string origin() const;  // "http://127.0.0.1:PORT"

  // The address a browser opens for a window: `url` is relative to the app
  // origin ("index.html#projection?type=main"); label and token go into the
  // query, the fragment stays as it is.
  std::string page_url(const std::string& label, const std::string& url) const;

  // The scope of the local files /__kivo/file/ serves; unset, it serves none.
  void set_scope(std::shared_ptr<context::AssetScope> scope);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kivo::testhost
