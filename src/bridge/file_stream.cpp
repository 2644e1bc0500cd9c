#include "bridge/file_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

namespace kivo::bridge {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t kFileChunk = 64 * 1024;
// How long the reader may leave one write (the headers, or one chunk) unread before the connection
// is closed. Each write gets the whole bound: the one set while the request was awaited may be
// nearly spent by a request that came late on a connection kept open.
constexpr std::chrono::seconds kWriteBound{60};

// One answer under way; it owns the open file (or holds the bytes of a page-build file).
struct Sending {
  Sending(beast::tcp_stream& s, std::shared_ptr<void> o, int f, std::shared_ptr<const std::vector<std::uint8_t>> b,
          std::uint64_t from, std::uint64_t n, std::function<void(bool)> a)
      : stream(s), owner(std::move(o)), fd(f), bytes(std::move(b)), offset(from), left(n), after(std::move(a)) {}
  Sending(const Sending&) = delete;
  Sending& operator=(const Sending&) = delete;
  ~Sending() {
    if (fd >= 0) ::close(fd);
  }

  beast::tcp_stream& stream;
  std::shared_ptr<void> owner;
  int fd = -1;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint64_t offset = 0, left = 0;
  bool eof = false;
  std::function<void(bool)> after;
  std::vector<char> chunk;
};

void drop(beast::tcp_stream& stream) {
  beast::error_code ignored;
  stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
}

void next_chunk(std::shared_ptr<Sending> s) {
  if (s->left == 0) {
    if (s->fd >= 0) ::close(std::exchange(s->fd, -1));
    s->after(s->eof);
    return;
  }
  s->chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(s->left, kFileChunk)));
  ssize_t n = -1;
  if (s->bytes) {
    const std::uint64_t have = s->offset < s->bytes->size() ? s->bytes->size() - s->offset : 0;
    n = static_cast<ssize_t>(std::min<std::uint64_t>(have, s->chunk.size()));
    std::copy_n(s->bytes->data() + s->offset, n, s->chunk.data());
  } else {
    n = ::pread(s->fd, s->chunk.data(), s->chunk.size(), static_cast<off_t>(s->offset));
  }
  if (n <= 0) {
    // The file shrank under us: the answer cannot be completed.
    drop(s->stream);
    return;
  }
  s->chunk.resize(static_cast<std::size_t>(n));
  s->stream.expires_after(kWriteBound);
  net::async_write(s->stream, net::buffer(s->chunk), [s](beast::error_code ec, std::size_t sent) {
    if (ec) return;
    s->offset += sent;
    s->left -= std::min<std::uint64_t>(sent, s->left);
    next_chunk(s);
  });
}

}  // namespace

FileRequest file_request(const http::fields& headers) {
  FileRequest r;
  auto view = [](const auto& it) { return std::string_view(it->value().data(), it->value().size()); };
  if (auto it = headers.find(http::field::range); it != headers.end()) r.range = view(it);
  if (auto it = headers.find(http::field::if_range); it != headers.end()) r.if_range = view(it);
  return r;
}

void send_planned_file(beast::tcp_stream& stream, std::shared_ptr<void> owner, FilePlan plan, const FileAnswer& how,
                       std::function<void(bool)> after) {
  int fd = -1;
  const bool body = plan.status == 200 || plan.status == 206;
  if (body && !plan.bytes) {
    // The plan's own open file: what it checked is what is sent.
    fd = plan.file ? ::fcntl(plan.file->fd.get(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) plan.status = 404;
  }
  const bool sends = body && (plan.bytes || fd >= 0);
  auto res = std::make_shared<http::response<http::empty_body>>(static_cast<http::status>(plan.status), how.version);
  for (auto& [k, v] : plan.headers) res->set(k, v);
  for (auto& [k, v] : how.extra_headers) res->set(k, v);
  res->content_length(sends ? plan.length : 0);
  res->keep_alive(how.keep_alive);
  auto sending = std::make_shared<Sending>(stream, std::move(owner), fd, sends ? plan.bytes : nullptr, plan.offset,
                                           sends && !how.head ? plan.length : 0, std::move(after));
  auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
  sending->eof = res->need_eof();
  stream.expires_after(kWriteBound);
  http::async_write_header(stream, *sr, [sending, res, sr](beast::error_code ec, std::size_t) {
    if (ec) return;
    next_chunk(sending);
  });
}

}  // namespace kivo::bridge
