#pragma once
// GTK under a private Xvfb for in-process tests, and a window thread that is
// the GLib main context of the test's own thread.
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/runtime.hpp"
#include "support/xvfb.hpp"


namespace kivo::test {

// One X server and GTK for the whole test process.
inline bool gtk_available() {
  static Xvfb* server = new Xvfb;  // ends with the process
  static bool ok = server->ok() && gtk_init_check(nullptr, nullptr);
  return ok;
}

// The window thread of a GTK test: work posted from any thread runs in the
// default GLib context, which the test thread iterates.
class GlibMainThread final : public MainThread {
 public:
  // The constructing thread owns the default context from now on.
  GlibMainThread() { g_main_context_acquire(nullptr); }
  ~GlibMainThread() override { g_main_context_release(nullptr); }
  void post(std::function<void()> fn) override {
    auto* f = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        f, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }
  bool is_current() const override { return g_main_context_is_owner(g_main_context_default()); }
};

// Iterates the main context until pred() holds or the (real) time runs out.
inline bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds d) {
  auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

}  // namespace kivo::test
