#pragma once
// The test host's channel to the harness that started it: one JSON object per
// line on stdout (announcements) and on stdin (requests).
//
// stdout, each with a "type":
//   ready          {port, token, origin, pid}            once, when pages can be served
//   window-create  {label, url, pageUrl, browserTab, config}
//   window-load    {label, url, pageUrl}                  load_url on a window
//   window-update  {label, change: {...}}                 show/hide/fullscreen/... on a window
//   window-close   {label}
//   event          {event, payload}                       an event heard by a native listen request
//   reply          {id, ok, value | error}                answer to an invoke request
//   log            {level, module, message}               every line of the core's log
//   quit           {}                                     the core asked to end; the process exits
// stdin, each with an "op":
//   emit {event, payload} · emit_to {label, event, payload} · listen {event}
//   invoke {id, cmd, args, window} · quit {}
//   create_window {label, url, browserTab} · close_window {label}   (as if the core asked)
// A request with an "id" is answered by a reply line.
// End of input ends the test host.
#include <mutex>
#include <string>

#include "core/result.hpp"

namespace kivo::testhost {

class Announcer {
 public:
  // Thread-safe; one line per call, flushed at once.
  void send(const json& message);

 private:
  std::mutex mu_;
};

// Shared by everything that writes to stdout.
Announcer& announcer();

// Messages as the wire carries them (invalid UTF-8 replaced, never throws).
std::string to_wire(const json& message);

}  // namespace kivo::testhost
