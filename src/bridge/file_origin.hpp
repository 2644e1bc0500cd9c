#pragma once
// Local files for the desktop's app pages over a loopback HTTP origin.
//
// WebKitGTK plays no audio or video from a custom URI scheme (play() rejects
// with NotSupportedError, the element fails with code 4), while it plays the
// same files from http://127.0.0.1. So the pages stay on the app scheme and
// load local files from http://127.0.0.1:<port>/<token>/__kivo/file/<encoded
// path>, answered as the one local-file plan says (the asset scope, Range,
// MIME type). The app's own media files (the games' sounds) come the same way
// from http://127.0.0.1:<port>/<token>/__kivo/app/<path of the page build>,
// read from the page build's asset table: audio and video files only.
//
// It listens on 127.0.0.1 only. Every path starts with the per-run token; a
// request that carries an Origin other than the app pages' own is refused,
// and only the app pages' origin may read the answers across origins.
#include <memory>
#include <string>

#include "context/assets.hpp"
#include "context/scope.hpp"

namespace kivo::bridge {

class FileOrigin {
 public:
  // page_origin: the origin of the pages that load the files ("kivo://localhost");
  // token: the per-run secret, URL-safe; bundled: the page build whose media
  // files it answers (none without it), outliving the origin.
  FileOrigin(std::shared_ptr<context::AssetScope> scope, std::string page_origin, std::string token,
             const context::AssetTable* bundled = nullptr);
  ~FileOrigin();
  FileOrigin(const FileOrigin&) = delete;
  FileOrigin& operator=(const FileOrigin&) = delete;

  // Binds 127.0.0.1 on a free port and serves on a thread of its own. Throws on failure.
  void start();
  void stop();

  std::string origin() const;     // "http://127.0.0.1:PORT"
  std::string file_base() const;  // what goes before a percent-encoded path
  std::string bundled_base() const;  // what goes before a path of the page build

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kivo::bridge
