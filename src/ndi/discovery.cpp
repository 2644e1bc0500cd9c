/*
 * Keeps a live table of the NDI sources on the network, leaving out the program's own. start()
 * launches a thread that turns browse events into table changes and emits the whole list after
 * each; stop() ends and joins it. control_ guards the watch and table_mu_ the table. The thread
 * never takes control_, which lets stop() hold it while joining; for the same reason the emit
 * callback must not call start() or stop().
 */
#include "ndi/discovery.hpp"

#include <pthread.h>
#include <unistd.h>

#include "core/log.hpp"

namespace kivo::ndi {
namespace {

constexpr const char* kModule = "ndi";

// Changes ASCII letters alone, so the bytes of UTF-8 characters pass through intact.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The key must be given in lower case. A key present without a value gives an empty string; the
// fallback is for a missing key.
std::string txt_value(const MdnsRecord& r, const std::string& key, const char* fallback) {
  for (const auto& [k, v] : r.txt)
    if (lower(k) == key) return v.value_or("");
  return fallback;
}

std::string host_name() {
  // Zero-filled with one byte held back, so the name is terminated even if it was cut short.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string h = buf;
  return h.substr(0, h.find('.'));
}

}  // namespace

bool is_own_source(const std::string& full_name, const std::vector<std::string>& own) {
  std::string clean = ndi_source_json(MdnsRecord{full_name, {}, 0, {}, {}})["name"].get<std::string>();
  static const std::string host = lower(host_name());
  for (const auto& n : own) {
    if (clean == n) return true;
    // The runtime announces a source as "<HOST> (<source name>)".
    std::string tail = " (" + n + ")";
    // With the sender "Kivo (Main)", "STUDIO (Kivo (Main))" ends in the 14-character tail, leaving
    // "STUDIO" to compare with this host regardless of case. The strict size test demands a
    // non-empty host part, so an unknown host name matches nothing.
    if (clean.size() > tail.size() && clean.compare(clean.size() - tail.size(), tail.size(), tail) == 0 &&
        lower(clean.substr(0, clean.size() - tail.size())) == host)
      return true;
  }
  return false;
}

json ndi_source_json(const MdnsRecord& r) {
  static const std::string kSuffix = std::string(".") + kNdiServiceType + ".local.";
  std::string name = r.full_name;
  if (name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    name.resize(name.size() - kSuffix.size());
  // The first address without a colon, an IPv4 one, is preferred; otherwise the first of the list,
  // or null when there is none, which is why the list type marks address as optional.
  json address = nullptr;
  for (const auto& a : r.addresses)
    if (a.find(':') == std::string::npos) {
      address = a;
      break;
    }
  if (address.is_null() && !r.addresses.empty()) address = r.addresses.front();
  json out = json::object();
  out["name"] = name;
  out["host"] = r.host;
  out["port"] = r.port;
  out["address"] = address;
  out["type"] = txt_value(r, "type", "unknown");
  out["provider"] = txt_value(r, "version", "generic");
  return out;
}

TypeSpec ndi_source_list_type() {
  using A = ArgType;
  return TypeSpec{A::list,
                  false,
                  {{"name", A::text},
                   {"host", A::text},
                   {"port", A::i32},
                   {"address", A::text, false},
                   {"type", A::text},
                   {"provider", A::text}}};
}

// The thread uses this object, and destroying a joinable std::thread would terminate the program.
Discovery::~Discovery() { stop(); }

json Discovery::table_json() const {
  std::lock_guard lk(table_mu_);
  json list = json::array();
  for (const auto& [_, s] : table_) list.push_back(s);
  return list;
}

json Discovery::sources() const { return table_json(); }

Result<json> Discovery::start(BrowserFactory browsers, Emit emit, OwnNames own) {
  std::lock_guard lk(control_);
  if (watch_ && !watch_->ended->load()) {
    log::info(kModule, "[NDI] Discovery already running, skipping duplicate start");
    emit(table_json());
    return json(nullptr);
  }
  if (watch_) {  // its thread ended on its own (the daemon went away): start afresh
    // A finished thread still has to be joined before its handle can be destroyed.
    watch_->thread.join();
    watch_.reset();
  }
  {
    std::lock_guard t(table_mu_);
    table_.clear();
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([this, browsers, emit, own, stop, ended] {
      pthread_setname_np(pthread_self(), "ndi-discovery");
      loop(browsers, emit, own, stop);
      // Also reached when loop() gives up early, so a browser that could not be made does not
      // block a later start().
      ended->store(true);
    });
    watch_ = Watch{stop, ended, std::move(t)};
  } catch (const std::system_error& e) {
    return fail(std::string("Failed to spawn discovery thread: ") + e.what());
  }
  emit(json::array());
  log::info(kModule, "[NDI] Discovery started");
  return json(nullptr);
}

void Discovery::stop() {
  std::lock_guard lk(control_);
  if (watch_) {
    watch_->stop->store(true);
    watch_->thread.join();
    watch_.reset();
    log::info(kModule, "[NDI] Discovery stopped");
  }
  // Cleared after the join, when the thread can no longer add an entry.
  std::lock_guard t(table_mu_);
  table_.clear();
}

void Discovery::loop(BrowserFactory browsers, Emit emit, OwnNames own, std::shared_ptr<std::atomic<bool>> stop) {
  Result<std::unique_ptr<ServiceBrowser>> made =
      browsers ? browsers() : Result<std::unique_ptr<ServiceBrowser>>(fail("mDNS discovery is not available yet"));
  if (!made) {
    log::error(kModule, "[NDI] Failed to create discovery daemon: {}", made.error());
    return;
  }
  auto browser = std::move(*made);
  if (auto err = browser->browse(kNdiServiceType)) {
    log::error(kModule, "[NDI] Failed to start mDNS browse: {}", *err);
    return;
  }
  log::info(kModule, "[NDI] mDNS browse loop started for {}.local.", kNdiServiceType);
  while (!stop->load()) {
    // The timeout bounds how long a quiet network can delay noticing the stop flag, and with it
    // the join in stop().
    auto ev = browser->next(std::chrono::milliseconds(500));
    if (!ev) continue;
    const auto& r = ev->record;
    if (ev->kind == BrowseEvent::Kind::resolved) {
      // The sender names are asked for at each event, so outputs started after discovery are
      // recognised too.
      if (is_own_source(r.full_name, own())) {
        log::debug(kModule, "[NDI] Skipping self-published source: {}", r.full_name);
        continue;
      }
      json source = ndi_source_json(r);
      log::info(kModule, "[NDI] Source found: {} -> clean name: {} (port {})", r.full_name,
                source["name"].get<std::string>(), r.port);
      {
        // The lock ends with this block because table_json() takes the same non-recursive mutex.
        // Keying by full name makes a source resolved again replace its old entry.
        std::lock_guard t(table_mu_);
        table_[r.full_name] = source;
      }
      emit(table_json());
    } else {
      log::info(kModule, "[NDI] Source lost: {}", r.full_name);
      {
        std::lock_guard t(table_mu_);
        table_.erase(r.full_name);
      }
      emit(table_json());
    }
  }
  browser.reset();
  log::info(kModule, "[NDI] mDNS browse loop exited cleanly");
}

}  // namespace kivo::ndi
