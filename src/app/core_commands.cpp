/*
 * Handles the log, version, clipboard, confirmation and URL commands, with every handler returning
 * its result directly. Those that need the desktop look up the window host first and fail with a
 * message when there is none. The confirmation and the URL opening are async tasks because they
 * wait for work done on another thread; the confirmation's answer travels back through a
 * ConfirmChannel.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <memory>
#include <string>

#include "app/commands.hpp"
#include "core/app.hpp"
#include "core/log.hpp"
#include "core/window_host.hpp"

namespace kivo {

inline constexpr const char* kAppVersion = "1.2.2";

namespace {

Result<json> logger_log(Call& c) {
  auto level = log::parse_level(c.text("level"));
  std::string message = c.text("message");
  auto data = c.opt_value("data");
  (void)c.opt_value("timestamp");  // accepted; the log stamps its own time
  // Data that is absent or null adds nothing; "saved" with {"n":1} is logged as: saved | Data:
  // {"n":1}
  if (data && !data->is_null()) message += " | Data: " + data->dump();
  log::write(level, "commands", message);
  return json(nullptr);
}

Result<json> get_app_version(Call&) { return json(kAppVersion); }

// The GTK host supplies the desktop; kivo-invoke has none.
WindowHost* desktop(Call& c) { return c.app().windows(); }

std::string needs_desktop(const std::string& command) {
  return "Command " + command + " needs the Kivodex desktop window host; run it inside the program, not from kivo-invoke.";
}

Result<json> clipboard_read_text(Call& c) {
  auto* host = desktop(c);
  if (!host) return fail(needs_desktop(c.command()));
  auto text = host->clipboard_read_text();
  if (!text) return fail(text.error());
  return json(*text);
}

Result<json> clipboard_write_text(Call& c) {
  std::string text = c.text("text");
  auto* host = desktop(c);
  if (!host) return fail(needs_desktop(c.command()));
  if (auto r = host->clipboard_write_text(text); !r) return fail(r.error());
  return json(nullptr);
}

// Answers the confirmation once; a sender dropped unanswered closes the channel.
class ConfirmChannel {
 public:
  std::future<bool> future() { return promise_.get_future(); }
  void send(bool v) {
    // The exchange lets just the first caller settle the promise; setting it a second time would
    // throw.
    if (!done_.exchange(true)) promise_.set_value(v);
  }
  ~ConfirmChannel() {
    // Reached with no answer sent, this wakes the waiting command with an error, which it reports
    // as "channel closed".
    if (!done_.exchange(true)) promise_.set_exception(std::make_exception_ptr(std::runtime_error("channel closed")));
  }

 private:
  std::promise<bool> promise_;
  std::atomic<bool> done_{false};
};

Result<json> dialog_confirm(Call& c) {
  ConfirmRequest req;
  if (auto v = c.opt_text("title")) req.title = *v;
  if (auto v = c.opt_text("message")) req.message = *v;
  if (auto v = c.opt_text("confirmText")) req.confirm_text = *v;
  if (auto v = c.opt_text("cancelText")) req.cancel_text = *v;
  (void)c.opt_bool("destructive");  // read for its type; the dialog looks the same
  auto* host = desktop(c);
  if (!host) return fail(needs_desktop(c.command()));

  auto channel = std::make_shared<ConfirmChannel>();
  auto answer = channel->future();
  c.app().post([host, req, channel = std::move(channel)]() mutable {
    // Moves the channel out of the posted job, so that from here on only the dialog's callback
    // holds it. Once the host drops that callback unanswered, the channel is destroyed and the
    // wait below ends.
    auto sender = std::move(channel);
    host->confirm(req, [sender](bool yes) { sender->send(yes); });
  });
  try {
    // Blocks until the operator answers, so it must not run on the thread that carries out posted
    // jobs: the dialog would never open.
    return json(answer.get());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Only web, mail and phone addresses go to the default handler.
bool openable_scheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

Result<json> shell_open_url(Call& c) {
  std::string url = c.text("url");
  if (!openable_scheme(url))
    return fail("Refused to open \"" + url + "\": only http, https, mailto and tel addresses are opened.");
  auto* host = desktop(c);
  if (!host) return fail(needs_desktop(c.command()));
  // The lambda borrows url and host from this frame, which works because call hands back the
  // result before the function goes on.
  auto r = c.app().main_thread().call([&] { return host->open_url(url); });
  if (!r) return fail(r.error());
  return json(nullptr);
}

}  // namespace

// dialog_confirm and shell_open_url must stay async tasks, since both wait for the window side to
// finish.
std::vector<CommandDef> core_commands() {
  return {
      {"logger_log", Kind::window_thread, logger_log},
      {"kivo_get_app_version", Kind::window_thread, get_app_version},
      {"clipboard_read_text", Kind::window_thread, clipboard_read_text},
      {"clipboard_write_text", Kind::window_thread, clipboard_write_text},
      {"dialog_confirm", Kind::async_task, dialog_confirm},
      {"shell_open_url", Kind::async_task, shell_open_url},
  };
}

}  // namespace kivo
