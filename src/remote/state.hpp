#pragma once
// The phone remote's one record: pairing PIN, identity, port, tokens, paired
// devices, PIN attempts and the caches phones are served from. Every field has
// its own lock (or is atomic) and no operation holds two locks at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace kivo::remote {

class SocketServer;

// A slide picture kept for the phones' image routes. `hash` is the first 16
// hex digits of the SHA-256 of the bytes.
struct SlideImage {
  std::vector<std::uint8_t> bytes;
  std::string mime;
  std::string hash;
};
using SlideImagePtr = std::shared_ptr<const SlideImage>;

// "data:<mime>[;...],<base64>" → the picture; nullopt when it is not one.
std::optional<SlideImage> decode_image_data_url(std::string_view text);
std::string image_hash(std::span<const std::uint8_t> bytes);
// The SHA-256 of `record`'s compact JSON text (as phones are sent it), taken without building it.
std::string record_digest(const json& record);
// The value of a text of the cached state (RemoteServerState::CachedTexts).
json cached_value(std::string_view text);

// Pictures kept for the image routes, least recently used first out, bounded
// by count and by bytes. The newest picture is always kept, however large.
class ImageCache {
 public:
  ImageCache(std::size_t max_count, std::size_t max_bytes) : max_count_(max_count), max_bytes_(max_bytes) {}
  void put(const std::string& key, SlideImagePtr image);
  // The picture under `key`, now the most recently used; null when not held.
  SlideImagePtr get(std::string_view key);
  std::size_t size() const { return index_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  using Entry = std::pair<std::string, SlideImagePtr>;
  std::size_t max_count_, max_bytes_;
  std::size_t bytes_ = 0;
  std::list<Entry> order_;  // front: most recently used
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

struct ImageLimits {
  static constexpr std::size_t kLiveCount = 30;
  static constexpr std::size_t kLiveBytes = 32u << 20;
  static constexpr std::size_t kPresentationCount = 500;
  static constexpr std::size_t kPresentationBytes = 256u << 20;
};

// Pairing limits. Durations are designed values; they pass through the clock's scale.
struct PairingLimits {
  static constexpr std::uint32_t kAddressFailures = 5;      // wrong PINs from one address, then locked
  static constexpr std::uint32_t kTotalFailures = 30;       // wrong PINs from all addresses, then paused
  static constexpr std::uint32_t kRotateAfter = 100;        // wrong PINs since the PIN was drawn
  static constexpr std::chrono::milliseconds kWindow{60000};  // lock-out and pause length
  static constexpr std::size_t kTokensPerDevice = 4;
  static constexpr std::size_t kMaxTokens = 1024;
  static constexpr std::chrono::milliseconds kTokenLifetime{24 * 3600 * 1000};
};

// What one paired device, and all the devices of one address together, may
// ask of the console: a burst, then one more each refill period; the rest is
// dropped, and the phone is told at most once per notice period. Durations are
// designed values; they pass through the clock's scale.
struct AskLimits {
  static constexpr std::uint32_t kCommandBurst = 10;
  static constexpr std::chrono::milliseconds kCommandRefill{100};  // 10 a second
  static constexpr std::uint32_t kRequestBurst = 20;
  static constexpr std::chrono::milliseconds kRequestRefill{100};
  static constexpr std::chrono::milliseconds kNoticeEvery{1000};
};

enum class Ask { command, request };

enum class PinVerdict { approved, wrong, locked_out };

struct PinCheck {
  PinVerdict verdict = PinVerdict::wrong;
  bool rotated = false;  // this failure drew a new PIN
};

// Draws a PIN: 1000 to 9999 from the secure source, as its four digits.
std::string draw_pin();

class RemoteServerState {
 public:
  // Milliseconds since the Unix epoch. Tests may replace it before any use.
  std::function<std::int64_t()> now_ms;

  RemoteServerState();

  std::string current_pin() const;
  std::string server_id() const;
  // A new server run: the PIN and identity are replaced; tokens, devices and the
  // connection count start empty. Attempts, caches and images stay.
  void begin_run(std::string pin, std::string server_id);
  // The number of the current run (1 for the first); handlers of an earlier run
  // see that they are stale.
  std::uint64_t run() const { return run_.load(); }

  std::atomic<std::uint16_t> remote_port{8080};
  std::atomic<bool> server_running{false};
  std::atomic<bool> restart_in_progress{false};
  std::atomic<std::uint64_t> connection_count{0};

  // ---- device tokens ----
  // A new token for `device` (a device id; new_device_id() for a first pairing),
  // stored with its time. The device keeps at most kTokensPerDevice tokens and
  // the store kMaxTokens: the oldest go first.
  std::string issue_token(const std::string& device);
  // The device of a token issued in this run and not yet expired. Every stored
  // token is compared in constant time.
  std::optional<std::string> token_device(std::string_view token) const;
  bool is_known_token(std::string_view token) const { return token_device(token).has_value(); }
  static std::string new_device_id();

  // ---- paired devices: socket id → device name ----
  void set_device(const std::string& socket_id, const std::string& name);
  void remove_device(const std::string& socket_id);
  std::vector<std::string> device_names() const;
  std::size_t device_count() const;

  // ---- PIN attempts, by phone address ----
  // The whole PIN check: the address's lock-out and the total pause, the
  // constant-time compare against the current PIN (a PIN shorter than four
  // characters never matches), and the counting of a failure.
  PinCheck check_pin(const std::string& address, std::string_view attempt);
  void clear_pin_attempts(const std::string& address);
  std::optional<std::uint32_t> attempt_count(const std::string& address) const;

  // ---- what a paired device may ask of the console ----
  // One ask of `device` from `address` at `now_ms`: true when the allowances
  // of that kind of both the device and the address have room (and takes it
  // from both), false when the ask is to be dropped (and neither is taken from).
  bool take_allowance(const std::string& device, const std::string& address, Ask kind, std::int64_t now_ms);

  // ---- what phones are served from ----
  // The cached state and its version, read together. The version moves on with every change of
  // what the phones are sent from (the timestamp aside), so that a repeat is seen without keeping
  // a second copy of the state to compare with.
  std::pair<json, std::uint64_t> cached_state() const;
  // The cached state is held as each key's compact JSON text: the phones' record holds the values
  // built, and the cache, which only compares and rebuilds, a fraction of that.
  using CachedTexts = std::map<std::string, std::string, std::less<>>;
  // Inserts every top-level key of `patch` (an object) into the cached state
  // and into the phones' record.
  void merge_cached_state(const json& patch);
  // Runs `fn` on the cached state under its lock (the console's publications); `fn` returns
  // whether it changed anything besides the timestamp. Returns the cache's version after it.
  std::uint64_t update_cached_state(const std::function<bool(CachedTexts&)>& fn);
  // Reads the cached texts and their version under the lock.
  void read_cached_state(const std::function<void(const CachedTexts&, std::uint64_t)>& fn) const;
  // A record owed to phones that no phone was there to get: while none is paired, a publication
  // only updates the cached texts, and the record is built from them, once, when a phone comes
  // (relays.cpp). `relay_mu` keeps one publication, or one phone's welcome, at a time.
  struct DueRecord {
    bool due = false;
    std::uint64_t version = 0;  // the cache version and origin it is to be built from
    std::string origin;
    std::int64_t at = 0;  // when the publication that made it came
  };
  std::mutex relay_mu;
  DueRecord due_record;  // guarded by relay_mu
  // The record as phones last got it (addresses rewritten, no data URLs); a
  // phone gets it when it pairs. The initial state until the first push.
  json phone_state() const;
  std::shared_ptr<const json> shared_phone_state() const;
  // Keeps `record` as the phones' record and hands it back, shared rather than copied.
  std::shared_ptr<const json> set_phone_state(json record);
  // The repeat check of pushes: true when `digest` (record_digest of the record) is that of what
  // the phones were last sent (nothing to send, however long ago that was); otherwise `digest`
  // and `now` are remembered.
  bool repeated_push(std::string digest, std::int64_t now);
  // The same check before any rewriting: true when the cached state at `version` with addresses
  // of `origin` is what the last push was made from. Consoles post the same state again and
  // again; this spares copying it, decoding and hashing its pictures each time.
  bool repeated_source(std::uint64_t version, const std::string& origin) const;
  // The cache version of the record last checked by repeated_push (sent or a repeat).
  void remember_source(std::uint64_t version, std::string origin);
  // The media record the last phone upload put live, as its own state carried it to the phones
  // (`type`, `mediaUrl`, `mediaItem`); null before any upload. Whoever publishes that file live
  // afterwards, the phones get this record for it.
  json upload_media() const;
  void set_upload_media(json content);
  json cached_bibles() const;
  void set_cached_bibles(json list);

  // Stores a live picture under its hash; it is also "current", the latest.
  void store_live_image(SlideImage image);
  // Stores a presentation picture under its slide key.
  void store_presentation_image(const std::string& key, SlideImage image);
  std::size_t live_image_count() const;
  SlideImagePtr live_image(std::string_view key) const;
  SlideImagePtr presentation_image(std::string_view key) const;

  // ---- the current socket server (empty between runs) ----
  std::shared_ptr<SocketServer> socket_server() const;
  std::shared_ptr<SocketServer> exchange_socket_server(std::shared_ptr<SocketServer> next);

 private:
  struct TokenRecord {
    std::string token;
    std::string device;
    std::int64_t issued_ms = 0;
  };
  struct Bucket {
    double room = -1;  // below 0: not used yet (full)
    std::int64_t last_ms = 0;
  };
  struct Allowance {
    Bucket commands, requests;
  };
  struct Attempt {
    std::uint32_t count = 0;
    std::int64_t first_ms = 0;
  };

  std::atomic<std::uint64_t> run_{0};
  mutable std::mutex pin_mu_;
  std::string pin_;
  mutable std::mutex id_mu_;
  std::string server_id_;
  mutable std::mutex tokens_mu_;
  std::deque<TokenRecord> tokens_;
  mutable std::mutex devices_mu_;
  std::map<std::string, std::string> devices_;
  mutable std::mutex attempts_mu_;
  std::unordered_map<std::string, Attempt> attempts_;
  std::deque<std::int64_t> recent_failures_;  // all addresses, within the window
  std::int64_t paused_until_ms_ = 0;
  std::uint32_t failures_since_pin_ = 0;
  mutable std::mutex allowance_mu_;
  std::unordered_map<std::string, Allowance> allowances_;          // by device
  std::unordered_map<std::string, Allowance> address_allowances_;  // by address
  mutable std::mutex cache_mu_;
  CachedTexts cached_state_;
  std::uint64_t cache_version_ = 1;
  std::shared_ptr<const json> phone_state_;
  json upload_media_;
  mutable std::mutex push_mu_;
  std::string last_push_digest_;
  std::int64_t last_push_ms_ = 0;
  std::uint64_t last_push_version_ = 0;
  std::string last_push_origin_;
  mutable std::mutex bibles_mu_;
  json cached_bibles_ = json::array();
  mutable std::mutex live_mu_;
  mutable ImageCache live_images_{ImageLimits::kLiveCount, ImageLimits::kLiveBytes};
  SlideImagePtr current_live_;
  mutable std::mutex pres_mu_;
  mutable ImageCache presentation_images_{ImageLimits::kPresentationCount, ImageLimits::kPresentationBytes};
  mutable std::shared_mutex sio_mu_;
  std::shared_ptr<SocketServer> sio_;
};

// Constant-time equality of two texts of equal length (false for different lengths).
bool same_secret(std::string_view a, std::string_view b);

}  // namespace kivo::remote
