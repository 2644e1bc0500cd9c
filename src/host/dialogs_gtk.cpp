// The program's dialogs on GTK: the confirmations the pages ask for, their alert and confirm, the
// host's open and save dialogs and the pages' own file pickers. Every one belongs to the console
// window: transient for it and modal within its window group (the output windows keep their keys),
// centred on it and so on its monitor, above it. One is on screen at a time; an ask equal to one
// on screen or waiting is a repeat, answered as dismissed at once, so that the operator's one
// answer acts once; a different ask waits its turn.
#include <filesystem>

#include "app/setup.hpp"
#include "host/gtk_host_parts.hpp"

namespace fs = std::filesystem;

namespace kivo::host {

// ---------------------------------------------------------------- one at a time

GtkWindow* GtkHost::Impl::dialog_parent(const std::string& asking) const {
  // Prefers the console window and falls back to the asking one; with neither open the result is
  // null and the dialog is shown without a parent.
  for (const std::string& label : {std::string(kMainLabel), asking})
    if (Window* w = host.find(label)) return GTK_WINDOW(w->win);
  return nullptr;
}

// The front of the queue is the dialog on screen, and those behind it wait, so one pass over the
// queue finds a repeat of either.
void GtkHost::Impl::ask_dialog(DialogAsk ask) {
  for (const auto& a : dialogs)
    if (a.key == ask.key) {
      // A repeat has no dialog of its own, so every answer function must cope with a null dialog.
      ask.answer(nullptr, GTK_RESPONSE_CANCEL);
      if (dialog_window) gtk_window_present(GTK_WINDOW(dialog_window));
      return;
    }
  dialogs.push_back(std::move(ask));
  show_next_dialog();
}

// Does nothing while a dialog is up. The loop goes round again only when a build gave no widget,
// which answers that ask with GTK_RESPONSE_NONE and tries the next.
void GtkHost::Impl::show_next_dialog() {
  while (!dialog_window && !dialogs.empty()) {
    GtkWidget* d = dialogs.front().build();
    if (!d) {
      // The ask leaves the queue before it is answered, because the answer may ask for another
      // dialog and so come back into this function.
      auto answer = std::move(dialogs.front().answer);
      dialogs.pop_front();
      answer(nullptr, GTK_RESPONSE_NONE);
      continue;
    }
    GtkWindow* w = GTK_WINDOW(d);
    if (GtkWindow* parent = dialog_parent(dialogs.front().window)) {
      gtk_window_set_transient_for(w, parent);
      gtk_window_set_destroy_with_parent(w, TRUE);
      gtk_window_group_add_window(gtk_window_get_group(parent), w);
    }
    gtk_window_set_modal(w, TRUE);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
    // Set before the signals can fire: end_dialog ignores any widget that is not the current
    // dialog.
    dialog_window = d;
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer p) {
                       static_cast<Impl*>(p)->end_dialog(GTK_WIDGET(dlg), response);
                     }),
                     this);
    // Catches a dialog that goes without a response, as when its parent is destroyed. It also
    // fires when end_dialog destroys the widget itself, but by then dialog_window no longer points
    // to it and the call returns at once.
    g_signal_connect(d, "destroy", G_CALLBACK(+[](GtkWidget* dlg, gpointer p) {
                       static_cast<Impl*>(p)->end_dialog(dlg, GTK_RESPONSE_NONE);
                     }),
                     this);
    gtk_window_present(w);
  }
}

// The dialog on screen answered, or went without an answer (its console closed).
void GtkHost::Impl::end_dialog(GtkWidget* d, int response) {
  if (d != dialog_window || dialogs.empty()) return;
  // The queue and dialog_window are brought up to date before the answer runs, so that an answer
  // may open a new dialog straight away.
  auto answer = std::move(dialogs.front().answer);
  dialogs.pop_front();
  dialog_window = nullptr;
  // The asks are dropped without being called, yet what they captured is still released; for a
  // page's alert or confirm that closes the script dialog.
  if (host.quitting_) {
    dialogs.clear();  // no answer can reach a page any more
    return;
  }
  // The dialog must still exist here, since a file answer reads the chosen names from it.
  answer(GTK_DIALOG(d), response);
  // GTK_RESPONSE_NONE comes from the destroy handler, where the widget is already on its way out;
  // after any other response it has to be destroyed here.
  if (response != GTK_RESPONSE_NONE) gtk_widget_destroy(d);
  show_next_dialog();
}

// ---------------------------------------------------------------- the asks

namespace {

// Button labels are mnemonic texts: keep underscores literal.
std::string literal(std::string s) {
  // GTK shows a doubled underscore as one. "a_b" is found at 1 and becomes "a__b", and the search
  // goes on at 3; a step of one would find the same underscore again without end.
  for (std::size_t i = 0; (i = s.find('_', i)) != std::string::npos; i += 2) s.insert(i, "_");
  return s;
}

// Each part is preceded by its length, so different parts cannot join into the same key: "ab", "c"
// gives "2:ab1:c" while "a", "bc" gives "1:a2:bc".
std::string key_of(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (auto p : parts) {
    key += std::to_string(p.size());
    key += ':';
    key += p;
  }
  return key;
}

// GTK hands over both the list and the names in it, so each name is copied and freed, then the
// list. An empty choice is a null list and gives an empty vector.
std::vector<std::string> chosen_files(GtkDialog* d) {
  std::vector<std::string> picks;
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
  for (GSList* it = files; it; it = it->next) {
    picks.emplace_back(static_cast<char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(files);
  return picks;
}

}  // namespace

// Only the confirm button gives true; cancelling, closing the dialog, losing its parent and a
// repeated ask all give false. If the host quits first, done is not called.
void GtkHost::confirm(const ConfirmRequest& req, std::function<void(Result<bool>)> done) {
  impl_->ask_dialog({
      .key = key_of({"confirm", req.title, req.message, req.confirm_text, req.cancel_text}),
      .window = kMainLabel,
      .build = [req] {
        // The message goes in as an argument of "%s", so a percent sign in it is not read as a
        // format.
        GtkWidget* d = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                              req.message.c_str());
        gtk_window_set_title(GTK_WINDOW(d), req.title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(d), literal(req.cancel_text).c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(d), literal(req.confirm_text).c_str(), GTK_RESPONSE_ACCEPT);
        return d;
      },
      .answer = [done = std::move(done)](GtkDialog*, int response) { done(response == GTK_RESPONSE_ACCEPT); },
  });
}

void GtkHost::file_dialog(const FileDialogRequest& o, std::function<void(Result<std::vector<std::string>>)> done) {
  // The filters are flattened to text for the key alone, so that two asks differing only in their
  // filters count as different.
  std::string filters;
  for (const auto& f : o.filters) {
    filters += f.name + "\n";
    for (const auto& ext : f.extensions) filters += ext + " ";
    filters += "\n";
  }
  impl_->ask_dialog({
      .key = key_of({"file", o.save ? "save" : o.directory ? "folder" : "open", o.multiple ? "several" : "one", o.title,
                     o.default_path.value_or(""), filters}),
      .window = o.window,
      .build = [o] {
        // Saving wins when both save and directory are set; the key and the button label choose in
        // the same order.
        auto action = o.save ? GTK_FILE_CHOOSER_ACTION_SAVE
                             : (o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
        GtkWidget* d = gtk_file_chooser_dialog_new(o.title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                   o.save ? "_Save" : o.directory ? "_Select" : "_Open",
                                                   GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        auto* chooser = GTK_FILE_CHOOSER(d);
        gtk_file_chooser_set_select_multiple(chooser, o.multiple);
        if (o.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (o.default_path) {
          fs::path p = *o.default_path;
          std::error_code ec;
          // An existing folder is opened itself. Otherwise "/shows/a.txt" opens /shows and, when
          // saving, proposes a.txt; a bare "a.txt" leaves the folder to GTK. With the error code,
          // a path that cannot be read counts as no folder instead of throwing.
          if (fs::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
          } else {
            if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            if (o.save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
          }
        }
        for (const auto& f : o.filters) {
          GtkFileFilter* filter = gtk_file_filter_new();
          gtk_file_filter_set_name(filter, f.name.c_str());
          for (const auto& ext : f.extensions) {
            // "mp3" becomes "*.mp3", while "*" stays as it is and so also matches names without a
            // dot.
            std::string pattern = ext == "*" ? "*" : "*." + ext;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
          }
          // The chooser takes over the new filter's floating reference, so there is nothing to
          // release.
          gtk_file_chooser_add_filter(chooser, filter);
        }
        return d;
      },
      .answer = [done = std::move(done)](GtkDialog* d, int response) {
        // A dismissed dialog gives an empty list, not an error.
        done(d && response == GTK_RESPONSE_ACCEPT ? chosen_files(d) : std::vector<std::string>{});
      },
  });
}

// alert and confirm of app pages: a native message box; the page waits for the answer as it
// would for its own.
gboolean GtkHost::Impl::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves the other kinds, such as prompt, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool question = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  const std::string message = webkit_script_dialog_get_message(dialog);
  const std::string title = gtk_window_get_title(GTK_WINDOW(w->win)) ? gtk_window_get_title(GTK_WINDOW(w->win)) : "";
  webkit_script_dialog_ref(dialog);
  // The page stays blocked until the script dialog is closed, which happens when the last copy of
  // the answer function goes. It therefore resumes on every path, including an ask dropped
  // unanswered.
  auto held = std::shared_ptr<WebKitScriptDialog>(dialog, [](WebKitScriptDialog* sd) {
    webkit_script_dialog_close(sd);
    webkit_script_dialog_unref(sd);
  });
  w->host->impl_->ask_dialog({
      .key = key_of({question ? "page-confirm" : "page-alert", w->label, message}),
      .window = w->label,
      .build = [question, message, title] {
        GtkWidget* d = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                              question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(d), title.c_str());
        return d;
      },
      .answer = [held, question](GtkDialog*, int response) {
        // Set before the close that releases the page; anything but OK, a null dialog included,
        // counts as no.
        if (question) webkit_script_dialog_confirm_set_confirmed(held.get(), response == GTK_RESPONSE_OK);
      },
  });
  return TRUE;
}

// A page's own file picker (<input type="file">) opens the same way; the page gets the files as the
// engine gives them.
gboolean GtkHost::Impl::on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  std::string types;
  if (const gchar* const* mimes = webkit_file_chooser_request_get_mime_types(request))
    for (auto* m = mimes; *m; ++m) types += std::string(*m) + " ";
  // The request is needed after this handler returns, so build and answer share a reference to it.
  auto held = std::shared_ptr<WebKitFileChooserRequest>(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), g_object_unref);
  w->host->impl_->ask_dialog({
      .key = key_of({"page-file", w->label, multiple ? "several" : "one", types}),
      .window = w->label,
      .build = [held, multiple] {
        GtkWidget* d = gtk_file_chooser_dialog_new(multiple ? "Open Files" : "Open File", nullptr,
                                                   GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                   "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), multiple);
        // The filter is null when the page named no types, and it belongs to the request, so it is
        // not released here.
        if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(held.get()))
          gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(d), filter);
        return d;
      },
      .answer = [held](GtkDialog* d, int response) {
        // The request is cancelled explicitly, for a repeat too, so that the page's picker is not
        // left pending.
        if (!d || response != GTK_RESPONSE_ACCEPT) return webkit_file_chooser_request_cancel(held.get());
        auto picks = chosen_files(d);
        std::vector<const gchar*> files;
        // The array only points into picks, which must stay alive and unchanged until the call
        // below; the null marks its end.
        for (auto& p : picks) files.push_back(p.c_str());
        files.push_back(nullptr);
        webkit_file_chooser_request_select_files(held.get(), files.data());
      },
  });
  return TRUE;
}

}  // namespace kivo::host
