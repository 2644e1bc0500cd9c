// The page host API of app windows: commands, events, origin rules, asset scope.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>

#include "core/database_state.hpp"
#include "db/database.hpp"
#include "desktop.hpp"
#include "support/range_cases.hpp"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// Runs an async expression in the page and waits for its value.
json page_value(test::Desktop& d, const std::string& label, const std::string& key, const std::string& expr) {
  // The async wrapper sends a synchronous throw and a rejected promise alike to the second
  // handler, which reports `{error: "..."}`. A value of undefined is turned into null. The closing
  // `true` lets the evaluation answer at once instead of handing back the promise. The key is
  // spliced into a single-quoted script string, so it must hold no quote.
  std::string script = "(async () => (" + expr + "))().then(v => __kivoHost.invoke('test_report', {key: '" + key +
                       "', value: v === undefined ? null : v}), e => __kivoHost.invoke('test_report', {key: '" + key +
                       "', value: {error: String(e)}})); true";
  d.eval(label, script);
  EXPECT_TRUE(d.wait_reports({label + "/" + key})) << key;
  // Reports stay in the Desktop's map, so each call in a window needs a key not used before; with
  // a repeated key the wait could end at once on the older value.
  return d.report(label + "/" + key);
}

// A loopback HTTP server answering every request with one small page.
class PageServer {
 public:
  // The address has port 0, so the kernel picks a free port and getsockname reads it back.
  // Listening starts before the thread does, so url() can be used as soon as the constructor
  // returns.
  PageServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    // Connections are served one after another on this thread, which uses the object's members
    // through `this`; the destructor therefore has to join it before they go away.
    thread_ = std::thread([this] {
      while (true) {
        int c = accept(fd_, nullptr, nullptr);
        // accept fails once the destructor has shut the socket down. A connection that slips in
        // after the stop is closed unanswered.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        // The engine may open a connection it never sends on (one made ahead for a navigation the
        // window then refuses) and keep it open for a minute: the request is waited for only
        // until the server is asked to stop.
        pollfd ready{c, POLLIN, 0};
        // poll answers 0 only when its 100 ms run out, so a stop is noticed within about that
        // time. Data, a hang-up or an error ends the loop as well.
        while (!stop_ && poll(&ready, 1, 100) == 0) {
        }
        if (stop_) {
          ::close(c);
          return;
        }
        // What was asked is read once and not looked at: every path gets the same page.
        char buf[4096];
        (void)!recv(c, buf, sizeof buf, 0);
        std::string body = "<!doctype html><title>outside</title><p>outside page</p>";
        std::string resp = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)!send(c, resp.data(), resp.size(), 0);
        ::close(c);
      }
    });
  }
  // The flag goes up before the shutdown wakes a blocked accept, so the thread sees it however it
  // wakes. The join is required, as destroying a joinable std::thread ends the process.
  ~PageServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Written by the test's thread and read by the server's, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Makes missing parent folders and replaces an existing file. The temporary stream closes at the
// end of its statement, so the text is written out before the function returns.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

}  // namespace

TEST(PageHost, CommandsAndEventsReachPagesAndNativeListeners) {
  test::Desktop d;
  json native_heard;
  d.app().events().listen("ping_event", [&](const json& p) { native_heard = p; });
  // All three windows load the same page and differ in their label, so a difference in what they
  // may do comes from the label.
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.host().create_window(d.window("projection-main", "bridge.html")));
  ASSERT_TRUE(d.host().create_window(d.window("splashscreen", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening", "projection-main/listening", "splashscreen/listen_error",
                              "main/unknown", "splashscreen/version"}));

  EXPECT_EQ(d.report("main/version"), "1.2.2");
  EXPECT_EQ(d.report("splashscreen/version"), "1.2.2") << "app commands are open to the splash page";
  EXPECT_EQ(d.report("main/label"), "main");
  EXPECT_EQ(d.report("main/unknown"), "Command no_such_command not found");
  EXPECT_EQ(d.report("splashscreen/listen_error"), "Command plugin:event|listen not allowed by ACL");

  // One page emits; its own listener, the other window's and the native one must all get the same
  // payload.
  d.eval("main", "__kivoHost.emit('ping_event', {n: 1}); true");
  ASSERT_TRUE(d.wait_reports({"main/heard", "projection-main/heard"}));
  EXPECT_EQ(d.report("projection-main/heard"), (json{{"n", 1}}));
  EXPECT_EQ(native_heard, (json{{"n", 1}}));

  // emit_to reaches that window's page only.
  d.app().events().emit_to("main", "ping_event", json{{"n", 2}});
  // `main/heard` already holds `{n: 1}`, so wait_reports would return at once; the wait has to be
  // for the new value.
  ASSERT_TRUE(d.run_until([&] { return d.report("main/heard") == json{{"n", 2}}; }));
  // That an event did not arrive cannot be waited for. A later round trip through the same page
  // gives a wrongly sent event its chance to show up before the old value is checked.
  d.eval("projection-main", "__kivoHost.invoke('test_report', {key: 'flushed', value: true}); true");
  ASSERT_TRUE(d.wait_reports({"projection-main/flushed"}));
  EXPECT_EQ(d.report("projection-main/heard"), (json{{"n", 1}}));

  // A command's errors and replies keep their JSON shape across the bridge.
  EXPECT_EQ(page_value(d, "main", "bad_args", "__kivoHost.invoke('clipboard_write_text', {})"),
            (json{{"error", "invalid args `text` for command `clipboard_write_text`: command clipboard_write_text "
                            "missing required key text"}}));
}

TEST(PageHost, OutsidePagesGetNoHostApi) {
  test::Desktop d;
  PageServer server;
  WindowConfig tab = d.window("browser-tab-1", server.url());
  tab.browser_tab = true;
  ASSERT_TRUE(d.host().create_window(tab));
  // eval answers JSON text, so a string comes back with its quotes. page_value would not work
  // here, since it reports through `__kivoHost`, which this page must not have.
  ASSERT_TRUE(d.run_until([&] { return d.eval("browser-tab-1", "document.title") == "\"outside\""; }));
  EXPECT_EQ(d.eval("browser-tab-1", "typeof window.__kivoHost"), "\"undefined\"");
  EXPECT_EQ(d.eval("browser-tab-1", "typeof (window.webkit && window.webkit.messageHandlers.kivo)"), "\"undefined\"");

  WindowConfig file_tab = d.window("browser-tab-2", "file:///etc/hostname");
  file_tab.browser_tab = true;
  EXPECT_FALSE(d.host().create_window(file_tab)) << "browser tabs load only http and https";

  // App windows stay in the app: the core cannot send one to an outside page.
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));
  d.host().load_url("main", server.url());
  // The report needs `__kivoHost`, which outside pages lack, so its arrival already shows that the
  // app page is still loaded; the address confirms it.
  d.eval("main", "__kivoHost.invoke('test_report', {key: 'still_here', value: location.href}); true");
  ASSERT_TRUE(d.wait_reports({"main/still_here"}));
  EXPECT_EQ(d.report("main/still_here"), "kivo://localhost/bridge.html");
}

TEST(PageHost, OnlyThePagesOwnFrameReachesTheCore) {
  test::Desktop d;
  // The `.nocsp.html` ending makes Desktop serve the page without the test policy, whose
  // `default-src 'self'` would block a frame of another origin.
  ASSERT_TRUE(d.host().create_window(d.window("main", "frames.nocsp.html")));
  ASSERT_TRUE(d.wait_reports({"main/frame", "main/forged"}));
  // A frame of another origin in an app page, calling the message handler itself.
  EXPECT_EQ(d.report("main/frame"), "Command kivo_get_app_version not allowed by ACL");
  // The page's own document, leaving out the page script's key.
  EXPECT_EQ(d.report("main/forged"), "Command kivo_get_app_version not allowed by ACL");
}

TEST(PageHost, ADeepMessageIsRefusedAndTheHostGoesOn) {
  test::Desktop d;
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));
  // The text is posted straight to the message handler, with 100000 nested arrays against a limit
  // of 256 levels. The handler's promise gives the reply as JSON text, so the page parses it
  // before reporting.
  d.eval("main", "const deep = '['.repeat(100000) + ']'.repeat(100000);"
                 "window.webkit.messageHandlers.kivo.postMessage('{\"id\":9,\"op\":\"invoke\",\"cmd\":"
                 "\"logger_log\",\"args\":{\"level\":\"info\",\"message\":\"m\",\"data\":' + deep + '}}')"
                 ".then(a => __kivoHost.invoke('test_report', {key: 'deep', value: JSON.parse(a)})); true");
  ASSERT_TRUE(d.wait_reports({"main/deep"}));
  EXPECT_EQ(d.report("main/deep"), (json{{"t", "reply"}, {"id", 9}, {"ok", false},
                                         {"error", "The host refused a message: The JSON text is nested more than "
                                                   "256 levels deep."}}));
  // An ordinary command must still be answered after the refusal.
  EXPECT_EQ(page_value(d, "main", "after", "__kivoHost.invoke('kivo_get_app_version')"), "1.2.2");
}

// Texts beyond ASCII and of several MiB go whole both ways: a call's arguments (parsed, and kept as
// text for a command that reads them so), its answer, and an event.
TEST(PageHost, LargeTextsBeyondAsciiCrossWholeBothWays) {
  test::Desktop d;
  d.app().dispatcher().add({"test_echo", Kind::async_task, [](Call& c) -> Result<json> { return c.take_value("value"); },
                            ArgList{{"value", ArgType::value}}});
  // This one answers the argument's own text as a JSON string, so the page can compare it
  // character by character with what it sent. The limit, 64 << 20, leaves ample room for the 3 MiB
  // list.
  d.app().dispatcher().add({"test_kept", Kind::async_task,
                            [](Call& c) -> Result<json> { return json(std::string(c.json_text("list"))); },
                            ArgList{{.key = "list", .type = ArgType::value, .max = std::size_t(64) << 20, .as_text = true}}});
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));
  // The raw literal leaves the escapes for the page's script to read. The text mixes characters of
  // two, three and four UTF-8 bytes with a line separator, a quote and a backslash, and ends in
  // `ü` so that a lost tail shows. The page does the comparing and reports only true or false.
  d.eval("main", R"JS(
    window.big = "é中🎵\u2028\"\\" + "x".repeat(3 << 20) + "ü";
    (async () => {
      const back = await __kivoHost.invoke('test_echo', {value: {text: big, n: [1, "ß"]}});
      report('echo', back.text === big && back.n[1] === "ß");
      const list = [big, {a: "ü"}];
      const kept = await __kivoHost.invoke('test_kept', {list});
      report('kept', kept === JSON.stringify(list));
    })().catch(e => report('echo_error', String(e))); true)JS");
  ASSERT_TRUE(d.wait_reports({"main/echo", "main/kept"}, 120)) << d.report("main/echo_error");
  EXPECT_EQ(d.report("main/echo"), true);
  EXPECT_EQ(d.report("main/kept"), true);

  const std::string big = "é中🎵\u2028\"\\" + std::string(3 << 20, 'x') + "ü";
  d.app().events().emit_to("main", "ping_event", json{{"text", big}});
  // report gives null until the page has heard its first event, so an object means the event has
  // arrived.
  ASSERT_TRUE(d.run_until([&] { return d.report("main/heard").is_object(); }, 120));
  // EXPECT_EQ would print both texts of several MiB on a failure.
  EXPECT_TRUE(d.report("main/heard") == (json{{"text", big}}));
}

// A Bible of a study Bible's size goes through the window's bridge into the library whole.
TEST(PageHost, AStudyBibleImportsThroughThePage) {
  test::Desktop d;
  auto db = db::open_database_state(d.app().paths());
  ASSERT_TRUE(db) << db.error();
  // The database is handed to the app before the page exists, so that it is in place when the
  // import command runs.
  d.app().manage(*db);
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));
  // Chapters have 30 verses each. The last index, 31101, gives chapter 1 + 1036 = 1037 and verse 1
  // + 21 = 22.
  d.eval("main", R"JS(
    (async () => {
      const verses = [];
      for (let i = 0; i < 31102; i++) {
        const chapter = 1 + Math.floor(i / 30), verse = 1 + (i % 30);
        verses.push({ id: `STUDY:John:${chapter}:${verse}`, version: "STUDY", book: "John", chapter, verse,
                      text: `Verse ${i} é. Note: ${"n".repeat(1400)}`, translation: "STUDY" });
      }
      await __kivoHost.invoke('bible_import_verses', { id: "STUDY", name: "Study", filename: "study.json", timestamp: 1,
                                                       bookCount: 1, verses });
      const last = await __kivoHost.invoke('bible_get_verses', { version: "STUDY", book: "John", chapter: 1037 });
      report('imported', { bytes: JSON.stringify(verses).length, last: last.map((v) => [v.verse, v.text.length]) });
    })().catch(e => report('imported', { error: String(e) })); true)JS");
  ASSERT_TRUE(d.wait_reports({"main/imported"}, 180));
  const json got = d.report("main/imported");
  // A failed import reports under the same key, so the wait ends early and the error is shown
  // here.
  ASSERT_FALSE(got.contains("error")) << got.dump();
  // The 1400-letter notes alone make about 43.5 million characters; the other fields carry the
  // total past 45 << 20, which is 47,185,920. The page counts UTF-16 units, so the UTF-8 size is
  // larger still.
  EXPECT_GT(got["bytes"].get<std::size_t>(), std::size_t(45) << 20);
  // Chapter 1037 holds the last 22 verses, each text whole.
  ASSERT_EQ(got["last"].size(), 22u);
  // The page counts `é` as one unit while std::string counts its two bytes, hence the minus one:
  // 22 + 1400 - 1 = 1421.
  EXPECT_EQ(got["last"][21], json::array({22, std::string("Verse 31101 é. Note: ").size() + 1400 - 1}));
}

TEST(AssetProtocol, ServesOnlyFilesInsideTheScope) {
  test::Desktop d;
  fs::path inside = d.allowed() / "media" / "clip.txt";
  fs::path outside = d.root() / "elsewhere" / "photo.txt";
  // This file lies inside the allowed folder, so only a deny rule can refuse it.
  fs::path denied = d.allowed() / "server.pem";
  fs::path picked_dir = d.root() / "picked";
  write(inside, "hello world");
  write(outside, "outside");
  write(denied, "secret");
  write(picked_dir / "a.txt", "direct entry");
  write(picked_dir / "sub" / "b.txt", "nested entry");
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));

  // Answers status, body and Content-Range, which is null when the header is absent. Dumping the
  // path as JSON makes it a properly quoted script string. An empty range sends no Range header.
  auto get = [&](const std::string& key, const fs::path& p, const std::string& range = "") {
    std::string opts = range.empty() ? "{}" : "{headers: {Range: '" + range + "'}}";
    return page_value(d, "main", key,
                      "fetch(__kivoHost.convertFileSrc(" + json(p.string()).dump() + "), " + opts +
                          ").then(async r => [r.status, await r.text(), r.headers.get('Content-Range')])");
  };
  EXPECT_EQ(get("inside", inside), (json{200, "hello world", nullptr}));
  EXPECT_EQ(get("outside", outside), (json{403, "", nullptr}));
  EXPECT_EQ(get("denied", denied), (json{403, "", nullptr})) << "the deny list beats the allow list";
  // Joining paths does not normalise them, so this one still starts with the allowed folder
  // although it leads out of it.
  EXPECT_EQ(get("dotdot", d.allowed() / ".." / "elsewhere" / "photo.txt"), (json{403, "", nullptr}));
  // Both ends count: bytes 2 to 5 of the 11 are `llo` and the space.
  EXPECT_EQ(get("range", inside, "bytes=2-5"), (json{206, "llo ", "bytes 2-5/11"}));
  // A suffix range asks for the last 5 bytes, so it starts at 11 - 5 = 6.
  EXPECT_EQ(get("suffix", inside, "bytes=-5"), (json{206, "world", "bytes 6-10/11"}));
  EXPECT_EQ(get("beyond", inside, "bytes=50-"), (json{416, "", "bytes */11"}));

  // Picked or dropped paths join the scope: a file exactly, a folder with its direct entries.
  d.host().grant_path(outside);
  // The same file was refused with 403 above, so the grant alone makes the difference.
  EXPECT_EQ(get("granted", outside), (json{200, "outside", nullptr}));
  d.host().grant_path(picked_dir);
  EXPECT_EQ(get("direct", picked_dir / "a.txt"), (json{200, "direct entry", nullptr}));
  EXPECT_EQ(get("nested", picked_dir / "sub" / "b.txt"), (json{403, "", nullptr}));
}

TEST(AssetProtocol, RangeTableAnswersAsInTheTestHost) {
  test::Desktop d;
  fs::path file = d.allowed() / "media" / "range.txt";
  fs::path long_file = d.allowed() / "media" / "long.bin";
  write(file, test::kRangeFile);
  write(long_file, std::string(test::kLongRangeFile, 'x'));
  ASSERT_TRUE(d.host().create_window(d.window("main", "bridge.html")));
  ASSERT_TRUE(d.wait_reports({"main/listening"}));
  // A null range sends no Range header, which differs from sending an empty one.
  auto get = [&](const std::string& key, const fs::path& p, const char* range, const std::string& method = "GET") {
    std::string opts = "{method: '" + method + "'" + (range ? std::string(", headers: {Range: '") + range + "'}" : "") + "}";
    return page_value(d, "main", key,
                      "fetch(__kivoHost.convertFileSrc(" + json(p.string()).dump() + "), " + opts +
                          ").then(async r => [r.status, await r.text(), r.headers.get('Content-Range'), "
                          "r.headers.get('Content-Type')])");
  };
  int n = 0;
  for (const auto& c : test::range_cases()) {
    // The counter gives each case its own report key.
    auto got = get("case" + std::to_string(n++), file, c.range);
    // A case without a content range expects null, as the page reads a missing header. The MIME
    // type is expected in every case, refused ranges included.
    json want = {c.status, c.body, c.content_range ? json(*c.content_range) : json(nullptr), test::kRangeMime};
    EXPECT_EQ(got, want) << (c.range ? c.range : "no range");
  }
  auto capped = get("long", long_file, "bytes=0-");
  // A failed fetch comes back as an error object, which must not be indexed by number below.
  ASSERT_TRUE(capped.is_array()) << capped.dump();
  EXPECT_EQ(capped[0], 206);
  // The open range asks for the whole file, but one answer carries at most kMaxRangeBytes. The
  // file is all ASCII, so the text's length equals the bytes sent.
  EXPECT_EQ(capped[1].get<std::string>().size(), bridge::kMaxRangeBytes);
  EXPECT_EQ(capped[2], test::long_range_content_range());
}
