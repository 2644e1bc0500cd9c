#pragma once
// Local files for the desktop's app pages over a loopback HTTP origin.
//
// WebKitGTK plays no audio or video from a custom URI scheme (play() rejects
// with NotSupportedError, the element fails with code 4), while it plays the
// same files from http://127.0.0.1. So the pages stay on the app scheme and
// load local files from http://127.0.0.1:<port>/<token>/__kivo/file/<encoded
// path>, answered as the one local-file plan says (the asset scope, Range,
// MIME type).
//
// It listens on 127.0.0.1 only. Every path starts with the per-run token; a
// request that carries an Origin other than the app pages' own is refused,
// and only the app pages' origin may read the answers across origins.
#include <memory>
#include <string>

#include "context/scope.hpp"

namespace kivo::bridge {

class FileOrigin {
 public:
  // page_origin: the origin of the pages that load the files ("kivo://localhost");
  // token: the per-run secret, URL-safe.
  FileOrigin(std::shared_ptr<context::AssetScope> scope, std::string page_origin, std::string token);
  ~FileOrigin();
  FileOrigin(const FileOrigin&) = delete;
  FileOrigin& operator=(const FileOrigin&) = delete;

  // Binds 127.0.0.1 on a free port and serves on a thread of its own. Throws on failure.
  void start();
  void stop();

  std::string origin() const;     // "http://127.0.0.1:PORT"
  std::string file_base() const;  // what goes before a percent-encoded path

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kivo::bridge
