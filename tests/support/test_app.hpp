#pragma once
// A headless App for tests: temporary folders, a queue window thread run by
// a thread of its own, and helpers to call commands synchronously.
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/wire.hpp"

namespace kivo::test {

// A fresh temporary folder, removed when the object goes.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("kivo-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

 private:
  std::filesystem::path path_;
};

// An App's folders below root (home, app data, documents, resources), made on disk.
inline AppPaths app_paths_in(const std::filesystem::path& root) {
  AppPaths p;
  p.home = root / "home";
  p.app_data = root / "appdata";
  p.documents = root / "home" / "Documents";
  p.resources = root / "resources";
  for (auto* d : {&p.home, &p.app_data, &p.documents, &p.resources}) std::filesystem::create_directories(*d);
  return p;
}

class TestApp {
 public:
  TestApp() : TestApp(std::filesystem::path{}) {}
  explicit TestApp(std::filesystem::path root) {
    if (root.empty()) {
      own_ = std::make_unique<TempDir>();
      root = own_->path();
    }
    app_ = std::make_unique<App>(app_paths_in(root), main_, 4);
    loop_ = std::thread([this] { main_.run(); });
  }
  ~TestApp() {
    main_.quit();
    loop_.join();
    app_.reset();
  }

  App& app() { return *app_; }
  Dispatcher& dispatcher() { return app_->dispatcher(); }
  QueueMainThread& main() { return main_; }

  // Calls a command as a page would (on the window thread) and waits for its answer.
  Result<json> invoke(const std::string& name, json args = json::object(), std::string window = "main") {
    auto promise = std::make_shared<std::promise<Result<json>>>();
    auto fut = promise->get_future();
    main_.post([this, name, args = std::move(args), window = std::move(window), promise]() mutable {
      app_->dispatcher().dispatch(name, std::move(args), std::move(window),
                                  [promise](Result<json> r) {
                                    // Read as the page reads it: a reply's JSON text as its value.
                                    if (r) r = wire_value(std::move(*r));
                                    promise->set_value(std::move(r));
                                  });
    });
    return fut.get();
  }

 private:
  std::unique_ptr<TempDir> own_;
  QueueMainThread main_;
  std::unique_ptr<App> app_;
  std::thread loop_;
};

}  // namespace kivo::test
