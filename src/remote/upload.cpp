// POST /upload-media: a paired phone client sends a picture or a video as
// multipart/form-data. The token is checked before any file content is read
// (in the header, or in a form field near the start of the body), an upload
// slot is taken only once it has been shown, the file part is streamed to a
// temporary file in the upload cache and then given its own name (never over
// an existing file), the phones are told it is live and the console is asked
// to project it. Bodies that come in slower than a floor rate are ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/steady_timer.hpp>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "remote/files.hpp"
#include "remote/log_gate.hpp"
#include "remote/log_name.hpp"
#include "remote/multipart.hpp"
#include "remote/net.hpp"
#include "remote/relays.hpp"
#include "remote/routes.hpp"
#include "remote/text.hpp"

namespace kivo::remote {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxFile = 67108864;
constexpr std::size_t kMaxTextField = 4096;
// Without a header token, the token field must come within this much of the body.
constexpr std::uint64_t kTokenWindow = 16 * 1024;
// The slowest body kept: this many bytes in each window (designed values; the
// window passes through the clock's scale).
constexpr std::uint64_t kFloorBytes = 40 * 1024;
constexpr std::chrono::milliseconds kFloorWindow{10000};
// The longest file name the cache's file system takes, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr const char* kMalformed = "Failed to read multipart bytes: Error parsing `multipart/form-data` request";

// The event the console projects an upload on. Phone commands all become
// "remote_command_…" events, so no phone can produce this one.
constexpr const char* kProjectEvent = "remote_upload_project_media";

// Refusals that any client can cause, kept to a few lines per window.
LogGate& refusal_gate() {
  static LogGate gate;
  return gate;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct UploadJob : std::enable_shared_from_this<UploadJob> {
  std::shared_ptr<RemoteContext> ctx;
  std::shared_ptr<Connection> conn;
  fs::path cache;
  bool authorized = false;
  bool slot = false;            // one of the concurrent upload slots is ours
  bool replied = false;
  enum class Field { none, file, token, type } field = Field::none;
  std::string text;             // the token or type field being read
  std::string kind = "image";
  bool has_file = false;
  std::optional<std::string> filename;
  int fd = -1;
  std::string temp;             // path of the temporary file
  std::uint64_t size = 0;
  std::uint64_t received = 0;   // body bytes so far
  std::uint64_t received_at_check = 0;
  enum class Stop { none, unauthorized, too_large, write_failed, malformed, busy, too_slow } stop = Stop::none;
  int write_errno = 0;
  std::optional<MultipartReader> reader;
  std::optional<net::steady_timer> floor_timer;

  ~UploadJob() {
    drop_temp();
    if (slot) ctx->uploads.fetch_sub(1);
  }

  void drop_temp() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temp.empty()) ::unlink(temp.c_str());
    temp.clear();
  }

  bool open_temp() {
    drop_temp();
    std::string pattern = (cache / ".upload-XXXXXX.part").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd = ::mkostemps(buf.data(), 5, O_CLOEXEC);
    if (fd < 0) {
      write_errno = errno;
      return false;
    }
    ::fchmod(fd, 0644);
    temp.assign(buf.data());
    size = 0;
    return true;
  }

  // The token has been shown: the upload takes a slot, or is refused when all are busy.
  bool authorize() {
    if (authorized) return true;
    authorized = true;
    conn->proven();
    if (ctx->uploads.fetch_add(1) >= kMaxConcurrentUploads) {
      ctx->uploads.fetch_sub(1);
      return false;
    }
    slot = true;
    return true;
  }

  void reply(bhttp::status status, std::string body, bool close = false) {
    if (replied) return;
    replied = true;
    if (floor_timer) floor_timer->cancel();
    TextResponse res{status, conn->request().version()};
    res.set(bhttp::field::content_type, "application/json");
    if (auto o = own_origin(conn->request())) {
      res.set(bhttp::field::access_control_allow_origin, *o);
      res.set(bhttp::field::vary, "Origin");
    }
    if (status == bhttp::status::service_unavailable) res.set(bhttp::field::retry_after, "5");
    res.body() = std::move(body);
    conn->reply(std::move(res), close);
  }
  void error(bhttp::status status, std::string_view message, bool close = false) {
    drop_temp();
    reply(status, json{{"error", message}}.dump(), close);
  }

  // Every window the body must have brought the floor's bytes; a slower one is ended.
  void watch_floor() {
    floor_timer.emplace(conn->executor(), Clock::scaled(kFloorWindow));
    floor_timer->async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->replied) return;
      if (self->received - self->received_at_check < kFloorBytes) {
        self->stop = Stop::too_slow;
        gated_log(refusal_gate(), log::Level::warn, kModule,
                  "[RemoteServer] /upload-media ended: the body came slower than {} bytes in {} s", kFloorBytes,
                  kFloorWindow.count() / 1000);
        return self->error(bhttp::status::request_timeout, "Upload too slow", true);
      }
      self->received_at_check = self->received;
      self->watch_floor();
    });
  }

  bool piece(std::string_view bytes) {
    if (replied) return false;
    if (!authorized) {
      // The body's first kTokenWindow bytes must bring the token field; past them
      // without a token the client is no paired one.
      const std::size_t room = received < kTokenWindow ? static_cast<std::size_t>(kTokenWindow - received) : 0;
      const std::string_view head = bytes.substr(0, room);
      received += head.size();
      if (!head.empty() && !reader->feed(head)) return false;
      bytes.remove_prefix(head.size());
      if (bytes.empty()) return true;
      if (!authorized) {
        stop = Stop::unauthorized;
        return false;
      }
    }
    received += bytes.size();
    return reader->feed(bytes);
  }

  bool begin(const PartInfo& info) {
    field = Field::none;
    if (info.name == "file") {
      // No file content is read before a token has been shown.
      if (!authorized) {
        stop = Stop::unauthorized;
        return false;
      }
      if (!open_temp()) {
        stop = Stop::write_failed;
        return false;
      }
      field = Field::file;
      has_file = true;
      filename = info.filename;
    } else if (info.name == "token") {
      field = Field::token;
    } else if (info.name == "type") {
      field = Field::type;
    }
    text.clear();
    return true;
  }

  bool data(std::string_view bytes) {
    switch (field) {
      case Field::file:
        size += bytes.size();
        if (size > kMaxFile) {
          stop = Stop::too_large;
          return false;
        }
        if (!write_all(fd, bytes)) {
          write_errno = errno;
          stop = Stop::write_failed;
          return false;
        }
        return true;
      case Field::token:
      case Field::type:
        if (text.size() + bytes.size() > kMaxTextField) {
          stop = Stop::malformed;
          return false;
        }
        text += bytes;
        return true;
      case Field::none:
        return true;
    }
    return true;
  }

  bool end() {
    if (field == Field::token) {
      if (!authorized && ctx->state.is_known_token(trim_space(text)) && !authorize()) {
        stop = Stop::busy;
        return false;
      }
    } else if (field == Field::type) {
      kind = text;
    }
    field = Field::none;
    return true;
  }

  void busy() {
    error(bhttp::status::service_unavailable, "Too many uploads at once; try again in a moment", true);
  }

  void finished(beast::error_code ec) {
    if (replied) return;
    switch (stop) {
      case Stop::unauthorized:
        gated_log(refusal_gate(), log::Level::warn, kModule, "[RemoteServer] /upload-media refused — no valid token");
        return error(bhttp::status::unauthorized, "Pair this device before uploading", true);
      case Stop::too_large:
        return error(bhttp::status::payload_too_large, "File exceeds the upload limit", true);
      case Stop::write_failed:
        return error(bhttp::status::internal_server_error,
                     std::string("Failed to save file: ") + std::strerror(write_errno), true);
      case Stop::malformed:
        gated_log(refusal_gate(), log::Level::warn, kModule,
                  "[RemoteServer] /upload-media failed reading multipart bytes: {}",
                  "Error parsing `multipart/form-data` request");
        return error(bhttp::status::bad_request, kMalformed, true);
      case Stop::busy:
        return busy();
      case Stop::too_slow:
        return;
      case Stop::none:
        break;
    }
    if (ec == bhttp::error::body_limit) return error(bhttp::status::payload_too_large, "File exceeds the upload limit", true);
    if (ec && !reader->failed()) {
      // The connection itself failed.
      replied = true;
      if (floor_timer) floor_timer->cancel();
      return conn->close();
    }
    if (reader->failed() || !reader->finish()) {
      gated_log(refusal_gate(), log::Level::warn, kModule,
                "[RemoteServer] /upload-media failed reading multipart bytes: {}",
                "Error parsing `multipart/form-data` request");
      return error(bhttp::status::bad_request, kMalformed, true);
    }
    if (!authorized) {
      gated_log(refusal_gate(), log::Level::warn, kModule, "[RemoteServer] /upload-media refused — no valid token");
      return error(bhttp::status::unauthorized, "Pair this device before uploading");
    }
    if (!has_file) return error(bhttp::status::bad_request, "No file uploaded");
    const std::string name = filename.value_or("uploaded_media");
    if (!upload_media_allowed_extension(name)) {
      log::warn(kModule, "[RemoteServer] /upload-media rejected type: {}", name);
      return error(bhttp::status::unsupported_media_type, "Unsupported file type");
    }
    save(name);
  }

  void save(const std::string& name) {
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      fd = -1;
      return error(bhttp::status::internal_server_error, std::string("Failed to save file: ") + std::strerror(errno));
    }
    fd = -1;
    const std::int64_t ms = ctx->state.now_ms();
    // The stem is shortened (the extension kept) so that the millisecond
    // prefix and a numbering suffix still fit the file system's name limit.
    const std::string prefix_room = std::to_string(ms) + "-1000_";
    const std::string safe = fit_upload_name(safe_upload_file_name(name), kMaxNameBytes - prefix_room.size());
    fs::path target;
    // The name is taken exclusively: a second upload of the same name in the
    // same millisecond gets a numbered name instead of replacing the first.
    for (int n = 0;; ++n) {
      target = cache / (std::to_string(ms) + (n ? "-" + std::to_string(n) : "") + "_" + safe);
      if (::link(temp.c_str(), target.c_str()) == 0) break;
      if (errno != EEXIST || n >= 1000)
        return error(bhttp::status::internal_server_error, std::string("Failed to save file: ") + std::strerror(errno));
    }
    ::unlink(temp.c_str());
    temp.clear();

    const std::string path_text = target.string();
    const std::string url = "http://" + local_ip_text() + ":" + std::to_string(ctx->state.remote_port.load()) +
                            "/local-media?path=" + percent_encode(path_text);
    const std::string title = upload_title_text(name);
    // The phones hear first that the file is live, by the one media record they get for it
    // whoever publishes it next; then the console is asked to project it.
    const std::string item_type = kind == "video" ? "video" : kind == "audio" ? "audio" : "image";
    json item = {{"id", "remote-media"}, {"name", title},       {"type", item_type},
                 {"url", url},           {"category", "worship"}, {"timestamp", ctx->state.now_ms()}};
    json content = {{"type", "media"}, {"mediaUrl", url}, {"mediaItem", std::move(item)}};
    ctx->state.set_upload_media(content);
    if (ctx->broadcast) {
      json live = {{"isProjecting", true},
                   {"isPlaying", true},
                   {"liveTab", "media"},
                   {"liveItem", "remote-draft"},
                   {"resolvedContent", std::move(content)}};
      live["timestamp"] = ctx->state.now_ms();
      settle_phones_record(ctx->state);
      ctx->state.merge_cached_state(live);
      ctx->broadcast("state-update", live);
      note_phones_have_cached_state(ctx->state);
    }
    try {
      ctx->app.events().emit(kProjectEvent,
                             json{{"url", url}, {"type", kind}, {"title", title}, {"localPath", path_text}});
    } catch (const std::exception&) {
      log::dropped("remote", "[RemoteServer] Announcing an uploaded file");
    }
    reply(bhttp::status::ok, json{{"success", true}, {"url", url}}.dump());
  }
};

}  // namespace

std::string fit_upload_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  // Keep the extension whole when it is short enough to leave room for a stem.
  std::string_view ext;
  if (auto dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0 && name.size() - dot <= max_bytes / 2)
    ext = name.substr(dot);
  std::string_view stem = name.substr(0, name.size() - ext.size());
  std::size_t keep = max_bytes - ext.size();
  // Never cut a UTF-8 sequence in two.
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return std::string(stem.substr(0, std::min(keep, stem.size()))) + std::string(ext);
}

void handle_upload(const std::shared_ptr<RemoteContext>& ctx, const std::shared_ptr<Connection>& conn) {
  auto job = std::make_shared<UploadJob>();
  job->ctx = ctx;
  job->conn = conn;
  const auto& req = conn->request();
  auto query = parse_query(conn->query().value_or(""), {"token"});
  if (query) {
    if (auto token = request_token(req, *query); token && ctx->state.is_known_token(*token) && !job->authorize())
      return job->busy();
  }
  auto ct = req.find(bhttp::field::content_type);
  auto boundary = ct == req.end() ? std::nullopt : multipart_boundary(std::string_view(ct->value().data(), ct->value().size()));
  if (!boundary) return job->error(bhttp::status::bad_request, "Invalid `boundary` for `multipart/form-data` request", true);
  job->cache = remote_upload_cache_dir(ctx->app);
  // Until its token comes (here or early in the body), the upload counts with
  // the connections that have sent nothing, as every request does.
  UploadJob* j = job.get();
  job->reader.emplace(*boundary, MultipartReader::Handlers{
                                     [j](const PartInfo& p) { return j->begin(p); },
                                     [j](std::string_view b) { return j->data(b); },
                                     [j] { return j->end(); },
                                 });
  job->watch_floor();
  conn->read_body_chunks(
      kMaxUploadBody, [job](std::span<const char> piece) { return job->piece({piece.data(), piece.size()}); },
      [job](beast::error_code ec) { job->finished(ec); });
}

}  // namespace kivo::remote
