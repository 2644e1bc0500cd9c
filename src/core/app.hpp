#pragma once
// The application handle: what command bodies and background tasks reach the
// running program through. One per process (tests may make several).
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "core/event_bus.hpp"
#include "core/runtime.hpp"

namespace kivo {

class Dispatcher;
class WindowHost;     // the GUI or test host's windows; absent in kivo-invoke
struct DatabaseState; // core/database_state.hpp

// Folders the program works in. Filled by platform::resolve_paths().
struct AppPaths {
  std::filesystem::path home;
  std::filesystem::path app_data;   // per-user data folder named by the identifier
  std::filesystem::path documents;  // the user's documents folder
  std::filesystem::path resources;  // resource files installed with the program
};

class App {
 public:
  App(AppPaths paths, MainThread& main, unsigned workers = 0);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppPaths& paths() const { return paths_; }
  EventBus& events() { return events_; }
  Runtime& runtime() { return *runtime_; }
  MainThread& main_thread() { return main_; }
  Dispatcher& dispatcher() { return *dispatcher_; }

  // The one way onto the window thread.
  void post(std::function<void()> fn) { main_.post(std::move(fn)); }

  WindowHost* windows() const { return windows_; }
  void set_windows(WindowHost* w) { windows_ = w; }

  // Shared-state registry: one value per type, registered once.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lk(state_mu_);
    states_[std::type_index(typeid(T))] = std::move(value);
  }
  // The registered value of T; a default-made one is registered on first use.
  template <class T>
  std::shared_ptr<T> ensure_state() {
    std::lock_guard lk(state_mu_);
    auto& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lk(state_mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  AppPaths paths_;
  MainThread& main_;
  EventBus events_;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Dispatcher> dispatcher_;
  WindowHost* windows_ = nullptr;
  mutable std::mutex state_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace kivo
