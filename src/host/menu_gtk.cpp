// The menu bar of the console window, on GTK 3. Each item's widget name is its
// id, so the bar can be searched by id.
#include "host/menu_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "core/log.hpp"
#include "host/field_keys.hpp"

namespace kivo::host {

namespace {

// Builds a GTK menu bar from menu data, puts it above the window's content and turns item
// activations into actions. Each item carries its own ItemData; on activation, edit entries run an
// editing command in the main window's web view, and the others go by id to handle_menu_event.
// Both scripts and edits reach the view through this depth-first search, which stops at the first
// web view and gives null when there is none. The accelerator group is attached to the window
// before items bind keys in it, and the styling is installed once per process.
WebKitWebView* find_web_view(GtkWidget* w) {
  if (!w) return nullptr;
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = kids; l && !found; l = l->next) found = find_web_view(GTK_WIDGET(l->data));
  g_list_free(kids);
  return found;
}

// Looks the web view up again from the label on each call instead of keeping a pointer, so a label
// with no window or no web view makes the call do nothing. The host is held by reference and has
// to outlive this object.
class GtkMenuPlatform final : public MenuPlatform {
 public:
  explicit GtkMenuPlatform(WindowHost& host) : host_(host) {}

  void evaluate_script(const std::string& label, const std::string& script) override {
    if (auto* view = view_of(label))
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  void edit(const std::string& label, EditAction action) override {
    auto* view = view_of(label);
    if (!view) return;
    const char* cmd = WEBKIT_EDITING_COMMAND_UNDO;
    switch (action) {
      case EditAction::undo: cmd = WEBKIT_EDITING_COMMAND_UNDO; break;
      case EditAction::redo: cmd = WEBKIT_EDITING_COMMAND_REDO; break;
      case EditAction::cut: cmd = WEBKIT_EDITING_COMMAND_CUT; break;
      case EditAction::copy: cmd = WEBKIT_EDITING_COMMAND_COPY; break;
      case EditAction::paste: cmd = WEBKIT_EDITING_COMMAND_PASTE; break;
      case EditAction::select_all: cmd = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    }
    webkit_web_view_execute_editing_command(view, cmd);
  }

 private:
  WebKitWebView* view_of(const std::string& label) {
    return find_web_view(static_cast<GtkWidget*>(host_.native_window(label)));
  }
  WindowHost& host_;
};

// What one menu item needs when activated. The entry is a copy, so the caller's menu data may go
// away after the bar is built; app, host and platform are plain pointers that must stay valid as
// long as the item can fire.
struct ItemData {
  App* app;
  WindowHost* host;
  MenuPlatform* platform;
  MenuEntry entry;
};

void on_activate(GtkMenuItem*, gpointer p) {
  auto* d = static_cast<ItemData*>(p);
  if (d->entry.kind == MenuEntry::Kind::edit) d->platform->edit("main", d->entry.edit);
  else handle_menu_event(*d->app, d->host, d->platform, d->entry.id);
}

// GLib calls this when the signal's closure is destroyed, which ties each ItemData to the life of
// its item's handler.
void free_item_data(gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }

// Ctrl and Shift together, for example, give 4 | 1 = 5; Alt is GDK's MOD1.
GdkModifierType mods_of(const Accelerator& a) {
  int m = 0;
  if (a.ctrl) m |= GDK_CONTROL_MASK;
  if (a.alt) m |= GDK_MOD1_MASK;
  if (a.shift) m |= GDK_SHIFT_MASK;
  return static_cast<GdkModifierType>(m);
}

// Text that does not parse, or that names a key GDK does not know, leaves the item working by
// mouse with no shortcut shown.
void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& text) {
  auto accel = parse_accelerator(text);
  if (!accel) return;
  guint key = gdk_keyval_from_name(accel->key.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) return;
  auto mods = mods_of(*accel);
  if (accelerator_left_to_page(text)) {
    // Shown, not bound: the console page acts on this key itself.
    if (auto* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    return;
  }
  // GTK_ACCEL_VISIBLE makes the label show this key; the extra keys below are bound with no flags,
  // so they work without appearing in the menu.
  gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
  // The same action on the other keys people press for it.
  auto hidden = [&](guint k) { gtk_widget_add_accelerator(item, "activate", group, k, mods, GtkAccelFlags(0)); };
  // With "plus" and Ctrl, the item also fires on Ctrl with the equals key, so no Shift is needed
  // on layouts where plus is its shifted form, and on Ctrl with the keypad plus.
  if (accel->key == "plus") {
    hidden(GDK_KEY_equal);
    hidden(GDK_KEY_KP_Add);
  } else if (accel->key == "minus") {
    hidden(GDK_KEY_KP_Subtract);
  } else if (accel->key == "0") {
    hidden(GDK_KEY_KP_0);
  }
}

// The console's dark colours for the bar and its menus, whatever the desktop's
// theme: light text on an opaque dark ground (contrast above 10:1, the
// shortcut texts above 7:1), with a ground of their own for every item so
// that nothing shows the theme's grey until it is hovered.
constexpr const char* kMenuCss = R"CSS(
#kivo-menu-bar, .kivo-menu {
  background-color: #1b1a23; background-image: none; color: #f2f1f7; box-shadow: none;
}
.kivo-menu { border: 1px solid #3a3650; }
#kivo-menu-bar > menuitem, .kivo-menu menuitem {
  background-color: #1b1a23; background-image: none; color: #f2f1f7;
}
#kivo-menu-bar > menuitem:hover, .kivo-menu menuitem:hover {
  background-color: #3a3650; color: #ffffff;
}
.kivo-menu menuitem accelerator { color: #b9b6c8; }
.kivo-menu menuitem:hover accelerator { color: #e4e2ee; }
.kivo-menu separator { background-color: #3a3650; min-height: 1px; }
)CSS";

void style_menus_once() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kMenuCss, -1, nullptr);
  // Application priority ranks above the theme's, so these rules win over it. The provider covers
  // the whole screen, hence the guard against adding it twice.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

Result<void> install_app_menu(App& app, WindowHost& host, const AppMenu& menu) {
  auto* window = static_cast<GtkWidget*>(host.native_window("main"));
  // Checked before anything is created, so a failure leaves the window as it was.
  if (!window || !GTK_IS_WINDOW(window)) return fail("the console window \"main\" has no native window for the menu");

  static auto* platform = new GtkMenuPlatform(host);  // lives with the process

  GtkAccelGroup* group = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), group);
  // The window took its own reference when the group was added, so the group stays valid for the
  // items below.
  g_object_unref(group);
  // While the operator types in a field of the console page, its keys are the field's.
  keep_shortcuts_out_of_fields(GTK_WINDOW(window), find_web_view(window));

  style_menus_once();
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_widget_set_name(bar, "kivo-menu-bar");
  for (const auto& sub : menu) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.label.c_str());
    gtk_widget_set_name(top, sub.id.c_str());
    GtkWidget* list = gtk_menu_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(list), "kivo-menu");
    gtk_menu_set_accel_group(GTK_MENU(list), group);
    for (const auto& e : sub.entries) {
      if (e.kind == MenuEntry::Kind::separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(list), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* mi = gtk_menu_item_new_with_label(e.label.c_str());
      // Only entries of kind item can be found by id; an edit entry gets no name of its own.
      if (e.kind == MenuEntry::Kind::item) gtk_widget_set_name(mi, e.id.c_str());
      g_signal_connect_data(mi, "activate", G_CALLBACK(on_activate), new ItemData{&app, &host, platform, e},
                            free_item_data, GConnectFlags(0));
      if (!e.accelerator.empty()) add_accelerator(mi, group, e.accelerator);
      gtk_menu_shell_append(GTK_MENU_SHELL(list), mi);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }

  // Put the bar above the window's content.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(box, "kivo-menu-box");
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  if (content) {
    // Removing the content drops the window's reference, which could destroy it; this extra one
    // keeps it alive until the box holds it. A GtkWindow takes a single child, so the content must
    // leave before the box goes in.
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(window), content);
    gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
    g_object_unref(content);
  }
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(bar);
  // Plain show, not show_all, so widgets inside the content that are hidden stay hidden.
  gtk_widget_show(box);
  return {};
}

}  // namespace kivo::host
