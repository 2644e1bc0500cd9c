// Window listing and capture over an X connection of the feed thread's own.
// XCB answers errors in replies, so a window that vanished between listing and
// capture is a failed capture, not an error handler's business.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "ndi/platform.hpp"

namespace kivo::ndi {
namespace {

class XcbWindows final : public WindowSystem {
 public:
  ~XcbWindows() override {
    if (conn_) xcb_disconnect(conn_);
  }

  std::optional<std::vector<WindowRef>> list_windows() override {
    if (!connect()) return std::nullopt;
    std::vector<WindowRef> out;
    walk(screen_->root, 0, out);
    return out;
  }

  std::optional<RgbaPicture> capture(std::uint64_t id) override {
    if (!connect()) return std::nullopt;
    auto win = xcb_window_t(id);
    auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, win), nullptr);
    if (!geo) return std::nullopt;
    std::uint32_t w = geo->width, h = geo->height;
    std::uint8_t depth = geo->depth;
    std::free(geo);
    if (!w || !h) return std::nullopt;
    auto* img = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, std::uint16_t(w), std::uint16_t(h), ~0u),
        nullptr);
    if (!img) return std::nullopt;
    const std::uint8_t* data = xcb_get_image_data(img);
    std::size_t len = std::size_t(xcb_get_image_data_length(img));
    RgbaPicture pic{{w, h}, {}};
    if (len < std::size_t(w) * h * 4) {  // only 32-bit pixels are read
      std::free(img);
      return std::nullopt;
    }
    pic.bytes.resize(std::size_t(w) * h * 4);
    // Pixels are 0xAARRGGBB little-endian (B, G, R, A in memory); depth 24 has no alpha.
    const bool alpha = depth == 32;
    std::uint8_t* dst = pic.bytes.data();
    const std::size_t n = std::size_t(w) * h;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = data + i * 4;
      dst[i * 4 + 0] = p[2];
      dst[i * 4 + 1] = p[1];
      dst[i * 4 + 2] = p[0];
      dst[i * 4 + 3] = alpha ? p[3] : 255;
    }
    std::free(img);
    return pic;
  }

 private:
  bool connect() {
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) xcb_disconnect(conn_);
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return false;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    net_wm_name_ = atom("_NET_WM_NAME");
    utf8_ = atom("UTF8_STRING");
    wm_state_ = atom("WM_STATE");
    return screen_ != nullptr;
  }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    return a;
  }

  std::optional<std::string> property_text(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, 4096), nullptr);
    if (!r) return std::nullopt;
    std::optional<std::string> out;
    if (r->type != XCB_ATOM_NONE && r->format == 8)
      out = std::string(static_cast<const char*>(xcb_get_property_value(r)), std::size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
  }

  // A managed top-level window may sit inside a frame of the window manager:
  // the titled windows are looked for two levels down from the root.
  void walk(xcb_window_t parent, int level, std::vector<WindowRef>& out) {
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, parent), nullptr);
    if (!tree) return;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    int n = xcb_query_tree_children_length(tree);
    for (int i = n - 1; i >= 0; --i) {  // topmost first
      xcb_window_t w = kids[i];
      auto title = property_text(w, net_wm_name_, utf8_);
      if (!title) title = property_text(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
      if (title) {
        out.push_back({w, title, minimised(w)});
      } else if (level < 1) {
        walk(w, level + 1, out);
      }
    }
    std::free(tree);
  }

  std::optional<bool> minimised(xcb_window_t w) {
    auto* attrs = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
    if (!attrs) return std::nullopt;
    bool viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attrs);
    if (!viewable) return true;  // nothing to capture until it is shown
    auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, wm_state_, wm_state_, 0, 2), nullptr);
    bool iconic = false;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
      iconic = *static_cast<const std::uint32_t*>(xcb_get_property_value(r)) == 3;  // IconicState
    std::free(r);
    return iconic;
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE, wm_state_ = XCB_ATOM_NONE;
};

}  // namespace

WindowSystemFactory default_window_system() {
  return []() -> std::unique_ptr<WindowSystem> { return std::make_unique<XcbWindows>(); };
}

}  // namespace kivo::ndi
