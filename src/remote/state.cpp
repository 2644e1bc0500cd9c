/*
 * Keeps the in-memory state of a pairing server: the PIN and its failed attempts, device tokens,
 * request allowances, cached show state, recent images and the current socket server. begin_run
 * starts a run with a fresh PIN and empty devices, tokens and allowances; check_pin then judges
 * attempts, issue_token hands out tokens and token_device maps them back to a device. Show state
 * is held twice, as serialized text per key with a version number, and as an immutable shared
 * record for phones. Groups of fields have their own mutexes, and the methods here take them one
 * after another, not nested.
 */
#include "remote/state.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/json_limits.hpp"
#include "remote/random.hpp"
#include "remote/text.hpp"

namespace kivo::remote {

namespace {

std::int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

json initial_remote_state() {
  return {{"timestamp", 0}, {"isProjecting", false}, {"isBlackout", false},
          {"isClear", false}, {"liveItem", ""},     {"liveTab", "bible"}};
}

}  // namespace

// Turns one stored text back into JSON; a text that does not parse gives null, so callers get a
// value either way.
json cached_value(std::string_view text) {
  // Each text was written by this process from a value within the caps.
  JsonLimits limits;
  limits.max_built = std::numeric_limits<std::size_t>::max();
  auto v = parse_json_bounded(text, limits);
  return v ? std::move(*v) : json(nullptr);
}

namespace {

// Serializes each top-level key separately, so that one key can later be replaced without writing
// the others again.
RemoteServerState::CachedTexts texts_of(const json& state) {
  RemoteServerState::CachedTexts out;
  for (auto it = state.begin(); it != state.end(); ++it) out.emplace(it.key(), json_text(it.value()));
  return out;
}


}  // namespace

// The differences of all bytes are gathered before the result is looked at, so the time taken does
// not show where the first mismatch lies. A differing length does return at once.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Keeps the first 8 bytes of the SHA-256, which gives a key of 16 lowercase hex characters.
std::string image_hash(std::span<const std::uint8_t> bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < 8 && i < len; ++i) out += fmt::format("{:02x}", md[i]);
  return out;
}

namespace {

// The serializer's output fed to a SHA-256 in pieces of 64 KiB, so that no text of the record is
// built only to be compared.
class DigestOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  DigestOutput() : ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
    buf_.reserve(kPiece);
  }
  ~DigestOutput() override { EVP_MD_CTX_free(ctx_); }
  DigestOutput(const DigestOutput&) = delete;
  DigestOutput& operator=(const DigestOutput&) = delete;
  void write_character(char c) override {
    buf_.push_back(c);
    if (buf_.size() >= kPiece) flush();
  }
  // A run longer than 64 KiB is appended whole and hashed in one go, so the buffer can outgrow its
  // reserve for a moment.
  void write_characters(const char* s, std::size_t n) override {
    buf_.append(s, n);
    if (buf_.size() >= kPiece) flush();
  }
  // Ends the digest after hashing what is still buffered; call it once, as the context takes no
  // more input afterwards.
  std::string finish() {
    flush();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, md, &len);
    return std::string(reinterpret_cast<const char*>(md), len);
  }

 private:
  void flush() {
    EVP_DigestUpdate(ctx_, buf_.data(), buf_.size());
    buf_.clear();
  }
  static constexpr std::size_t kPiece = 64 << 10;
  EVP_MD_CTX* ctx_;
  std::string buf_;
};

}  // namespace

// The result is 32 raw bytes, not hex. Invalid UTF-8 is replaced while serializing, so a bad
// string does not throw.
std::string record_digest(const json& record) {
  auto out = std::make_shared<DigestOutput>();
  nlohmann::detail::serializer<json> writer(out, ' ', json::error_handler_t::replace);
  writer.dump(record, false, false, 0);
  return out->finish();
}

// For "data:image/png;base64,AAAA" the comma is at 21, the head is "image/png;base64" and the type
// kept is "image/png". With no type before the semicolon or comma it falls back to image/jpeg. A
// missing prefix, a missing comma or undecodable data gives nullopt.
std::optional<SlideImage> decode_image_data_url(std::string_view text) {
  if (!text.starts_with("data:")) return std::nullopt;
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view head = text.substr(5, comma - 5);
  if (const auto semi = head.find(';'); semi != std::string_view::npos) head = head.substr(0, semi);
  auto bytes = base64_decode(trim_space(text.substr(comma + 1)));
  if (!bytes) return std::nullopt;
  SlideImage img;
  img.mime = head.empty() ? "image/jpeg" : std::string(head);
  // The hash has to be taken before the next line moves the bytes away.
  img.hash = image_hash(*bytes);
  img.bytes = std::move(*bytes);
  return img;
}

// Starting at 1000 gives four digits with no leading zero, which meets the minimum length
// check_pin asks for.
std::string draw_pin() { return std::to_string(secure_uniform(1000, 9999)); }

// Both forms of the state start from the same defaults, so readers find a full record before the
// first push.
RemoteServerState::RemoteServerState()
    : now_ms(system_now_ms),
      cached_state_(texts_of(initial_remote_state())),
      phone_state_(std::make_shared<const json>(initial_remote_state())) {}

void ImageCache::put(const std::string& key, SlideImagePtr image) {
  // An entry under the same key goes first, otherwise its bytes would stay counted and its list
  // node would have no index entry.
  if (auto it = index_.find(key); it != index_.end()) {
    bytes_ -= it->second->second->bytes.size();
    order_.erase(it->second);
    index_.erase(it);
  }
  bytes_ += image->bytes.size();
  order_.emplace_front(key, std::move(image));
  index_[key] = order_.begin();
  // Evicts from the back, the least recently used end. With a limit of 10 MB, adding 5 MB to a
  // held 6 MB makes 11 and drops the older image. The newest one stays even if it alone exceeds
  // the limit.
  while (order_.size() > 1 && (order_.size() > max_count_ || bytes_ > max_bytes_)) {
    bytes_ -= order_.back().second->bytes.size();
    // The index entry goes before the node, because the key is read from the node.
    index_.erase(order_.back().first);
    order_.pop_back();
  }
}

SlideImagePtr ImageCache::get(std::string_view key) {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return nullptr;
  // Moves the entry to the front as the most recently used. Splicing keeps list iterators valid,
  // so the index needs no update; it does change the order, so reads need the lock too.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

std::string RemoteServerState::current_pin() const {
  std::lock_guard lk(pin_mu_);
  return pin_;
}

std::string RemoteServerState::server_id() const {
  std::lock_guard lk(id_mu_);
  return server_id_;
}

// Resets what belongs to one run. Failures per address, the recent failures and a running pause
// are kept, so a new run does not lift a lockout. The run number goes up last, after the resets.
void RemoteServerState::begin_run(std::string pin, std::string server_id) {
  {
    std::lock_guard lk(devices_mu_);
    devices_.clear();
  }
  connection_count = 0;
  {
    std::lock_guard lk(pin_mu_);
    pin_ = std::move(pin);
  }
  {
    std::lock_guard lk(attempts_mu_);
    failures_since_pin_ = 0;
  }
  {
    std::lock_guard lk(id_mu_);
    server_id_ = std::move(server_id);
  }
  {
    std::lock_guard lk(tokens_mu_);
    tokens_.clear();
  }
  {
    std::lock_guard lk(allowance_mu_);
    allowances_.clear();
    address_allowances_.clear();
  }
  ++run_;
}

// ---- tokens ----

std::string RemoteServerState::new_device_id() { return uuid_v4(); }

std::string RemoteServerState::issue_token(const std::string& device) {
  std::string token = uuid_v4();
  std::erase(token, '-');
  const std::int64_t now = now_ms();
  const std::int64_t lifetime = Clock::scaled(PairingLimits::kTokenLifetime).count();
  std::lock_guard lk(tokens_mu_);
  // Expired tokens go first, so they do not count towards the limits below.
  std::erase_if(tokens_, [&](const TokenRecord& r) { return now - r.issued_ms >= lifetime; });
  tokens_.push_back({token, device, now});
  std::size_t of_device = 0;
  for (const auto& r : tokens_) of_device += r.device == device;
  // Tokens stand in order of issue, so walking from the front drops the device's oldest ones. If
  // the limit were 2, a third token would make the count 3 and the first match would be erased;
  // the token just added is at the back.
  for (auto it = tokens_.begin(); of_device > PairingLimits::kTokensPerDevice && it != tokens_.end();) {
    if (it->device == device) {
      it = tokens_.erase(it);
      --of_device;
    } else {
      ++it;
    }
  }
  while (tokens_.size() > PairingLimits::kMaxTokens) tokens_.pop_front();
  return token;
}

// Gives the device of a live token, or nullopt for an unknown or expired one. A token whose age
// equals the lifetime is already expired, as in issue_token.
std::optional<std::string> RemoteServerState::token_device(std::string_view token) const {
  const std::int64_t now = now_ms();
  const std::int64_t lifetime = Clock::scaled(PairingLimits::kTokenLifetime).count();
  std::optional<std::string> found;
  std::lock_guard lk(tokens_mu_);
  // No early exit: every stored token is compared.
  for (const auto& r : tokens_) {
    const bool match = same_secret(r.token, token);
    if (match && now - r.issued_ms < lifetime && !found) found = r.device;
  }
  return found;
}

// ---- devices ----

void RemoteServerState::set_device(const std::string& socket_id, const std::string& name) {
  std::lock_guard lk(devices_mu_);
  devices_[socket_id] = name;
}

void RemoteServerState::remove_device(const std::string& socket_id) {
  std::lock_guard lk(devices_mu_);
  devices_.erase(socket_id);
}

// One name per socket, so a name shared by two sockets appears twice.
std::vector<std::string> RemoteServerState::device_names() const {
  std::lock_guard lk(devices_mu_);
  std::vector<std::string> out;
  out.reserve(devices_.size());
  for (const auto& [id, name] : devices_) out.push_back(name);
  return out;
}

std::size_t RemoteServerState::device_count() const {
  std::lock_guard lk(devices_mu_);
  return devices_.size();
}

// ---- PIN attempts ----

PinCheck RemoteServerState::check_pin(const std::string& address, std::string_view attempt) {
  // Goes through the pause for everyone, the lockout of the address and the PIN itself, in that
  // order; only a wrong PIN reaches the counting below. Success leaves the address's count as it
  // is, and clear_pin_attempts removes it.
  const std::string_view given = trim_space(attempt);
  const std::int64_t window = Clock::scaled(PairingLimits::kWindow).count();
  std::int64_t now = now_ms();
  {
    std::lock_guard lk(attempts_mu_);
    // During a pause even the right PIN is refused, and the attempt is not counted.
    if (now < paused_until_ms_) return {PinVerdict::locked_out};
    if (auto it = attempts_.find(address); it != attempts_.end() && it->second.count >= PairingLimits::kAddressFailures) {
      // The window runs from the address's first counted failure, not its latest. With a window of
      // 60000 ms and a first failure at 1000, the address is refused until 61000, when its entry
      // is erased and counting starts anew.
      if (now - it->second.first_ms < window) return {PinVerdict::locked_out};
      attempts_.erase(it);
    }
  }
  const std::string pin = current_pin();
  // An unset or short PIN matches nothing: pairing fails closed.
  if (pin.size() >= 4 && same_secret(given, pin)) return {PinVerdict::approved};

  PinCheck result;
  now = now_ms();
  {
    std::lock_guard lk(attempts_mu_);
    auto& a = attempts_[address];
    if (a.count == 0) a.first_ms = now;
    ++a.count;
    // This list covers all addresses together, so failures spread over many addresses still lead
    // to a pause.
    recent_failures_.push_back(now);
    while (!recent_failures_.empty() && now - recent_failures_.front() >= window) recent_failures_.pop_front();
    if (recent_failures_.size() >= PairingLimits::kTotalFailures) {
      paused_until_ms_ = now + window;
      recent_failures_.clear();
    }
    // Counts failures across addresses and windows since the PIN was set; neither a pause nor a
    // correct PIN resets it.
    if (++failures_since_pin_ >= PairingLimits::kRotateAfter) {
      failures_since_pin_ = 0;
      result.rotated = true;
    }
  }
  if (result.rotated) {
    // The new PIN is drawn before pin_mu_ is taken and after attempts_mu_ is released, so the two
    // locks are not held together.
    std::string next = draw_pin();
    std::lock_guard lk(pin_mu_);
    pin_ = std::move(next);
  }
  return result;
}

// Forgets one address only; the shared failure list and the count towards a new PIN stay.
void RemoteServerState::clear_pin_attempts(const std::string& address) {
  std::lock_guard lk(attempts_mu_);
  attempts_.erase(address);
}

std::optional<std::uint32_t> RemoteServerState::attempt_count(const std::string& address) const {
  std::lock_guard lk(attempts_mu_);
  auto it = attempts_.find(address);
  if (it == attempts_.end()) return std::nullopt;
  return it->second.count;
}

// ---- allowances ----

bool RemoteServerState::take_allowance(const std::string& device, const std::string& address, Ask kind,
                                       std::int64_t now) {
  // Each ask draws on two buckets of its kind, one of the device and one of the address, and
  // passes only if both hold at least one whole unit.
  const bool command = kind == Ask::command;
  const double burst = command ? AskLimits::kCommandBurst : AskLimits::kRequestBurst;
  const auto refill = [](std::chrono::milliseconds designed) {
    // The floor of 1 ms keeps the divisor above zero when the scaled clock shortens the interval.
    return std::max<double>(1, static_cast<double>(Clock::scaled(designed).count()));
  };
  const double refill_ms = refill(command ? AskLimits::kCommandRefill : AskLimits::kRequestRefill);
  // Past this long unused an allowance is full again, as good as none.
  const double idle_ms = std::max(AskLimits::kCommandBurst * refill(AskLimits::kCommandRefill),
                                  AskLimits::kRequestBurst * refill(AskLimits::kRequestRefill));
  // Devices are bounded by the tokens of the run, addresses by the sessions the
  // server holds; idle ones go first.
  const auto prune = [&](std::unordered_map<std::string, Allowance>& map) {
    if (map.size() <= 2 * PairingLimits::kMaxTokens) return;
    std::erase_if(map, [&](const auto& entry) {
      const auto& a = entry.second;
      return static_cast<double>(now - std::max(a.commands.last_ms, a.requests.last_ms)) > idle_ms;
    });
  };
  // The room of a bucket now, filled for the time since it was last used.
  const auto room = [&](Bucket& b) {
    // A negative room marks a bucket not used yet, which starts full. Otherwise room grows by
    // elapsed time over refill time: 2 left, 1250 ms later at 500 ms per unit, makes 4.5, capped
    // at the burst. A clock that steps back adds nothing.
    if (b.room < 0) b.room = burst;
    else b.room = std::min(burst, b.room + static_cast<double>(std::max<std::int64_t>(0, now - b.last_ms)) / refill_ms);
    b.last_ms = now;
    return b.room;
  };
  std::lock_guard lk(allowance_mu_);
  // Pruning comes before the references below are taken, since erasing an entry would leave a
  // reference to it dangling.
  prune(allowances_);
  prune(address_allowances_);
  Bucket& own = command ? allowances_[device].commands : allowances_[device].requests;
  Bucket& shared = command ? address_allowances_[address].commands : address_allowances_[address].requests;
  const double own_room = room(own);
  const double shared_room = room(shared);
  // A refusal takes from neither bucket, but both keep the refill just worked out.
  if (own_room < 1 || shared_room < 1) return false;
  own.room -= 1;
  shared.room -= 1;
  return true;
}

// ---- caches ----

std::pair<json, std::uint64_t> RemoteServerState::cached_state() const {
  std::lock_guard lk(cache_mu_);
  json out = json::object();
  for (const auto& [key, text] : cached_state_) out[key] = cached_value(text);
  return {std::move(out), cache_version_};
}

void RemoteServerState::merge_cached_state(const json& patch) {
  // Anything but an object is ignored and leaves the version alone.
  if (!patch.is_object()) return;
  std::lock_guard lk(cache_mu_);
  // Works on a copy because readers may still hold the shared record; they keep the old one while
  // the pointer is replaced below.
  json phones = *phone_state_;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    cached_state_[it.key()] = json_text(it.value());
    if (phones.is_object()) phones[it.key()] = it.value();
  }
  // One step per merge, however many keys it carried and even if the values are unchanged.
  ++cache_version_;
  phone_state_ = std::make_shared<const json>(std::move(phones));
}

// Runs fn under cache_mu_, so fn must not call methods here that take that lock. Its edits stay
// whatever it returns, so it has to return true after a change for the version to move. The phone
// record is not touched.
std::uint64_t RemoteServerState::update_cached_state(const std::function<bool(CachedTexts&)>& fn) {
  std::lock_guard lk(cache_mu_);
  if (fn(cached_state_)) ++cache_version_;
  return cache_version_;
}

// The texts are lent under the lock; fn must copy what it needs beyond the call.
void RemoteServerState::read_cached_state(const std::function<void(const CachedTexts&, std::uint64_t)>& fn) const {
  std::lock_guard lk(cache_mu_);
  fn(cached_state_, cache_version_);
}

json RemoteServerState::phone_state() const { return *shared_phone_state(); }

// Hands out the record without copying it; later updates swap the pointer and leave this snapshot
// unchanged.
std::shared_ptr<const json> RemoteServerState::shared_phone_state() const {
  std::lock_guard lk(cache_mu_);
  return phone_state_;
}

std::shared_ptr<const json> RemoteServerState::set_phone_state(json record) {
  auto shared = std::make_shared<const json>(std::move(record));
  std::lock_guard lk(cache_mu_);
  phone_state_ = shared;
  return shared;
}

json RemoteServerState::upload_media() const {
  std::lock_guard lk(cache_mu_);
  return upload_media_;
}

void RemoteServerState::set_upload_media(json content) {
  std::lock_guard lk(cache_mu_);
  upload_media_ = std::move(content);
}

// Compares and stores under one lock, so of two threads with the same new digest one gets false.
// Only the latest digest is kept: after A, B, A the third push counts as new. A repeat does not
// advance the time.
bool RemoteServerState::repeated_push(std::string digest, std::int64_t now) {
  std::lock_guard lk(push_mu_);
  if (digest == last_push_digest_) return true;
  last_push_digest_ = std::move(digest);
  last_push_ms_ = now;
  return false;
}

bool RemoteServerState::repeated_source(std::uint64_t version, const std::string& origin) const {
  std::lock_guard lk(push_mu_);
  // Origin and version must both match, and a push digest must have been stored, before a source
  // counts as repeated.
  return !last_push_digest_.empty() && origin == last_push_origin_ && version == last_push_version_;
}

void RemoteServerState::remember_source(std::uint64_t version, std::string origin) {
  std::lock_guard lk(push_mu_);
  last_push_version_ = version;
  last_push_origin_ = std::move(origin);
}

json RemoteServerState::cached_bibles() const {
  std::lock_guard lk(bibles_mu_);
  return cached_bibles_;
}

void RemoteServerState::set_cached_bibles(json list) {
  std::lock_guard lk(bibles_mu_);
  cached_bibles_ = std::move(list);
}

void RemoteServerState::store_live_image(SlideImage image) {
  auto ptr = std::make_shared<const SlideImage>(std::move(image));
  std::lock_guard lk(live_mu_);
  // Keyed by content hash, so storing the same image again takes one entry. The pointer is copied
  // here and moved only on the next line.
  live_images_.put(ptr->hash, ptr);
  current_live_ = std::move(ptr);
}

void RemoteServerState::store_presentation_image(const std::string& key, SlideImage image) {
  auto ptr = std::make_shared<const SlideImage>(std::move(image));
  std::lock_guard lk(pres_mu_);
  presentation_images_.put(key, std::move(ptr));
}

SlideImagePtr RemoteServerState::live_image(std::string_view key) const {
  std::lock_guard lk(live_mu_);
  // The current image has its own reference, so it stays available after the cache evicts it, and
  // asking for it does not alter the eviction order.
  if (key == "current") return current_live_;
  return live_images_.get(key);
}

std::size_t RemoteServerState::live_image_count() const {
  std::lock_guard lk(live_mu_);
  return live_images_.size();
}

SlideImagePtr RemoteServerState::presentation_image(std::string_view key) const {
  std::lock_guard lk(pres_mu_);
  return presentation_images_.get(key);
}

std::shared_ptr<SocketServer> RemoteServerState::socket_server() const {
  std::shared_lock lk(sio_mu_);
  return sio_;
}

// Returns the previous server, so its last reference is not dropped while sio_mu_ is held and the
// caller can shut it down.
std::shared_ptr<SocketServer> RemoteServerState::exchange_socket_server(std::shared_ptr<SocketServer> next) {
  std::unique_lock lk(sio_mu_);
  std::swap(sio_, next);
  return next;
}

}  // namespace kivo::remote
