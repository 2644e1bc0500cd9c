// Window listing and capture over an X connection of the feed thread's own.
// XCB answers errors in replies, so a window that vanished between listing and
// capture is a failed capture, not an error handler's business.
//
// A 1920x1080 frame is 8 MB: sent through the X socket (GetImage) it costs most
// of a frame's time, so where the server has MIT-SHM the pixels are written into
// memory shared with it instead, and GetImage is the fallback.
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ndi/platform.hpp"

namespace kivo::ndi {
namespace {

// Pixels are 0xAARRGGBB little-endian (B, G, R, A in memory); depth 24 has no alpha.
std::optional<RgbaPicture> to_rgba(const std::uint8_t* data, std::size_t len, std::uint32_t w, std::uint32_t h,
                                   std::uint8_t depth) {
  const std::size_t n = std::size_t(w) * h;
  if (len < n * 4) return std::nullopt;  // only 32-bit pixels are read
  RgbaPicture pic{{w, h}, {}};
  pic.bytes.resize(n * 4);
  const bool alpha = depth == 32;
  std::uint8_t* dst = pic.bytes.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = data + i * 4;
    dst[i * 4 + 0] = p[2];
    dst[i * 4 + 1] = p[1];
    dst[i * 4 + 2] = p[0];
    dst[i * 4 + 3] = alpha ? p[3] : 255;
  }
  return pic;
}

// One segment shared with the X server, grown to the largest window captured.
class SharedImage {
 public:
  ~SharedImage() { drop(nullptr); }

  // The segment for `size` bytes on `conn`, or nullptr where the server cannot share memory.
  const std::uint8_t* ensure(xcb_connection_t* conn, std::size_t size) {
    if (refused_) return nullptr;
    if (data_ && size <= size_) return data_;
    drop(conn);
    const int fd = memfd_create("kivo-capture", MFD_CLOEXEC);
    if (fd < 0) return refuse();
    if (ftruncate(fd, off_t(size)) != 0) {
      ::close(fd);
      return refuse();
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      return refuse();
    }
    seg_ = xcb_generate_id(conn);
    // The request carries the descriptor, which XCB closes once it is sent.
    xcb_generic_error_t* err = xcb_request_check(conn, xcb_shm_attach_fd_checked(conn, seg_, fd, 0));
    if (err) {
      std::free(err);
      munmap(p, size);
      seg_ = 0;
      return refuse();
    }
    data_ = static_cast<std::uint8_t*>(p);
    size_ = size;
    return data_;
  }

  xcb_shm_seg_t segment() const { return seg_; }

  // Lets go of the segment; `conn` is null when the connection it was attached on is gone.
  void drop(xcb_connection_t* conn) {
    if (conn && seg_) xcb_shm_detach(conn, seg_);
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    seg_ = 0;
  }

  // A fresh connection may be to another server: ask again.
  void reset() {
    drop(nullptr);
    refused_ = false;
  }

  void refuse_for_this_server() { refused_ = true; }

 private:
  const std::uint8_t* refuse() {
    refused_ = true;
    return nullptr;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  xcb_shm_seg_t seg_ = 0;
  bool refused_ = false;
};

class XcbWindows final : public WindowSystem {
 public:
  ~XcbWindows() override {
    if (conn_) {
      shm_.drop(xcb_connection_has_error(conn_) ? nullptr : conn_);
      xcb_disconnect(conn_);
    }
  }

  std::optional<std::vector<WindowRef>> list_windows() override {
    if (!connect()) return std::nullopt;
    std::vector<WindowRef> out;
    walk(screen_->root, 0, out);
    return out;
  }

  std::optional<RgbaPicture> capture(std::uint64_t id) override {
    auto view = capture_view(id);
    if (!view) return std::nullopt;
    return to_rgba(view->data, view->stride * view->size.height, view->size.width, view->size.height,
                   view->opaque ? 24 : 32);
  }

  // The pixels stay where the server put them (the shared segment, or the
  // GetImage reply kept until the next call) and are converted in one pass by
  // the caller.
  std::optional<PixelView> capture_view(std::uint64_t id) override {
    reply_.reset();
    if (!connect()) return std::nullopt;
    auto win = xcb_window_t(id);
    auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, win), nullptr);
    if (!geo) return std::nullopt;
    std::uint32_t w = geo->width, h = geo->height;
    std::uint8_t depth = geo->depth;
    std::free(geo);
    if (!w || !h) return std::nullopt;
    const std::size_t size = std::size_t(w) * h * 4;
    const bool opaque = depth != 32;
    if (const std::uint8_t* shared = shm_.ensure(conn_, size)) {
      auto* r = xcb_shm_get_image_reply(conn_,
                                        xcb_shm_get_image(conn_, win, 0, 0, std::uint16_t(w), std::uint16_t(h), ~0u,
                                                          XCB_IMAGE_FORMAT_Z_PIXMAP, shm_.segment(), 0),
                                        nullptr);
      if (r) {
        const std::size_t len = std::min<std::size_t>(r->size, size);
        std::free(r);
        if (len < size) return std::nullopt;  // only 32-bit pixels are read
        return PixelView{{w, h}, shared, std::size_t(w) * 4, true, opaque};
      }
      // The window went, or the server will not write to the segment: GetImage tells which.
    }
    auto* img = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0, std::uint16_t(w), std::uint16_t(h), ~0u),
        nullptr);
    if (!img) return std::nullopt;
    reply_.reset(img);
    if (shm_.segment()) {  // the window is there, so the segment is what failed
      shm_.drop(conn_);
      shm_.refuse_for_this_server();
    }
    if (std::size_t(xcb_get_image_data_length(img)) < size) return std::nullopt;
    return PixelView{{w, h}, xcb_get_image_data(img), std::size_t(w) * 4, true, opaque};
  }

 private:
  bool connect() {
    if (conn_ && !xcb_connection_has_error(conn_)) return true;
    if (conn_) xcb_disconnect(conn_);
    shm_.reset();
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return false;
    // Shared-memory capture needs the extension, with its descriptor passing (1.2). XCB closes the
    // connection on a request of an extension the server lacks, so its presence is asked first.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_shm_id);
    xcb_shm_query_version_reply_t* v = nullptr;
    if (ext && ext->present) v = xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr);
    if (!v || v->major_version < 1 || (v->major_version == 1 && v->minor_version < 2)) shm_.refuse_for_this_server();
    std::free(v);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    net_wm_name_ = atom("_NET_WM_NAME");
    utf8_ = atom("UTF8_STRING");
    wm_state_ = atom("WM_STATE");
    return screen_ != nullptr;
  }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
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

  struct FreeReply {
    void operator()(xcb_get_image_reply_t* r) const { std::free(r); }
  };
  xcb_connection_t* conn_ = nullptr;
  SharedImage shm_;
  std::unique_ptr<xcb_get_image_reply_t, FreeReply> reply_;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE, wm_state_ = XCB_ATOM_NONE;
};

}  // namespace

WindowSystemFactory default_window_system() {
  return []() -> std::unique_ptr<WindowSystem> { return std::make_unique<XcbWindows>(); };
}

}  // namespace kivo::ndi
