#pragma once
// The recording window host (support/fake_windows.hpp) for the set-up and
// menu tests, on one 1920x1080 monitor. With GTK running, a window can also
// have a real GtkWindow, so the menu bar and the accelerators are the real
// ones; URL launches, quits and bounds queries are counted.
#include <gtk/gtk.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/fake_windows.hpp"

namespace kivo::test {

class FakeHost : public FakeWindows {
 public:
  FakeHost() { screens = {MonitorInfo{0, "Virtual-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}}; }

  // with_gtk: make a real (unmapped until shown) GtkWindow for the label.
  void add(const std::string& label, bool visible, bool with_gtk = false) {
    GtkWidget* gtk = nullptr;
    if (with_gtk) {
      gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_container_add(GTK_CONTAINER(gtk), gtk_label_new("page"));
      gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(gtk)));
    }
    FakeWindows::add(label, {0, 0, 1280, 800}, visible, gtk);
  }
  GtkWidget* gtk(const std::string& label) const { return static_cast<GtkWidget*>(native_window(label)); }

  std::optional<Rect> bounds(const std::string& l) const override {
    {
      std::lock_guard lk(mu);
      ++bounds_queries;
    }
    return FakeWindows::bounds(l);
  }
  void quit() override {
    record("quit");
    std::lock_guard lk(mu);
    quits++;
  }
  void open_url(const std::string& url, std::function<void(Result<void>)> done) override {
    {
      std::lock_guard lk(mu);
      urls.push_back(url);
    }
    done({});
  }

  mutable std::mutex mu;  // guards the counts below
  mutable int bounds_queries = 0;
  int quits = 0;
  std::vector<std::string> urls;
};

}  // namespace kivo::test
