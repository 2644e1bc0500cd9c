#include "host/input_order.hpp"

#include <gtk/gtk.h>

#include <deque>
#include <string>

#include "core/log.hpp"

namespace kivo::host {

namespace {

// The keys that mark a place in the view's key queue, taken in turn so that a late answer to an
// earlier marker is not taken for the one in hand: keys of a terminal keyboard, which no desktop
// keyboard has and which stand for no character (a character would go through the input method and
// into a field). The page's listener takes them before anything of the page sees them.
constexpr guint kMarkers[] = {GDK_KEY_3270_Attn, GDK_KEY_3270_CursorSelect, GDK_KEY_3270_EraseEOF, GDK_KEY_3270_ExSelect};
constexpr guint kMarkerCount = sizeof kMarkers / sizeof kMarkers[0];
constexpr const char* kHandler = "kivoInputOrder";

// Put in at document start, before any script of the page: a marker, pressed and released, never
// reaches the page; its press is answered with its place in the list above (the page's names of
// those keys). The page taking other keys is told as progress (-1), at most every 200 ms.
constexpr const char* kListener = R"JS((function () {
  "use strict";
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kivoInputOrder;
  if (!handler) return;
  var markers = ["Attn", "CrSel", "EraseEof", "ExSel"];
  var told = 0;
  function take(e) {
    var n = e.isTrusted ? markers.indexOf(e.key) : -1;
    if (n < 0) {
      var now = Date.now();
      if (e.type === "keydown" && e.isTrusted && now - told >= 200) {
        told = now;
        handler.postMessage(-1);
      }
      return;
    }
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.type === "keydown") handler.postMessage(n);
  }
  window.addEventListener("keydown", take, true);
  window.addEventListener("keyup", take, true);
})();
)JS";

bool is_key(const GdkEvent* ev) { return ev->type == GDK_KEY_PRESS || ev->type == GDK_KEY_RELEASE; }

bool is_marker(const GdkEvent* ev) {
  for (guint k : kMarkers)
    if (ev->key.keyval == k) return true;
  return false;
}

bool is_pointer(const GdkEvent* ev) {
  switch (ev->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      return true;
    default:
      return false;
  }
}

// One view's ordering. A press that follows keys is held with everything after it until the page
// has taken the marker sent behind those keys.
struct Order {
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool typed = false;    // keys went in since the last press went on
  bool holding = false;  // a marker is out; the pointer and the keys wait
  bool passing = false;  // an event of ours (the marker, a held event) is going in
  bool gone = false;     // the view is destroyed
  guint marker = 0;      // the place of the marker last sent in kMarkers
  std::deque<GdkEvent*> held;
  guint limit = 0;

  ~Order() {
    drop();
    if (ucm) {
      g_signal_handlers_disconnect_by_data(ucm, this);
      g_object_unref(ucm);
    }
  }

  void drop() {
    if (limit) g_source_remove(limit);
    limit = 0;
    for (GdkEvent* ev : held) gdk_event_free(ev);
    held.clear();
    holding = false;
  }

  // Lets an event of ours into the view, past the ordering.
  void pass(GdkEvent* ev) {
    passing = true;
    gtk_widget_event(GTK_WIDGET(view), ev);
    passing = false;
  }

  void send_marker() {
    marker = (marker + 1) % kMarkerCount;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* ev = gdk_event_new(type);
      ev->key.window = window ? GDK_WINDOW(g_object_ref(window)) : nullptr;
      ev->key.send_event = TRUE;
      ev->key.time = gtk_get_current_event_time();
      ev->key.keyval = kMarkers[marker];
      if (keyboard) gdk_event_set_device(ev, keyboard);
      pass(ev);
      gdk_event_free(ev);
    }
  }

  // Holds `ev` (and what comes after it) until the page has taken the keys before it.
  void hold() {
    holding = true;
    send_marker();
    wait_on();
  }

  // The press waits another quiet time for the page.
  void wait_on() {
    if (limit) g_source_remove(limit);
    limit = g_timeout_add(static_cast<guint>(kInputOrderQuiet.count()), &Order::on_limit, this);
  }

  // The page took the keys before the held press: it and what came after it go on, in order. A
  // press among them that follows keys held meanwhile waits again.
  void release() {
    if (limit) g_source_remove(limit);
    limit = 0;
    holding = false;
    typed = false;
    std::deque<GdkEvent*> queue;
    queue.swap(held);
    g_object_ref(view);
    while (!queue.empty() && !gone) {
      GdkEvent* ev = queue.front();
      if (ev->type == GDK_BUTTON_PRESS && typed) {
        held.swap(queue);
        hold();
        break;
      }
      queue.pop_front();
      if (is_key(ev)) typed = true;
      pass(ev);
      gdk_event_free(ev);
    }
    for (GdkEvent* ev : queue) gdk_event_free(ev);
    g_object_unref(view);
  }

  // Whether an event goes in now; one that does not is held.
  bool admit(GdkEvent* ev) {
    if (passing || gone || (!is_key(ev) && !is_pointer(ev))) return true;
    // A marker the page left unhandled comes back this way from the engine: it goes on, and is no typing.
    if (is_key(ev) && is_marker(ev)) return true;
    if (holding) {
      held.push_back(gdk_event_copy(ev));
      return false;
    }
    if (is_key(ev)) {
      typed = true;
      return true;
    }
    if (ev->type != GDK_BUTTON_PRESS || !typed) return true;
    held.push_back(gdk_event_copy(ev));
    hold();
    return false;
  }

  static gboolean on_event(GtkWidget*, GdkEvent* ev, gpointer data) {
    return static_cast<Order*>(data)->admit(ev) ? FALSE : TRUE;
  }

  static gboolean on_limit(gpointer data) {
    auto* o = static_cast<Order*>(data);
    o->limit = 0;
    log::warn("host", "[Host] the page took none of the keys typed before a press for {} ms; the press goes on now",
              kInputOrderQuiet.count());
    o->release();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_taken(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* o = static_cast<Order*>(data);
    JSCValue* none = jsc_value_new_undefined(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    if (!jsc_value_is_number(value)) return TRUE;
    double n = jsc_value_to_double(value);
    if (!o->holding) return TRUE;
    if (n == o->marker) o->release();
    else if (n < 0) o->wait_on();
    return TRUE;
  }

  // What waited for the old document goes on to the new one.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* o = static_cast<Order*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && o->holding) o->release();
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* o = static_cast<Order*>(data);
    o->gone = true;
    o->drop();
  }
};

}  // namespace

void keep_input_order(WebKitWebView* view, WebKitUserContentManager* ucm, const char* page_pattern) {
  auto* o = new Order;
  o->view = view;
  o->ucm = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(ucm));
  std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(&Order::on_taken), o);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, nullptr);
  const char* allow[] = {page_pattern, nullptr};
  WebKitUserScript* us = webkit_user_script_new(kListener, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  g_signal_connect(view, "event", G_CALLBACK(&Order::on_event), o);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Order::on_load_changed), o);
  g_signal_connect(view, "destroy", G_CALLBACK(&Order::on_destroy), o);
  g_object_set_data_full(G_OBJECT(view), "kivo-input-order", o, [](gpointer p) { delete static_cast<Order*>(p); });
}

}  // namespace kivo::host
