#include "host/field_keys.hpp"

#include <string>

namespace kivo::host {

namespace field_focus {

constexpr const char* kHandler = "kivoFieldFocus";
constexpr const char* kStateKey = "kivo-field-focus";

// Put in at document start, before any script of the page. It says true when the focus goes to an
// editable element and false when it leaves for anything else; between those it watches the
// document, since a focused field that is taken out of it (a dialog closing) fires no focusout.
constexpr const char* kListener = R"JS((function () {
  "use strict";
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kivoFieldFocus;
  if (!handler || window.__kivoFieldFocus) return;
  window.__kivoFieldFocus = true;
  var notText = { button: 1, checkbox: 1, color: 1, file: 1, hidden: 1, image: 1, radio: 1, range: 1, reset: 1, submit: 1 };
  function editable(el) {
    while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    if (el.localName === "textarea") return true;
    if (el.localName === "input") return !notText[String(el.type || "").toLowerCase()];
    return false;
  }
  var told = false;
  var watch = null;
  function tell(now) {
    if (now === told) return;
    told = now;
    if (now) {
      if (!watch && window.MutationObserver) {
        watch = new MutationObserver(function () { tell(editable(document.activeElement)); });
        watch.observe(document, { childList: true, subtree: true, attributes: true,
                                  attributeFilter: ["contenteditable", "type", "disabled"] });
      }
    } else if (watch) {
      watch.disconnect();
      watch = null;
    }
    handler.postMessage(now);
  }
  window.addEventListener("focusin", function (e) { tell(editable(e.target)); }, true);
  window.addEventListener("focusout", function (e) { tell(editable(e.relatedTarget)); }, true);
})();
)JS";

gboolean on_told(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer view) {
  JSCValue* none = jsc_value_new_undefined(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  if (jsc_value_is_boolean(value))
    g_object_set_data(G_OBJECT(view), kStateKey, GINT_TO_POINTER(jsc_value_to_boolean(value) ? 1 : 0));
  return TRUE;
}

// A new document starts with nothing focused.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) g_object_set_data(G_OBJECT(view), kStateKey, nullptr);
}

gboolean on_key_press(GtkWidget* window, GdkEventKey* ev, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  if (!(ev->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) return FALSE;
  if (!field_has_focus(view) || gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(view)) return FALSE;
  // The field has the key, and the accelerators never see it, whether or not the page takes it.
  gtk_window_propagate_key_event(GTK_WINDOW(window), ev);
  return TRUE;
}

}  // namespace field_focus

void hear_field_focus(WebKitWebView* view, WebKitUserContentManager* ucm, const char* page_pattern) {
  std::string signal = std::string("script-message-with-reply-received::") + field_focus::kHandler;
  g_signal_connect_object(ucm, signal.c_str(), G_CALLBACK(field_focus::on_told), view, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, field_focus::kHandler, nullptr);
  const char* allow[] = {page_pattern, nullptr};
  WebKitUserScript* us = webkit_user_script_new(field_focus::kListener, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  g_signal_connect(view, "load-changed", G_CALLBACK(field_focus::on_load_changed), nullptr);
}

bool field_has_focus(WebKitWebView* view) {
  return view && g_object_get_data(G_OBJECT(view), field_focus::kStateKey) != nullptr;
}

void keep_shortcuts_out_of_fields(GtkWindow* window, WebKitWebView* view) {
  if (!window || !view) return;
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(field_focus::on_key_press), view, GConnectFlags(0));
}

}  // namespace kivo::host
