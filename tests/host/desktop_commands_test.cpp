// The desktop commands and page dialogs on a real display: clipboard,
// confirmation dialog, URL opening, alert/confirm and the link rules.
#include <gtest/gtest.h>

#include "desktop.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Waits for a mapped window with this exact title and answers its id.
std::string wait_window(const std::string& title) {
  std::string pattern;
  for (char c : title) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  std::string id;
  test::wait_until([&] {
    id = test::run_capture("xdotool search --onlyvisible --name '^" + pattern + "$' 2>/dev/null | head -1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return !id.empty();
  });
  return id;
}

// Focuses the window and types the keys, as the operator would.
void press(const std::string& window, const std::string& keys) {
  test::run_capture("xdotool windowfocus --sync " + window + " key --delay 50 " + keys);
}

}  // namespace

TEST(DesktopCommands, ClipboardRoundTrip) {
  test::Desktop d;
  EXPECT_EQ(d.invoke("clipboard_read_text", json::object()),
            Result<json>(fail("The clipboard contents were not available in the requested format or the clipboard is empty.")));
  const std::string text = "Grüße ✓\nline two";
  EXPECT_EQ(d.invoke("clipboard_write_text", {{"text", text}}), Result<json>(json(nullptr)));
  EXPECT_EQ(d.invoke("clipboard_read_text", json::object()), Result<json>(json(text)));
  EXPECT_EQ(d.invoke("clipboard_write_text", {{"text", ""}}), Result<json>(json(nullptr)));
  EXPECT_EQ(d.invoke("clipboard_read_text", json::object()), Result<json>(json("")));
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
  const Case cases[] = {
      {{{"title", "Delete song?"}, {"message", "It cannot be undone."}, {"confirmText", "Delete"},
        {"cancelText", "Keep"}, {"destructive", true}},
       "Delete song?", "Tab space", true},
      {{{"title", "Delete song?"}, {"confirmText", "Delete"}, {"cancelText", "Keep"}}, "Delete song?", "space", false},
      {json::object(), "Confirm", "Escape", false},  // dismissed without a button
  };
  for (auto& c : cases) {
    std::optional<Result<json>> answer;
    d.app().dispatcher().dispatch("dialog_confirm", c.args, "main", [&](Result<json> r) {
      d.app().post([&answer, r = std::move(r)] { answer = r; });
    });
    d.pump_while([&] {
      auto id = wait_window(c.title);
      ASSERT_FALSE(id.empty()) << "no dialog titled " << c.title;
      press(id, c.keys);
    });
    ASSERT_TRUE(d.run_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Result<json>(json(c.want))) << c.args.dump() << " keys " << c.keys;
  }
  EXPECT_EQ(d.invoke("dialog_confirm", {{"destructive", "yes"}}).error().rfind("invalid args `destructive` for command `dialog_confirm`", 0), 0u);
}

namespace {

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
  std::ofstream(log, std::ios::trunc).flush();
  auto opened = d.invoke("shell_open_url", {{"url", "https://example.org/help"}});
  EXPECT_TRUE(opened) << opened.error();
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "smb://server/share"}) {
    auto r = d.invoke("shell_open_url", {{"url", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("Refused to open \"") + bad + "\": only http, https, mailto and tel addresses are opened.");
  }
  EXPECT_EQ(d.invoke("shell_open_url", json::object()).error().rfind("invalid args `url` for command `shell_open_url`", 0), 0u);
  ASSERT_TRUE(test::wait_until([&] { return lines_of(log).size() >= 1; }));
  EXPECT_EQ(lines_of(log), std::vector<std::string>{"https://example.org/help"});
}

TEST(PageDialogs, LinkRulesOpenOutsideAddressesWithTheDefaultHandler) {
  test::Desktop d;
  auto log = test::recording_opener();
  std::ofstream(log, std::ios::trunc).flush();
  ASSERT_TRUE(d.host().create_window(d.window("main", "links.html")));
  ASSERT_TRUE(d.wait_reports({"main/ready"}));
  EXPECT_EQ(d.eval("main", "clickLink('blank')"), "true");
  EXPECT_EQ(d.eval("main", "clickLink('plainweb', {ctrlKey: true})"), "true");
  EXPECT_EQ(d.eval("main", "clickLink('mail')"), "true");
  EXPECT_EQ(d.eval("main", "clickLink('plainweb', {altKey: true, ctrlKey: true})"), "false");
  EXPECT_EQ(d.eval("main", "clickLink('blankfile')"), "false");
  ASSERT_TRUE(test::wait_until([&] { return lines_of(log).size() >= 3; }));
  auto opened = lines_of(log);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/blank", "https://example.org/ctrl",
                                              "mailto:team@example.org"}));
  EXPECT_EQ(d.eval("main", "document.title"), "\"links\"") << "the page stays where it is";
  // A plain click on a plain link navigates inside the view.
  d.eval("main", "clickLink('local')");
  EXPECT_TRUE(d.run_until([&] { return d.eval("main", "document.title") == "\"spike\""; }));
}

TEST(PageDialogs, AlertAndConfirmAreNativeAndConfirmAnswersLater) {
  test::Desktop d;
  auto cfg = d.window("main", "links.html");
  cfg.title = "Dialog host";
  ASSERT_TRUE(d.host().create_window(cfg));
  ASSERT_TRUE(d.wait_reports({"main/ready"}));

  d.eval("main", "alert('Hello there'); window.afterAlert = true; true");
  EXPECT_EQ(d.eval("main", "window.afterAlert === true"), "true");
  d.pump_while([&] {
    auto id = wait_window("Dialog host");
    auto all = test::run_capture("xdotool search --onlyvisible --name '^Dialog host$'");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << "the window and its message box";
    std::string last = all.substr(0, all.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    press(last, "Return");
    ASSERT_TRUE(test::wait_until([&] {
      auto now = test::run_capture("xdotool search --onlyvisible --name '^Dialog host$'");
      return std::count(now.begin(), now.end(), '\n') == 1;
    }));
  });

  for (auto [keys, want] : {std::pair{"Escape", "false"}, std::pair{"Tab space", "true"}}) {
    d.eval("main", "window.answer = undefined; window.pending = window.confirm('Really?');"
                   "window.pending.then(v => { window.answer = v; }); true");
    EXPECT_EQ(d.eval("main", "window.pending instanceof Promise"), "true");
    d.pump_while([&] {
      auto all = test::run_capture("xdotool search --sync --onlyvisible --name '^Dialog host$' 2>/dev/null");
      ASSERT_TRUE(test::wait_until([&] {
        all = test::run_capture("xdotool search --onlyvisible --name '^Dialog host$'");
        return std::count(all.begin(), all.end(), '\n') == 2;
      }));
      std::string last = all.substr(0, all.size() - 1);
      last = last.substr(last.rfind('\n') + 1);
      press(last, keys);
    });
    ASSERT_TRUE(d.run_until([&] { return d.eval("main", "String(window.answer)") != "\"undefined\""; }));
    EXPECT_EQ(d.eval("main", "window.answer"), want) << keys;
  }
}

TEST(PageDialogs, FileDialogPickJoinsTheAssetScope) {
  test::Desktop d;
  fs::path picked = d.root() / "outside" / "slide.txt";
  fs::create_directories(picked.parent_path());
  std::ofstream(picked) << "picked file";
  ASSERT_TRUE(d.host().create_window(d.window("main", "links.html")));
  ASSERT_TRUE(d.wait_reports({"main/ready"}));
  std::string load = "fetch(__kivoHost.convertFileSrc(" + json(picked.string()).dump() +
                     ")).then(r => __kivoHost.invoke('test_report', {key: 'KEY', value: r.status})); true";
  auto status_of = [&](const std::string& key) {
    std::string s = load;
    s.replace(s.find("KEY"), 3, key);
    d.eval("main", s);
    EXPECT_TRUE(d.wait_reports({"main/" + key}));
    return d.report("main/" + key);
  };
  EXPECT_EQ(status_of("before"), 403);

  d.eval("main", "__kivoHost.dialog.open({title: 'Pick a slide'}).then(p => __kivoHost.invoke('test_report', "
                 "{key: 'picked', value: p})); true");
  d.pump_while([&] {
    auto id = wait_window("Pick a slide");
    ASSERT_FALSE(id.empty());
    press(id, "ctrl+l");
    test::run_capture("xdotool type --delay 10 " + test::shell_quote(picked.string()));
    // The chooser checks the typed path before it accepts; press until it has.
    for (int i = 0; i < 20 && !d.has("main/picked"); ++i) {
      press(id, "Return");
      test::wait_until([&] { return d.has("main/picked"); }, std::chrono::seconds(1));
    }
  });
  ASSERT_TRUE(d.wait_reports({"main/picked"}));
  EXPECT_EQ(d.report("main/picked"), picked.string());
  EXPECT_EQ(status_of("after"), 200);
}
