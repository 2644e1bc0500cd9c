#pragma once
// Keeps the pointer in line behind the keyboard in an app window's web view.
//
// WebKit sends a view's key events to its web process one at a time, each only once the page has
// taken the one before, while the pointer's events go on a queue of their own. On a busy page a
// press typed right after a name can overtake the keys still waiting: Go Live takes a part of the
// name, a click into another field takes the rest of the keys. So a button press that follows keys
// waits here: a marker key goes in behind the keys, and once the page has taken it (a listener put
// in before any page script answers it), the press and everything held after it go on, in order.
#include <webkit2/webkit2.h>

#include <chrono>

namespace kivo::host {

// How long a press waits for the page to take one more key while the keys before it are still on
// their way (the page says, a few times a second, that it is taking keys). A page that takes none
// for this long (one that is not ours, or stuck) gets the press then.
inline constexpr std::chrono::milliseconds kInputOrderQuiet{1500};

// Puts the ordering on the view; `ucm` is the view's content manager, where the page's listener goes.
void keep_input_order(WebKitWebView* view, WebKitUserContentManager* ucm, const char* page_pattern);

}  // namespace kivo::host
