// The console in the real desktop windows: the program's own pages in the GTK/WebKit host under
// Xvfb, its real set-up and core, keys from the X server (xdotool). The live controls stay in
// sight and take the pointer at full HD and at the smallest window the console is laid out for;
// words typed into the voice hub's fields reach no shortcut; the slide list marks the slide the
// audience shows while another waits in the preview; Right then Enter a few milliseconds apart
// step the song and keep the stepped slide live; a press right after keys typed on a loaded page
// acts on all of them (Go Live, a click into another field); a verse and a picture show on every
// output window. A paired phone's hostile commands are refused and the console keeps drawing, with
// a bad bookmark in its store too; the stored bookmark list and a slide's bytes cross the windows'
// bridge as they are.
#include "console_gui/console_windows.hpp"

namespace {

// For each live control: whether it lies inside the window, and what the pointer meets at its centre.
const char* kLiveControls = R"(
  const wanted = [['.kivo-preview-bar .kivo-go-live', 'Go Live'], ['.kivo-live-bar .kivo-live-bar-btn', 'CLEAR TEXT'],
    ['.kivo-live-bar .kivo-live-bar-btn', 'BLACKOUT'], ['.kivo-live-bar .kivo-live-bar-btn', 'ANNOUNCEMENT'],
    ['.kivo-live-bar .kivo-live-bar-btn', 'FULL SCREEN']];
  return wanted.map(([selector, text]) => {
    const el = [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
    if (!el) return { text, found: false };
    const r = el.getBoundingClientRect();
    const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const over = hit && !el.contains(hit) ? hit.tagName.toLowerCase() + '.' + [...hit.classList].join('.') + ' in ' + (hit.closest('[data-panel]')?.getAttribute('data-panel') ?? '?') : null;
    return { text, found: true, inside, over };
  });)";

TEST_F(ConsoleInTheWindows, TheLiveControlsStayInSightAtFullHdAndAtTheSmallestWindow) {
  ASSERT_TRUE(p_->call("return !!document.querySelector('.kivo-right-panel');") == json(true)) << "the right panel starts open";
  // Full HD (the window fitted to the screen), then 680 × 400: the console zooms it to half,
  // which lays the page out at its design size 1360 × 800; smaller windows are not laid out for.
  struct Size {
    int width, height, css_width;
  };
  for (Size s : {Size{1920, 1080, 1920}, Size{680, 400, 1360}}) {
    if (s.width != 1920) resize(*p_, s.width, s.height);
    ASSERT_TRUE(p_->wait_for("return Math.abs(innerWidth - " + std::to_string(s.css_width) + ") <= 2;", 30s))
        << s.width << "x" << s.height << ": laid out at " << p_->call("return [innerWidth, innerHeight];").dump();
    for (const char* tab : {"bookmarks", "bible"}) {
      p_->call(std::string("document.querySelector('.kivo-header-tab[data-tab=\"") + tab + "\"]').click(); return true;");
      pump(*p_, 300ms);
      p_->call("if (!document.querySelector('.kivo-right-panel')) document.querySelector('button[title=\"Toggle Right Panel\"]').click(); return true;");
      ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-right-panel');", 10s));
      pump(*p_, 300ms);
      json shown = p_->call(kLiveControls);
      ASSERT_TRUE(shown.is_array()) << shown.dump();
      for (const auto& c : shown) {
        EXPECT_EQ(c, (json{{"text", c["text"]}, {"found", true}, {"inside", true}, {"over", nullptr}}))
            << tab << " tab, window " << s.width << "x" << s.height;
      }
      p_->save_picture("console_gui", std::string("live-controls-") + tab + "-" + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
  }
}

TEST_F(ConsoleInTheWindows, WordsTypedIntoTheVoiceHubReachNoShortcut) {
  // Something on the audience, so that a stray B or C would show.
  open_song();
  p_->call("document.querySelector('#subpanel-song-item-0 .kivo-cv-golive').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  p_->call("document.querySelector('.kivo-voice-btn').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.voice-hub-container .vh-control');", 60s)) << "the voice hub did not open";
  std::string xid = focus(*p_);

  // The hub's fields, each focused by a click of the X pointer, typed into by the X keyboard.
  struct Field {
    const char* name;
    const char* open;      // script that shows the field
    const char* selector;  // the field
    bool text;             // a text field (a choice list is focused by script: a click opens its menu)
  };
  const Field fields[] = {
      {"the Bible search", "document.querySelector('.vh-side-tabs button[title=\"Quick Bible\"]')?.click();", ".vbd-search input", true},
      {"the bookmark search", "document.querySelector('.vh-side-tabs button[title=\"Bookmarks\"]')?.click();", ".vhb-search", true},
      {"the microphone choice", "document.querySelector('button[aria-label=\"Microphone Settings\"]')?.click();", ".vh-mic-panel select", false},
  };
  for (const Field& f : fields) {
    p_->call(std::string(f.open) + " return true;");
    ASSERT_TRUE(p_->wait_for(std::string("return !!document.querySelector('") + f.selector + "');", 20s)) << f.name;
    if (f.text) click(*p_, xid, f.selector);
    else p_->call(std::string("document.querySelector('") + f.selector + "').focus(); return true;");
    ASSERT_TRUE(p_->wait_for(std::string("return document.activeElement === document.querySelector('") + f.selector + "');", 10s)) << f.name;
    xdotool(*p_, "type --delay 30 'abc blackout clear'");
    // Arrows move the caret or the choice (Enter would project the search's first find, as the field's own key).
    xdotool(*p_, "key Right Left BackSpace");
    if (f.text) {
      EXPECT_TRUE(p_->wait_for(std::string("return document.querySelector('") + f.selector + "').value.startsWith('abc blackout cle');", 10s))
          << f.name << ": " << p_->call(std::string("return document.querySelector('") + f.selector + "').value;").dump();
    }
    json s = live();
    EXPECT_EQ(s.value("isClear", false), false) << f.name;
    EXPECT_EQ(p_->call("return document.querySelector('.kivo-live-panel')?.dataset.blackout;"), json("false")) << f.name;
    EXPECT_EQ(p_->call("return document.querySelector('.kivo-live-panel')?.dataset.clear;"), json("false")) << f.name;
    EXPECT_EQ(s.value("liveSlide", -1), 0) << f.name;
  }
  p_->save_picture("console_gui", "voice-hub-typed");
}

TEST_F(ConsoleInTheWindows, TheQuickBibleOpensABookAndAChapterAndShiftClickedVersesGoLiveTogether) {
  p_->call("document.querySelector('.kivo-voice-btn').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.voice-hub-container .vh-control');", 60s)) << "the voice hub did not open";
  p_->call("document.querySelector('.vh-side-tabs button[title=\"Quick Bible\"]').click(); return true;");
  const char* john = "return [...document.querySelectorAll('.vh-drawer .kivo-bible-book')].findIndex((b) => b.textContent === 'John') + 1;";
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.vh-drawer .kivo-bible-book').length === 66;", 30s))
      << p_->call("return document.querySelector('.vh-drawer')?.innerText ?? null;").dump();
  std::string nth = std::to_string(p_->call(john).get<int>());
  const std::string book = ".vh-drawer .kivo-bible-books__item:nth-child(" + nth + ") .kivo-bible-book";
  p_->call("document.querySelector('" + book + "').scrollIntoView({ block: 'start' }); return true;");
  pump(*p_, 300ms);
  std::string xid = focus(*p_);
  // The operator's pointer: the book, its third chapter, verse 16, then Shift on verse 18.
  click(*p_, xid, book);
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.vh-drawer .kivo-bible-chapter').length === 21;", 20s));
  click(*p_, xid, ".vh-drawer .kivo-bible-chapter:nth-child(3)");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('.vh-drawer .vbd-head h2')?.textContent === 'John 3' && !!document.getElementById('vbd-verse-18');", 20s));
  p_->call("document.getElementById('vbd-verse-17').scrollIntoView({ block: 'center' }); return true;");
  pump(*p_, 300ms);
  click(*p_, xid, "#vbd-verse-16 .kivo-verse-card__text");
  pump(*p_, 500ms);
  xdotool(*p_, "keydown shift");
  click(*p_, xid, "#vbd-verse-18 .kivo-verse-card__text");
  xdotool(*p_, "keyup shift");
  const char* selected = "return [...document.querySelectorAll('.vh-drawer .kivo-verse-card[data-selected]')].map((c) => c.id);";
  EXPECT_TRUE(p_->wait_for("return document.querySelector('.vh-drawer .vbd-go-live')?.textContent === '\u26a1 Go Live (16-18)';", 10s)) << p_->call(selected).dump();
  EXPECT_EQ(p_->call(selected), json::array({"vbd-verse-16", "vbd-verse-17", "vbd-verse-18"}));
  // The cards sit inside the drawer, one under the other.
  json boxes = p_->call(
      "const d = document.querySelector('.vh-drawer').getBoundingClientRect(); return [16, 17].map((n) => { const r = document.getElementById('vbd-verse-' + n).getBoundingClientRect(); "
      "const next = document.getElementById('vbd-verse-' + (n + 1)).getBoundingClientRect(); return r.left >= d.left && r.right <= d.right && next.top >= r.bottom; });");
  EXPECT_EQ(boxes, json::array({true, true}));
  p_->save_picture("console_gui", "quick-bible-selection");
  click(*p_, xid, "#vbd-verse-17 .vbd-project");
  EXPECT_TRUE(p_->wait_for("const p = JSON.parse(localStorage.getItem('kivo_projected_scripture') ?? '{}'); return p.book === 'John' && p.chapter === 3 && p.verse === 16 && p.verseEnd === 18;", 20s))
      << p_->call("return localStorage.getItem('kivo_projected_scripture');").dump();
}

// The web engine's own overlay scrollbars show and fade out at the display's rate each time a
// scroller's content changes size; on the Bible tab that is every search. Its scrollers draw the
// page's own scrollbars instead, which take their room beside the content and do not animate.
TEST_F(ConsoleInTheWindows, TheBibleTabsScrollersDrawThePagesOwnScrollbars) {
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"bible\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-bible-tab .kivo-bible-book').length === 66;", 60s))
      << p_->call("return document.querySelector('.kivo-bible-tab')?.innerText ?? null;").dump();
  // The book list's scroller and the chapter view's: the computed width, and the room the bar takes
  // where the content overflows.
  const char* bars =
      "return [document.querySelector('.kivo-bible-tab').parentElement, document.querySelector('.kivo-bible-view')?.parentElement]"
      ".filter(Boolean).map((el) => ({ width: getComputedStyle(el).scrollbarWidth, overflows: el.scrollHeight > el.clientHeight,"
      " room: el.offsetWidth - el.clientWidth }));";
  json seen = p_->call(bars);
  ASSERT_TRUE(seen.is_array() && !seen.empty()) << seen.dump();
  for (auto& s : seen) {
    EXPECT_EQ(s.value("width", ""), "auto") << seen.dump();
    if (s.value("overflows", false)) {
      EXPECT_GT(s.value("room", 0), 0) << seen.dump();
    }
  }
  EXPECT_TRUE(seen[0].value("overflows", false)) << "the book list should overflow its scroller: " << seen.dump();
}

TEST_F(ConsoleInTheWindows, TheSlideListMarksTheLiveSlideWhileAnotherIsInThePreview) {
  open_song();
  // The three output windows open, as in a service.
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"main\"]').click(); return true;");
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"stage\"]').click(); return true;");
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"lowerthird\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-hub-btn[data-lit]').length === 3;", 60s));
  // The operator's pointer: a double click puts the first slide live, one click previews the second.
  std::string xid = focus(*p_);
  click(*p_, xid, "#subpanel-song-item-0 .kivo-cv-text", -1, 2);
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  pump(*p_, 1s);
  focus(*p_);
  click(*p_, xid, "#subpanel-song-item-1 .kivo-cv-text");
  const char* marks = "return [0, 1, 2].map((i) => { const c = document.querySelector('#subpanel-song-item-' + i); return (c?.dataset.live ? 'LIVE' : '') + (c?.dataset.selected ? 'PREVIEW' : '') + (c?.querySelector('.kivo-cv-live') ? '*' : ''); });";
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-1')?.hasAttribute('data-selected');", 10s))
      << p_->call(marks).dump() << " " << live().dump().substr(0, 300);
  pump(*p_, 1500ms);
  const char* badges = "return [0, 1, 2].map((i) => !!document.querySelector('#subpanel-song-item-' + i + ' .kivo-cv-live'));";
  EXPECT_EQ(p_->call(badges), json::array({true, false, false}));
  EXPECT_EQ(live().value("liveSlide", -1), 0);
  p_->save_picture("console_gui", "slide-list-live-and-preview");
}

TEST_F(ConsoleInTheWindows, RightThenEnterAFewMillisecondsApartStepTheSong) {
  open_song();
  p_->call("document.querySelector('#subpanel-song-item-0 .kivo-cv-golive').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelector('#subpanel-song-item-0')?.hasAttribute('data-live');", 30s));
  std::string xid = focus(*p_);
  // Away from any field: a press on the list's header.
  click(*p_, xid, ".kivo-cv-header", 4);
  xdotool(*p_, "key --delay 12 Right Return");
  EXPECT_TRUE(p_->wait_for("return JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}').liveSlide === 1;", 20s)) << live().dump();
  pump(*p_, 1s);
  EXPECT_EQ(live().value("liveSlide", -1), 1);
  EXPECT_EQ(p_->call("return [0, 1, 2].map((i) => document.querySelector('#subpanel-song-item-' + i)?.hasAttribute('data-live'));"),
            json::array({false, true, false}));
}

// An operator's typing on a loaded page (each key takes the page 40 ms, the keys come every 10 ms)
// and a press at once, with the stage and the lower third open. Go Live puts up the whole name typed
// before it, as the fields hold it (no made-up title under it); the stage's footer never shows a part
// of a name being typed; a click from a song's title into its lyrics takes none of the title's keys,
// and the keys typed after the click go into the lyrics.
// A verse and then a picture carried by reference, sent as the console's full states on the shared
// channel, show in the real output windows: the verse on all three, the picture, a slide, on the
// audience window and the stage display (the lower third draws no slides). A song that does not fit
// its kind is refused by every window, which keeps what it shows; the next one that fits is shown.
TEST_F(ConsoleInTheWindows, AVerseAndAPictureShowOnEveryOutputWindow) {
  p_->call("for (const o of ['main', 'stage', 'lowerthird']) document.querySelector(`.kivo-hub-btn[data-output=\"${o}\"]`).click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-hub-btn[data-lit]').length === 3;", 60s));
  const char* outputs[] = {"projection-main", "projection-stage", "projection-lowerthird"};
  for (const char* o : outputs)
    ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-output-page[data-settings=\"loaded\"]');", 60s, o)) << o;
  // The console's own full state for what it has live, with the content replaced.
  const std::string send =
      "const base = JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}'); "
      "const frame = (n, tab, content) => ({ type: 'CMD', data: { type: 'SYNC', action: 'DISPLAY', gsc: n, priority: 4, timestamp: Date.now(), epoch: 'gui-check', "
      "payload: { ...base, isProjecting: true, isClear: false, isBlackout: false, liveTab: tab, liveItem: tab + n, liveSlide: 0, resolvedContent: content, syncTimestamp: Date.now() } } }); "
      "window.__send = (n, tab, content) => new BroadcastChannel('kivo_projection_sync').postMessage(frame(n, tab, content)); return true;";
  p_->call(send);
  const std::string words = "In the beginning was the Word, and the Word was with God";
  p_->call("window.__send(1, 'bible', { type: 'bible', version: 1, slide: 1, verse: { id: 'KJV_John_1_1', version: 'KJV', translation: 'KJV', book: 'John', chapter: 1, verse: 1, text: " +
           json(words).dump() + " } }); return true;");
  for (const char* o : outputs)
    EXPECT_TRUE(p_->wait_for("return document.body.textContent.includes(" + json(words).dump() + ");", 30s, o))
        << o << ": " << p_->call("return document.body.textContent.slice(0, 400);", o).dump();
  p_->save_picture("console_gui", "verse-on-the-outputs");
  // A long verse on the stage, in this engine: fitted as the plain bisection on the shown text finds
  // it, with the twin that measured the step above it laid out in a box of the text's own size.
  std::string long_words;
  for (int i = 0; i < 100; ++i) long_words += words + " ";
  // Then a verse of the same length: laid out at the step below its guess, its twin at the step above.
  // A book no Bible holds: no next verse comes to change the box under the text after it is fitted.
  for (int n : {2, 3}) {
    const std::string mark = "#" + std::to_string(n) + "#";
    p_->call("window.__send(" + std::to_string(n) + ", 'bible', { type: 'bible', version: " + std::to_string(n) + ", slide: 1, verse: { id: 'fit-" + std::to_string(n) +
             "', version: 'KJV', translation: 'KJV', book: 'Testament', chapter: 1, verse: " + std::to_string(n) + ", text: " + json(long_words + mark).dump() + " } }); return true;");
    ASSERT_TRUE(p_->wait_for("return document.querySelector('.kivo-content .kivo-verse-view')?.textContent.includes('" + mark + "') && !!document.querySelector('.kivo-content .kivo-verse-view').dataset.fit;", 30s, "projection-stage"));
  }
  const std::string check =
      "const el = document.querySelector('.kivo-content .kivo-verse-view'); const parent = el.parentElement; const cs = getComputedStyle(parent); "
      "const w = parent.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight); const h = parent.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom); "
      "const twin = parent.querySelector(':scope > .kivo-fit-twin'); const ts = getComputedStyle(twin); "
      "const tw = twin.clientWidth - parseFloat(ts.paddingLeft) - parseFloat(ts.paddingRight); const th = twin.clientHeight - parseFloat(ts.paddingTop) - parseFloat(ts.paddingBottom); "
      "const was = el.style.getPropertyValue('--kivo-fit'); const fits = (f) => (el.style.setProperty('--kivo-fit', String(f)), el.scrollHeight <= h && el.scrollWidth <= w); "
      "let plain = 1; if (!fits(1)) { let lo = 0.35, hi = 1; plain = 0.35; for (let i = 0; i < 7; i++) { const mid = (lo + hi) / 2; if (fits(mid)) { plain = mid; lo = mid; } else hi = mid; } } "
      "el.style.setProperty('--kivo-fit', was); "
      "return { fit: Number(el.dataset.fit), plain, twinBox: Math.abs(tw - w) <= 0.5 && Math.abs(th - h) <= 0.5, twinCopy: twin.childElementCount };";
  const json fit = p_->call(check, "projection-stage");
  EXPECT_EQ(fit["fit"], fit["plain"]) << fit.dump();
  EXPECT_LT(fit["fit"].get<double>(), 1.0) << fit.dump();
  EXPECT_EQ(fit["twinBox"], json(true)) << fit.dump();
  EXPECT_EQ(fit["twinCopy"], json(1)) << fit.dump();
  const std::string picture = "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='160' height='90'%3E%3Crect width='100%25' height='100%25' fill='%23136'/%3E%3C/svg%3E";
  p_->call("window.__send(4, 'powerpoint', { type: 'powerpoint', version: 4, slideType: 'image', slideHtml: " + json(picture).dump() + " }); return true;");
  for (const char* o : {outputs[0], outputs[1]})
    EXPECT_TRUE(p_->wait_for("return [...document.images].some((i) => i.src === " + json(picture).dump() + " && i.complete && i.naturalWidth > 0);", 30s, o))
        << o << ": " << p_->call("return [...document.images].map((i) => i.src.slice(0, 60));", o).dump();

  // A song whose lyric is a map does not fit its kind: each window refuses it, says why in its log and
  // keeps what it shows (no "[object Object]" drawn); the next song that fits is shown.
  for (const char* o : outputs)
    p_->call("window.__refused = []; const warn = console.warn.bind(console); "
             "console.warn = (...a) => { const line = a.map(String).join(' '); if (line.includes('does not fit its kind')) window.__refused.push(line); warn(...a); }; return true;", o);
  p_->call("window.__send(5, 'songs', { type: 'songs', version: 5, slide: 0, song: { id: 'bad', title: 'Bad', lyrics: [{ line: 'not a text' }] } }); return true;");
  for (const char* o : outputs)
    EXPECT_TRUE(p_->wait_for("return window.__refused.some((l) => l.includes('`song.lyrics`'));", 30s, o)) << o << ": " << p_->call("return window.__refused;", o).dump();
  // The refusal is heard before the page draws what the message changed: the picture is looked for
  // once the page has had time to draw (a record refused with another record's tab left the picture
  // drawn under the song's tab, which shows nothing).
  for (const char* o : {outputs[0], outputs[1]})
    EXPECT_TRUE(p_->call("await new Promise((r) => setTimeout(r, 300)); return [...document.images].some((i) => i.src === " + json(picture).dump() + ");", o)
                    .get<bool>())
        << o;
  for (const char* o : outputs) EXPECT_FALSE(p_->call("return document.body.textContent.includes('[object Object]');", o).get<bool>()) << o;
  const std::string lyric = "Amazing grace how sweet the sound";
  p_->call("window.__send(6, 'songs', { type: 'songs', version: 6, slide: 0, song: { id: 'grace', title: 'Grace', lyrics: [" + json(lyric).dump() + "] } }); return true;");
  for (const char* o : outputs)
    EXPECT_TRUE(p_->wait_for("return document.body.textContent.includes(" + json(lyric).dump() + ");", 30s, o))
        << o << ": " << p_->call("return document.body.textContent.slice(0, 400);", o).dump();
}

TEST_F(ConsoleInTheWindows, APressRightAfterTypingActsOnEveryKeyTypedBeforeIt) {
  p_->call("document.querySelector('.kivo-hub-btn[data-output=\"stage\"]').click(); document.querySelector('.kivo-hub-btn[data-output=\"lowerthird\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return document.querySelectorAll('.kivo-hub-btn[data-lit]').length === 2;", 60s));
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-output-page[data-settings=\"loaded\"]');", 60s, "projection-stage"));
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-output-page[data-settings=\"loaded\"]');", 60s, "projection-lowerthird"));
  // Every text the stage's footer shows as the title of the overlays being prepared.
  p_->call("window.__titles = []; const note = () => { if (document.querySelector('.kivo-stage-kind')?.textContent !== 'overlays') return; "
           "const t = document.querySelector('.kivo-stage-title')?.textContent ?? null; if (t !== window.__titles.at(-1)) window.__titles.push(t); }; "
           "new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true }); note(); return true;", "projection-stage");
  p_->call("[...document.querySelectorAll('[role=\"tab\"]')].find((t) => /overlays/i.test(t.textContent))?.click(); return true;");
  const std::string field = "[data-overlays-tab] input[aria-label=\"Speaker Name\"]";
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('" + field + "');", 30s));
  // The tag stays up until it is cleared (a loaded machine may take longer than the 5 s default to look).
  p_->call("[...document.querySelectorAll('[data-overlays-tab] [role=\"radio\"]')].find((b) => b.textContent === 'MANUAL').click(); return true;");
  // The speaker tags the console sends live, as the outputs hear them.
  p_->call("window.__tags = []; const ch = new BroadcastChannel('kivo_projection_sync'); ch.onmessage = (e) => { "
           "const c = e.data?.data; const tag = c?.type === 'SYNC' ? c.payload?.liveSpeakerTag : undefined; if (tag) window.__tags.push(tag.speakerName); }; return true;");
  std::string xid = focus(*p_);
  click(*p_, xid, field);
  ASSERT_TRUE(p_->wait_for("return document.activeElement === document.querySelector('" + field + "');", 10s));
  slow_keys(*p_, 40);
  const std::string name = "Reverend Dr Sam Okafor";
  std::string go = point_of(*p_, ".kivo-ov-golive");
  ASSERT_FALSE(go.empty());
  run_capture("xdotool type --delay 10 '" + name + "' && xdotool mousemove --window " + xid + " " + go + " click 1");
  ASSERT_TRUE(p_->wait_for("return window.__tags.length > 0;", 30s));
  pump(*p_, 500ms);
  EXPECT_EQ(p_->call("return window.__tags;"), json::array({name}));
  EXPECT_EQ(p_->call("return document.querySelector('" + field + "').value;"), json(name));
  // The lower third shows the name and nothing under it.
  EXPECT_TRUE(p_->wait_for("return document.querySelector('.kivo-lower-third .kivo-lt-speaker')?.textContent === " + json(name).dump() + ";", 20s, "projection-lowerthird"))
      << p_->call("return document.querySelector('.kivo-lower-third')?.textContent ?? null;", "projection-lowerthird").dump();
  EXPECT_EQ(p_->call("return document.querySelectorAll('.kivo-lower-third .kivo-lt-subtitle').length;", "projection-lowerthird"), json(0));
  // The name changed while the tag is live: the stage still names no part of it.
  click(*p_, xid, field);
  xdotool(*p_, "key ctrl+a BackSpace");
  xdotool(*p_, "type --delay 10 'Sam Ray'");
  EXPECT_TRUE(p_->wait_for("return document.querySelector('" + field + "').value === 'Sam Ray';", 20s));
  pump(*p_, 500ms);
  json footer = p_->call("return [document.querySelector('.kivo-stage-feed')?.textContent, document.querySelector('.kivo-stage-kind')?.textContent, window.__titles];", "projection-stage");
  EXPECT_EQ(footer, json::parse(R"(["Preview Feed", "overlays", [""]])")) << footer.dump();
  p_->save_picture("console_gui", "typed-name-went-live");

  // A song's title typed, then a click into its lyrics at once.
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"songs\"]').click(); return true;");
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-lib-tile');", 30s));
  p_->call("[...document.querySelectorAll('.kivo-lib-tile')].find((t) => t.textContent.includes('Add Song')).click(); return true;");
  const std::string title = ".kivo-song-studio input[placeholder=\"Song title\"]", lyrics = ".kivo-song-studio textarea[aria-label=\"Lyrics\"]";
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('" + lyrics + "');", 30s));
  click(*p_, xid, title);
  ASSERT_TRUE(p_->wait_for("return document.activeElement === document.querySelector('" + title + "');", 10s));
  std::string into = point_of(*p_, lyrics);
  // The operator goes on typing into the lyrics while the click waits for the title's keys.
  run_capture("xdotool type --delay 10 'Morning Hymn' && xdotool mousemove --window " + xid + " " + into +
              " click 1 && xdotool type --delay 10 'Amazing grace'");
  EXPECT_TRUE(p_->wait_for("return document.querySelector('" + lyrics + "').value.length >= 13;", 30s));
  pump(*p_, 1s);
  EXPECT_EQ(p_->call("return [document.querySelector('" + title + "').value, document.querySelector('" + lyrics + "').value];"),
            json::array({"Morning Hymn", "Amazing grace"}));
}

// Keys typed into a frame inside the page, where the page's own listener does not hear them, so
// the marker behind them goes unanswered: the press still arrives, after the keys, once the page has
// been quiet a while, every time; a field of the page itself is waited for as before.
TEST_F(ConsoleInTheWindows, APressAfterKeysThePageNeverAnswersStillArrives) {
  p_->call(R"(
    window.__seen = [];
    const place = (el, top) => { el.style.cssText = `position:fixed;left:400px;top:${top}px;width:200px;height:40px;z-index:99999`; document.body.append(el); return el; };
    const frame = place(document.createElement('iframe'), 300);
    frame.id = 'order-frame';
    frame.srcdoc = '<input id="f">';
    const field = place(document.createElement('input'), 360);
    field.id = 'order-field';
    const probe = place(document.createElement('button'), 420);
    probe.id = 'order-probe';
    window.__value = (where) => where === 'frame' ? frame.contentDocument.getElementById('f').value : field.value;
    probe.addEventListener('mousedown', () => window.__seen.push(window.__value(window.__where)));
    await new Promise((r) => frame.addEventListener('load', r, { once: true }));
    return true;)");
  std::string xid = focus(*p_);
  const std::string probe = point_of(*p_, "#order-probe");
  struct Round {
    const char* where;  // "frame" or "field"
    const char* text;
    const char* holds;  // what the field holds after the round, and the press sees
  };
  const Round rounds[] = {{"frame", "abc", "abc"}, {"frame", "def", "abcdef"}, {"frame", "ghi", "abcdefghi"}, {"field", "jkl", "jkl"}};
  for (const Round& r : rounds) {
    std::string where = r.where;
    p_->call("window.__where = '" + where + "'; return true;");
    click(*p_, xid, where == "frame" ? "#order-frame" : "#order-field");
    p_->call(where == "frame" ? "document.getElementById('order-frame').contentDocument.getElementById('f').focus(); return true;"
                              : "document.getElementById('order-field').focus(); return true;");
    json before = p_->call("return window.__seen.length;");
    run_capture(std::string("xdotool type --delay 10 '") + r.text + "' && xdotool mousemove --window " + xid + " " + probe + " click 1");
    ASSERT_TRUE(p_->wait_for("return window.__seen.length > " + before.dump() + " && window.__value('" + where + "') === '" + r.holds + "';", 20s))
        << r.text << ": " << p_->call("return [window.__seen, window.__value('" + where + "')];").dump();
    EXPECT_EQ(p_->call("return window.__seen.at(-1);"), json(r.holds)) << r.text;
  }
}

// A paired phone (npm socket.io-client on loopback) sends what once took the console down for
// good (a bookmark titled with a map) and what made it build a billion slides; each is refused to
// the phone, and the console carries out the phone's next valid command. The same bookmark sent
// past the server is refused at the page's edge, and one stored by hand is left out of the list
// while the console draws.
const char* kHostilePhone = R"js(
import { createRequire } from "node:module";
const [source, port, pin] = process.argv.slice(2);
const { io } = createRequire(`${source}/ui/package.json`)("socket.io-client");
const s = io(`http://127.0.0.1:${port}`, { reconnection: false, forceNew: true, timeout: 20000, transports: ["websocket"] });
const next = (event) => new Promise((resolve, reject) => {
  const t = setTimeout(() => reject(new Error(`no ${event}`)), 60000);
  s.once(event, (arg) => { clearTimeout(t); resolve(arg); });
});
await next("connect");
const approved = next("pin-approved");
s.emit("verify-pin", { pin, deviceName: "Door phone" });
await approved;
const refusals = [];
for (const payload of [
  { type: "add_bookmark", payload: { id: "x", tab: "songs", title: {} } },
  { type: "project_song", payload: { title: "T", slideText: "x", slide: 1e9 } },
  { type: "project_song", payload: { title: "T", lyrics: "a\nb", linesPerSlide: 1e-9 } },
]) {
  const refused = next("error");
  s.emit("command", payload);
  refusals.push((await refused).message);
}
s.emit("command", { type: "project_text", payload: { text: "Still drawing" } });
await new Promise((r) => setTimeout(r, 200));
console.log(JSON.stringify(refusals));
s.close();
)js";

const char* kDraws =
    "return !!document.querySelector('#kivo-bottom-status-bar') && !document.querySelector('[data-panel-error]') && "
    "!document.body.innerText.includes('Critical Error');";

const char* kBookmarkIds = R"(
  const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
  const all = await new Promise((resolve) => { const r = db.transaction('bookmarks').objectStore('bookmarks').getAll(); r.onsuccess = () => resolve(r.result); });
  db.close();
  return all.map((b) => b.id).sort();)";

TEST_F(ConsoleInTheWindows, APhonesHostileCommandsAreRefusedAndTheConsoleKeepsDrawing) {
  // The program's phone server again, on loopback.
  auto& server = remote::remote_server(p_->app());
  server.set_options({"127.0.0.1", nullptr, /*announce=*/false});
  server.start();
  ASSERT_TRUE(p_->run_until([&] { return server.info().is_object(); }, 30s)) << "the phone server did not bind";
  const std::string port = std::to_string(server.info()["port"].get<int>());
  const std::string pin = remote::remote_status(server.state(), true)["pin"].get<std::string>();

  const fs::path script = root_.path() / "hostile_phone.mjs";
  std::ofstream(script) << kHostilePhone;
  std::atomic<bool> done = false;
  int status = -1;
  std::string out;
  std::thread phone([&] {
    out = run_capture("node " + script.string() + " " KIVO_SOURCE_DIR " " + port + " " + pin + " 2>&1", &status);
    done = true;
  });
  // The loop runs meanwhile: the console hears what the server passes on.
  p_->run_until([&] { return done.load(); }, 120s);
  phone.join();
  ASSERT_EQ(status, 0) << out;
  json refusals = json::parse(out.substr(out.find('[')), nullptr, false);
  ASSERT_TRUE(refusals.is_array() && refusals.size() == 3) << out;
  EXPECT_NE(refusals[0].get<std::string>().find("`title`"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[1].get<std::string>().find("`slide`"), std::string::npos) << refusals[1];
  EXPECT_NE(refusals[2].get<std::string>().find("`linesPerSlide`"), std::string::npos) << refusals[2];
  EXPECT_TRUE(p_->wait_for("return JSON.parse(localStorage.getItem('kivo_live_projection_state') ?? '{}').liveOverrideText === 'Still drawing';", 30s))
      << live().dump().substr(0, 400);
  EXPECT_TRUE(p_->wait_for(kDraws, 10s));
  EXPECT_EQ(p_->call(kBookmarkIds), json::array());

  // Past the server, straight from the core's events: refused at the page's edge; the next one is kept.
  p_->app().events().emit("remote_command_add_bookmark", json{{"id", "past-core"}, {"tab", "songs"}, {"title", json::object()}});
  p_->app().events().emit("remote_command_add_bookmark", json{{"id", "after-it"}, {"tab", "songs"}, {"title", "After it"}});
  ASSERT_TRUE(p_->wait_for(std::string("const ids = await (async () => {") + kBookmarkIds + "})(); return ids.includes('after-it');", 30s));
  EXPECT_EQ(p_->call(kBookmarkIds), json::array({"after-it"}));

  // A bookmark stored by hand that does not fit: the console loads again and lists the others.
  p_->call(R"(
    const db = await new Promise((resolve, reject) => { const o = indexedDB.open('KivoWorshipDB'); o.onsuccess = () => resolve(o.result); o.onerror = () => reject(o.error); });
    await new Promise((resolve, reject) => { const tx = db.transaction('bookmarks', 'readwrite'); tx.objectStore('bookmarks').put({ id: 'bad', tab: 'songs', title: {}, order: 0 }); tx.oncomplete = resolve; tx.onerror = () => reject(tx.error); });
    db.close();
    return true;)");
  webkit_web_view_reload(p_->view());
  ASSERT_TRUE(p_->wait_for("return !!document.querySelector('.kivo-header-tab[data-tab=\"bookmarks\"]');", 120s));
  p_->call("document.querySelector('.kivo-header-tab[data-tab=\"bookmarks\"]').click(); return true;");
  EXPECT_TRUE(p_->wait_for("return [...document.querySelectorAll('.kivo-lib-row-title')].some((e) => e.textContent.includes('After it'));", 30s))
      << p_->call("return document.body.innerText.slice(0, 600);").dump();
  EXPECT_TRUE(p_->wait_for(kDraws, 10s)) << p_->call("return document.body.innerText.slice(0, 600);").dump();
  p_->save_picture("console_gui", "phone-door-bookmarks");
}

// In the real window: the bookmark list stored in the library reaches the page as its own text (a
// byte order mark and the file's spacing left out of the reply's value), and a slide's bytes sent
// by the page reach the file as they were.
TEST_F(ConsoleInTheWindows, AnIndexFileAndASlidesBytesCrossTheWindowsBridgeAsTheyAre) {
  const fs::path library = Program::paths_in(root_.path()).documents / "Kivo" / "Library";
  {
    std::ofstream out(library / "bookmarks.json", std::ios::binary);
    out << "\xEF\xBB\xBF[ {\"id\" : \"b-1\", \"tab\":\"songs\", \"title\":\"A \\\"q\\\" \\u00e9\", \"slide\":2},\n  {\"id\":\"b-2\"} ]\n";
  }
  const json loaded = p_->call("return await window.__kivoHost.invoke('bookmarks_load_backup', {});");
  EXPECT_EQ(loaded, json::parse(R"([{"id":"b-1","tab":"songs","title":"A \"q\" \u00e9","slide":2},{"id":"b-2"}])")) << loaded;
  const json saved = p_->call(R"(
    const bytes = new Uint8Array(200000);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7919) >> 3 & 255;
    // As the pages' bridge sends bytes (ui/src/bridge/wire.ts).
    let binary = '';
    for (const b of bytes) binary += String.fromCharCode(b);
    const buffer = { $bytes: btoa(binary) };
    return await window.__kivoHost.invoke('slide_save_file', { payload: { filename: 'window.png', buffer } });)");
  ASSERT_TRUE(saved.is_string()) << saved;
  std::ifstream in(library / "Media" / "slides" / "window.png", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(written.size(), 200000u);
  bool same = true;
  for (std::size_t i = 0; i < written.size() && same; ++i) same = static_cast<unsigned char>(written[i]) == ((i * 7919) >> 3 & 255);
  EXPECT_TRUE(same);
}
}  // namespace
