#include "core/app.hpp"

#include "core/dispatcher.hpp"

namespace kivo {

App::App(AppPaths paths, MainThread& main, unsigned workers)
    : paths_(std::move(paths)), main_(main), runtime_(std::make_unique<Runtime>(workers)),
      dispatcher_(std::make_unique<Dispatcher>(*this)) {}

App::~App() {
  // Tasks may still refer to the dispatcher; let them finish first.
  runtime_->shutdown();
}

}  // namespace kivo
