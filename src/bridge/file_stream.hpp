#pragma once
// A planned local-file answer sent over one HTTP connection: the headers,
// then the file's bytes in chunks read as they go out. Both loopback servers
// that answer files (the test host and the desktop's file origin) send them
// through this.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/fields.hpp>

#include "bridge/local_files.hpp"

namespace kivo::bridge {

struct FileAnswer {
  unsigned version = 11;  // of the request
  bool keep_alive = true;
  bool head = false;      // headers only
  // Sent after the plan's own headers (for example the CORS headers of a cross-origin server).
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

// The Range and If-Range of a request, as views into its headers.
FileRequest file_request(const boost::beast::http::fields& headers);

// Sends the answer `plan` describes. `after(need_eof)` runs once the last byte
// is out; when writing fails or the file shrank under it the connection is
// closed instead and `after` never runs. `owner` keeps the connection's owner
// alive until then.
void send_planned_file(boost::beast::tcp_stream& stream, std::shared_ptr<void> owner, FilePlan plan,
                       const FileAnswer& how, std::function<void(bool need_eof)> after);

}  // namespace kivo::bridge
