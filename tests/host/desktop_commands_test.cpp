// The desktop commands and page dialogs on a real display: clipboard,
// confirmation dialog, URL opening, alert/confirm and the link rules.
#include <gtest/gtest.h>

#include "desktop.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Waits for a mapped window with this exact title and answers its id.
std::string wait_window(const std::string& title) {
  // The name goes to xdotool as a regular expression, so each special character gets a backslash:
  // "Delete song?" becomes "Delete song\?". Unescaped, the question mark would make the "g"
  // optional and the real title would not match.
  std::string pattern;
  for (char c : title) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  std::string id;
  // A window may be mapped some time after the call that asks for it, hence the polling. If the
  // wait gives up, id is empty, and callers test for that.
  test::wait_until([&] {
    id = test::run_capture("xdotool search --onlyvisible --name '^" + pattern + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return !id.empty();
  });
  return id;
}

// Focuses the window and types the keys, as the operator would.
void press(const std::string& window, const std::string& keys) {
  // --sync holds the keys back until the window has the focus. keys may list several key names
  // separated by spaces: "Tab space" is two presses.
  test::run_capture("xdotool windowfocus --sync " + window + " key --delay 50 " + keys);
}

}  // namespace

TEST(DesktopCommands, ClipboardRoundTrip) {
  test::Desktop d;
  // This has to come before the first write: it expects a clipboard that holds no text yet, which
  // is an error and not an empty string.
  EXPECT_EQ(d.invoke("clipboard_read_text", json::object()),
            Result<json>(fail("The clipboard contents were not available in the requested format or the clipboard is empty.")));
  // Characters of two and three UTF-8 bytes and a line break show that the text comes back byte
  // for byte.
  const std::string text = "Grüße ✓\nline two";
  EXPECT_EQ(d.invoke("clipboard_write_text", {{"text", text}}), Result<json>(json(nullptr)));
  EXPECT_EQ(d.invoke("clipboard_read_text", json::object()), Result<json>(json(text)));
  // Writing an empty string is not the same as having nothing: the read after it succeeds with ""
  // where the first read failed.
  EXPECT_EQ(d.invoke("clipboard_write_text", {{"text", ""}}), Result<json>(json(nullptr)));
  EXPECT_EQ(d.invoke("clipboard_read_text", json::object()), Result<json>(json("")));
  // rfind with position 0 tests for a prefix, so the wording after the command's name is left
  // open.
  EXPECT_EQ(d.invoke("clipboard_write_text", {{"text", 5}}).error().rfind("invalid args `text` for command `clipboard_write_text`", 0), 0u);
}

TEST(DesktopCommands, ConfirmDialogAnswersWhichButtonWasPressed) {
  test::Desktop d;
  struct Case {
    json args;
    std::string title;
    std::string keys;
    bool want;
  };
  // Space alone answers false and Tab before it answers true, so the dialog must open with the
  // focus on the cancel button. The last case passes no arguments and finds the dialog by its
  // default title, "Confirm".
  const Case cases[] = {
      {{{"title", "Delete song?"}, {"message", "It cannot be undone."}, {"confirmText", "Delete"},
        {"cancelText", "Keep"}, {"destructive", true}},
       "Delete song?", "Tab space", true},
      {{{"title", "Delete song?"}, {"confirmText", "Delete"}, {"cancelText", "Keep"}}, "Delete song?", "space", false},
      {json::object(), "Confirm", "Escape", false},  // dismissed without a button
  };
  for (auto& c : cases) {
    std::optional<Result<json>> answer;
    // dispatch is used here and not invoke, because the test has to go on and press keys while the
    // dialog is open. The callback passes its result through post, so answer is filled in by the
    // loop that run_until turns.
    d.app().dispatcher().dispatch("dialog_confirm", c.args, "main", [&](Result<json> r) {
      d.app().post([&answer, r = std::move(r)] { answer = r; });
    });
    // The xdotool calls block, and the dialog needs a running loop to appear and take keys, so
    // they run inside pump_while.
    d.pump_while([&] {
      auto id = wait_window(c.title);
      // ASSERT in a lambda leaves just the lambda. Without a dialog no key is pressed, answer
      // stays empty and the run_until below ends the test.
      ASSERT_FALSE(id.empty()) << "no dialog titled " << c.title;
      press(id, c.keys);
    });
    ASSERT_TRUE(d.run_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Result<json>(json(c.want))) << c.args.dump() << " keys " << c.keys;
  }
  EXPECT_EQ(d.invoke("dialog_confirm", {{"destructive", "yes"}}).error().rfind("invalid args `destructive` for command `dialog_confirm`", 0), 0u);
}

namespace {

// A file that cannot be opened gives an empty list, so callers can poll before anything has been
// written. A last line without a line break counts as a line.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST(DesktopCommands, OpenUrlUsesTheDefaultHandlerForWebAddressesOnly) {
  test::Desktop d;
  auto log = test::recording_opener();
  // Emptying the log first keeps addresses recorded earlier out of the counts below.
  std::ofstream(log, std::ios::trunc).flush();
  auto opened = d.invoke("shell_open_url", {{"url", "https://example.org/help"}});
  EXPECT_TRUE(opened) << opened.error();
  // Two other schemes, a script and a bare path: each must be refused with an error that repeats
  // the address as given.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "smb://server/share"}) {
    auto r = d.invoke("shell_open_url", {{"url", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("Refused to open \"") + bad + "\": only http, https, mailto and tel addresses are opened.");
  }
  EXPECT_EQ(d.invoke("shell_open_url", json::object()).error().rfind("invalid args `url` for command `shell_open_url`", 0), 0u);
  // The handler writes its log in its own time, so a successful invoke does not mean the line is
  // there yet.
  ASSERT_TRUE(test::wait_until([&] { return lines_of(log).size() >= 1; }));
  // Comparing the whole list also shows that none of the four refused addresses had reached the
  // handler.
  EXPECT_EQ(lines_of(log), std::vector<std::string>{"https://example.org/help"});
}

TEST(PageDialogs, LinkRulesOpenOutsideAddressesWithTheDefaultHandler) {
  test::Desktop d;
  auto log = test::recording_opener();
  std::ofstream(log, std::ios::trunc).flush();
  ASSERT_TRUE(d.host().create_window(d.window("main", "links.html")));
  ASSERT_TRUE(d.wait_reports({"main/ready"}));
  // The page script takes these clicks itself: new-window links and Ctrl or Shift.
  EXPECT_EQ(d.eval("main", "clickLink('blank')"), "true");
  EXPECT_EQ(d.eval("main", "clickLink('plainweb', {ctrlKey: true})"), "true");
  EXPECT_EQ(d.eval("main", "clickLink('mail')"), "true");
  // The false answer means the page script did not take this click. Its address must not show up
  // among the three logged ones either.
  EXPECT_EQ(d.eval("main", "clickLink('blankfile')"), "false");
  ASSERT_TRUE(d.run_until([&] { return lines_of(log).size() >= 3; }));
  auto opened = lines_of(log);
  // The three openings may be logged in any order, so they are sorted before the comparison.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/blank", "https://example.org/ctrl",
                                              "mailto:team@example.org"}));
  // eval answers with JSON text, which is why the expected title carries its own quotation marks.
  EXPECT_EQ(d.eval("main", "document.title"), "\"links\"") << "the page stays where it is";

  // A plain click on a web link leaves the app's window alone and opens the
  // desktop's browser; a script that sends the window away gets nowhere.
  std::ofstream(log, std::ios::trunc).flush();
  // Here the page script answers false and leaves the click alone, yet the address still reaches
  // the log, so the opening is done outside that script. The log was emptied because this address
  // is already in it from the Ctrl click.
  EXPECT_EQ(d.eval("main", "clickLink('plainweb')"), "false");
  ASSERT_TRUE(d.run_until([&] { return lines_of(log).size() >= 1; }));
  EXPECT_EQ(lines_of(log), std::vector<std::string>{"https://example.org/ctrl"});
  // From a timer of the page's own, outside the test's evaluation (which the web view runs as a
  // user gesture) and longer than the engine carries a gesture into a timer.
  d.eval("main",
         "setTimeout(() => { location.href = 'https://example.org/away';"
         " setTimeout(() => __kivoHost.invoke('test_report', {key: 'where', value: location.href}), 300); }, 1200); true");
  // The report comes about 1.5 seconds after the eval: 1200 ms until the navigation is tried, then
  // 300 ms in which it could have taken effect.
  ASSERT_TRUE(d.wait_reports({"main/where"}));
  EXPECT_EQ(d.report("main/where"), "kivo://localhost/links.html");
  // The log still has its one line, so the blocked navigation was not handed to the browser
  // either.
  EXPECT_EQ(lines_of(log), std::vector<std::string>{"https://example.org/ctrl"});

  // A link inside the app navigates inside the view.
  d.eval("main", "clickLink('local')");
  // The title is asked for repeatedly because the old document may still answer while the new one
  // loads.
  EXPECT_TRUE(d.run_until([&] { return d.eval("main", "document.title") == "\"spike\""; }));
}

TEST(PageDialogs, AlertAndConfirmAreNativeAndThePageWaitsForThem) {
  test::Desktop d;
  auto cfg = d.window("main", "links.html");
  // The message box carries its window's title, so box() below searches for this one title and
  // expects two matches.
  cfg.title = "Dialog host";
  ASSERT_TRUE(d.host().create_window(cfg));
  ASSERT_TRUE(d.wait_reports({"main/ready"}));

  // The second window of that title is the message box over the page.
  auto box = [] {
    std::string all;
    EXPECT_TRUE(test::wait_until([&] {
      all = test::run_capture("xdotool search --onlyvisible --name '^Dialog host$' 2>/dev/null");
      // xdotool prints one id per line, so two line breaks mean two windows.
      return std::count(all.begin(), all.end(), '\n') == 2;
    })) << "the window and its message box";
    // Dropping the final line break turns "11\n22\n" into "11\n22", and the text after the last
    // remaining break is "22". With no output at all, size() - 1 wraps round, rfind finds nothing,
    // npos + 1 is 0 and the answer is an empty string.
    std::string last = all.substr(0, all.size() - 1);
    return last.substr(last.rfind('\n') + 1);
  };

  // The timer lets eval return before alert stops the page's script. The report follows alert in
  // the same function, so it cannot be sent until the box is closed.
  d.eval("main", "setTimeout(() => { alert('Hello there'); __kivoHost.invoke('test_report', "
                 "{key: 'after_alert', value: true}); }, 0); true");
  d.pump_while([&] {
    auto id = box();
    EXPECT_FALSE(d.has("main/after_alert")) << "the page waits while the alert is open";
    press(id, "Return");
  });
  ASSERT_TRUE(d.wait_reports({"main/after_alert"}));

  // The counter gives each round its own report key, answer0 and answer1, so the second wait
  // cannot be met by the first round's answer.
  int n = 0;
  for (auto [keys, want] : {std::pair{"Escape", false}, std::pair{"Tab space", true}}) {
    std::string key = "answer" + std::to_string(n++);
    d.eval("main", "setTimeout(() => { const v = window.confirm('Really?'); __kivoHost.invoke('test_report', "
                   "{key: '" + key + "', value: v}); }, 0); true");
    d.pump_while([&] { press(box(), keys); });
    ASSERT_TRUE(d.wait_reports({"main/" + key}));
    EXPECT_EQ(d.report("main/" + key), want) << keys;
  }
}

TEST(PageDialogs, FileDialogPickJoinsTheAssetScopeAndThePickedPaths) {
  test::Desktop d;
  fs::path picked = d.root() / "outside" / "Picked Sans.otf";
  fs::create_directories(picked.parent_path());
  // The file is 64 bytes: the "OTTO" tag that begins an OpenType font with CFF outlines, then 60
  // zero bytes.
  std::ofstream(picked, std::ios::binary) << "OTTO" << std::string(60, '\0');
  ASSERT_TRUE(d.host().create_window(d.window("main", "links.html")));
  ASSERT_TRUE(d.wait_reports({"main/ready"}));
  // dump() turns the path into a quoted and escaped string literal for the script. KEY is a
  // placeholder that status_of fills in.
  std::string load = "fetch(__kivoHost.convertFileSrc(" + json(picked.string()).dump() +
                     ")).then(r => __kivoHost.invoke('test_report', {key: 'KEY', value: r.status})); true";
  // Each call works on a copy of the script, so the same request can run before and after the pick
  // under different report keys.
  auto status_of = [&](const std::string& key) {
    std::string s = load;
    s.replace(s.find("KEY"), 3, key);
    d.eval("main", s);
    EXPECT_TRUE(d.wait_reports({"main/" + key}));
    return d.report("main/" + key);
  };
  const json upload = {{"filename", "Picked Sans.otf"}, {"sourcePath", picked.string()}};
  // Both routes to the file are closed before the pick: the page's fetch gets 403 and the upload
  // is refused. The same two calls must succeed afterwards.
  EXPECT_EQ(status_of("before"), 403);
  EXPECT_EQ(d.invoke("font_upload", upload).error(), "The font source was not chosen in a file dialog: Picked Sans.otf");

  d.eval("main", "__kivoHost.dialog.open({title: 'Pick a font', filters: [{name: 'Fonts', extensions: ['otf', 'ttf']}]})"
                 ".then(p => __kivoHost.invoke('test_report', {key: 'picked', value: p})); true");
  d.pump_while([&] {
    auto id = wait_window("Pick a font");
    ASSERT_FALSE(id.empty());
    // Ctrl+L opens the GTK file chooser's location entry, where a full path can be typed.
    press(id, "ctrl+l");
    // The file name contains a space, so the path has to be quoted for the shell.
    test::run_capture("xdotool type --delay 10 " + test::shell_quote(picked.string()));
    // The chooser checks the typed path before it accepts; press until it has.
    for (int i = 0; i < 20 && !d.has("main/picked"); ++i) {
      // Up to 20 presses, each followed by a wait of at most one second; the loop ends as soon as
      // the page reports the picked path.
      press(id, "Return");
      test::wait_until([&] { return d.has("main/picked"); }, std::chrono::seconds(1));
    }
  });
  ASSERT_TRUE(d.wait_reports({"main/picked"}));
  EXPECT_EQ(d.report("main/picked"), picked.string());
  EXPECT_EQ(status_of("after"), 200);
  auto uploaded = d.invoke("font_upload", upload);
  ASSERT_TRUE(uploaded) << uploaded.error();
  EXPECT_TRUE(fs::is_regular_file(d.app().paths().app_data / "fonts" / "Picked Sans.otf")) << uploaded->dump();
}

TEST(DesktopCommands, AnOpenConfirmationHoldsNoWorker) {
  test::Desktop d;
  // Each call waits until as many are running at once as the pool has workers.
  const unsigned workers = d.app().runtime().workers();
  std::mutex mu;
  std::condition_variable cv;
  unsigned running = 0;
  // The calls wait for each other. With 4 workers, three wait until the fourth raises running to 4
  // and wakes them. If the dialog held one worker, running would stop at 3 and those calls would
  // answer false after 20 seconds.
  d.app().dispatcher().add({"test_rendezvous", Kind::async_task, [&](Call&) -> Result<json> {
                              std::unique_lock lk(mu);
                              ++running;
                              cv.notify_all();
                              bool met = cv.wait_for(lk, std::chrono::seconds(20), [&] { return running >= workers; });
                              return json(met);
                            },
                            ArgList{}});
  std::optional<Result<json>> confirmed;
  // The dialog is dispatched before the rendezvous calls, so a worker it needed would already be
  // taken when they start.
  d.app().dispatcher().dispatch("dialog_confirm", {{"title", "Still open"}}, "main", [&](Result<json> r) {
    d.app().post([&confirmed, r = std::move(r)] { confirmed = r; });
  });
  // The vector has its full size from the start, so each callback writes to its own slot by index
  // and nothing moves.
  std::vector<std::optional<Result<json>>> met(workers);
  for (unsigned i = 0; i < workers; ++i)
    d.app().dispatcher().dispatch("test_rendezvous", json::object(), "main", [&, i](Result<json> r) {
      d.app().post([&met, i, r = std::move(r)] { met[i] = r; });
    });
  ASSERT_TRUE(d.run_until([&] { return std::all_of(met.begin(), met.end(), [](auto& m) { return m.has_value(); }); }));
  for (auto& m : met) EXPECT_EQ(*m, Result<json>(json(true))) << "every worker ran while the dialog was open";
  // The dialog is still unanswered after all calls have met, which shows that they met while it
  // was pending.
  EXPECT_FALSE(confirmed.has_value());
  d.pump_while([&] { press(wait_window("Still open"), "Escape"); });
  ASSERT_TRUE(d.run_until([&] { return confirmed.has_value(); }));
  EXPECT_EQ(*confirmed, Result<json>(json(false)));
}
