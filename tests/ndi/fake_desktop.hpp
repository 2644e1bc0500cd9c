/*
 * Gives capture tests a window system whose windows they open and close themselves. The test
 * changes one map, and every View made by factory() reads that same map under the same mutex, so a
 * change shows at once in views that already exist. Views hold a reference to the desktop, which
 * must therefore outlive them.
 */
#pragma once
// A desktop of windows held in memory, for the capture logic's own tests
// (the X path is tested against a real X server in x11_capture_test).
#include <map>
#include <memory>
#include <mutex>

#include "ndi/capture.hpp"

namespace kivo::test {

struct FakeDesktop {
  struct Win {
    std::string title;
    bool minimised = false;
    ndi::RgbaPicture picture;
  };
  std::mutex mu;
  std::map<std::uint64_t, Win> windows;
  // Ids only count up, so a closed window's id is not given out again and list_windows reports
  // windows in the order they were opened.
  std::uint64_t next = 1;

  std::uint64_t open(std::string title, ndi::Size size, std::array<std::uint8_t, 4> rgba, bool minimised = false) {
    std::lock_guard lk(mu);
    ndi::RgbaPicture pic{size, {}};
    pic.bytes.reserve(std::size_t(size.width) * size.height * 4);
    for (std::size_t i = 0; i < std::size_t(size.width) * size.height; ++i) pic.bytes.insert(pic.bytes.end(), rgba.begin(), rgba.end());
    windows[next] = {std::move(title), minimised, std::move(pic)};
    return next++;
  }
  void close(std::uint64_t id) {
    std::lock_guard lk(mu);
    windows.erase(id);
  }

  ndi::WindowSystemFactory factory() {
    return [this]() -> std::unique_ptr<ndi::WindowSystem> { return std::make_unique<View>(*this); };
  }

 private:
  struct View : ndi::WindowSystem {
    explicit View(FakeDesktop& d) : d(d) {}
    std::optional<std::vector<ndi::WindowRef>> list_windows() override {
      std::lock_guard lk(d.mu);
      std::vector<ndi::WindowRef> out;
      for (const auto& [id, w] : d.windows) out.push_back({id, w.title, w.minimised});
      return out;
    }
    std::optional<ndi::RgbaPicture> capture(std::uint64_t id) override {
      std::lock_guard lk(d.mu);
      auto it = d.windows.find(id);
      if (it == d.windows.end()) return std::nullopt;
      // The picture is copied while the lock is held, so a later close cannot affect it. Being
      // minimised does not stop a capture here.
      return it->second.picture;
    }
    FakeDesktop& d;
  };
};

}  // namespace kivo::test
