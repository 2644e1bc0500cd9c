#pragma once
// Keeps the console window's menu shortcuts out of the page's text fields.
//
// GTK runs a window's menu accelerators before the focused widget sees the key, so Ctrl+F in a
// song's title would put the console full screen and Ctrl+Shift+R would reload the page over the
// text being typed. A listener put in before any page script tells the host whenever the focus
// enters or leaves an editable element (a text input, a text area, an element the page made
// editable); while one has it, a key that could be a shortcut goes to the page like any other key.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kivo::host {

// Puts the listener on the view's pages that match `page_pattern`; `ucm` is the view's content
// manager. The view then knows whether one of its editable elements has the focus.
void hear_field_focus(WebKitWebView* view, WebKitUserContentManager* ucm, const char* page_pattern);

// Whether an editable element of the view's page had the focus when the page last said (false
// for a view without the listener, and after the view loads another document).
bool field_has_focus(WebKitWebView* view);

// While an editable element of `view` has the focus, keys with Ctrl or Alt (those of the menu's
// shortcuts) pressed in `window` go to the view, past the window's accelerators.
void keep_shortcuts_out_of_fields(GtkWindow* window, WebKitWebView* view);

}  // namespace kivo::host
