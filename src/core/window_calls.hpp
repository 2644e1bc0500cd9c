#pragma once
// What the command bodies that drive windows share: the window host, or the error a body answers
// where there is none (kivo-invoke runs the commands without windows), and a call onto the window
// thread, where every window request goes.
#include <utility>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/window_host.hpp"

namespace kivo {

inline WindowHost& windows_of(Call& c) {
  WindowHost* host = c.app().windows();
  if (!host)
    throw CommandError("Command " + c.command() +
                       " needs the Kivodex desktop window host; run it inside the program, not from kivo-invoke.");
  return *host;
}

// Runs fn on the window thread and waits for its answer.
template <class F>
auto on_window_thread(Call& c, F&& fn) {
  return c.app().main_thread().call(std::forward<F>(fn));
}

}  // namespace kivo
