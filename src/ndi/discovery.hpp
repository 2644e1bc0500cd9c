#pragma once
// NDI source discovery: watches the "_ndi._tcp" service over multicast DNS on
// a thread of its own and keeps the table of found sources.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/result.hpp"

namespace kivo::ndi {

constexpr const char* kNdiServiceType = "_ndi._tcp";

// One resolved service as the mDNS library gives it.
struct MdnsRecord {
  std::string full_name;  // instance, service type and domain, e.g. "A (B)._ndi._tcp.local."
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> addresses;  // text form, in the order met
  std::vector<std::pair<std::string, std::optional<std::string>>> txt;  // value absent: no "=" or not UTF-8
};

struct BrowseEvent {
  enum class Kind { resolved, removed } kind;
  MdnsRecord record;  // for removed, only full_name
};

// The mDNS browser as discovery needs it; one instance per watch, used only
// by the watch's thread.
class ServiceBrowser {
 public:
  virtual ~ServiceBrowser() = default;
  // Starts browsing the service type; an error text when it cannot.
  virtual std::optional<std::string> browse(const std::string& service_type) = 0;
  // The next event, or nothing within the timeout.
  virtual std::optional<BrowseEvent> next(std::chrono::milliseconds timeout) = 0;
};
// Makes a browser (connecting to the mDNS daemon), or says why it cannot.
using BrowserFactory = std::function<Result<std::unique_ptr<ServiceBrowser>>()>;

// The source as sent to pages: {name, host, port, address, type, provider}.
json ndi_source_json(const MdnsRecord& record);
// The type of a list of those records, for the rows that answer or announce it.
TypeSpec ndi_source_list_type();

// True when a resolved service is one of the program's own running senders:
// its instance name is a sender name, or "<this host> (<sender name>)".
bool is_own_source(const std::string& full_name, const std::vector<std::string>& own);

class Discovery {
 public:
  using Emit = std::function<void(const json& sources)>;
  using OwnNames = std::function<std::vector<std::string>()>;
  ~Discovery();
  // Starts the watch unless one runs (then re-sends the table); a watch whose
  // thread ended is replaced.
  Result<json> start(BrowserFactory browsers, Emit emit, OwnNames own);
  void stop();
  json sources() const;

 private:
  struct Watch {
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread thread;
  };
  void loop(BrowserFactory browsers, Emit emit, OwnNames own, std::shared_ptr<std::atomic<bool>> stop);
  json table_json() const;
  std::mutex control_;
  mutable std::mutex table_mu_;
  std::map<std::string, json> table_;
  std::optional<Watch> watch_;
};

}  // namespace kivo::ndi
