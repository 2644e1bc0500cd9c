#pragma once
// The NDI side of the app: the sender registry, the discovery watch and the
// platform facilities they use (window capture, mDNS browser), set by the
// host or a test.
#include <memory>
#include <mutex>

#include "ndi/capture.hpp"
#include "ndi/discovery.hpp"
#include "ndi/senders.hpp"

namespace kivo {
class App;
}

namespace kivo::ndi {

struct NdiState {
  WindowSystemFactory windows;
  BrowserFactory browsers;
  // Start and stop are served one at a time, in the order received.
  std::mutex serial;
  SenderRegistry senders;
  Discovery discovery;
};

// The app's NDI state; the default facilities are installed on first use.
std::shared_ptr<NdiState> ndi_state(App& app);

}  // namespace kivo::ndi
