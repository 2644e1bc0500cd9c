/*
 * Turns each JSON message into one compact line and writes it whole under a lock, so threads
 * sharing the announcer cannot interleave output.
 */
#include "testhost/control.hpp"

#include <cstdio>

namespace kivo::testhost {

std::string to_wire(const json& message) { return message.dump(-1, ' ', false, json::error_handler_t::replace); }

void Announcer::send(const json& message) {
  std::string line = to_wire(message);
  line += '\n';
  std::lock_guard lk(mu_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

Announcer& announcer() {
  static Announcer a;
  return a;
}

}  // namespace kivo::testhost
