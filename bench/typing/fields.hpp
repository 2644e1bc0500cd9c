// The typing bench's fields: every console text field an operator types into, a row each (where it
// is, how it is opened, the text it starts from and the text typed), typed into with the bench's X
// keys; its CPU per key, net of the same scene idle, beside the reference field of its kind typed
// with the same keys in the same run.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "bench/desktop_bench.hpp"
#include "bench/typing/reference_run.hpp"

namespace kivo::bench {

// ---------------------------------------------------------------- keys

class Keyboard {
 public:
  Keyboard() : d_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  bool ok() const { return d_ != nullptr; }
  // One press and release of the character's key, with Shift where the character is on the key's
  // second level (capitals, the colon).
  void type(char ch) {
    static const std::map<char, const char*> named = {{' ', "space"}, {':', "colon"}, {'.', "period"}, {',', "comma"}, {'\n', "Return"}};
    auto it = named.find(ch);
    std::string name = it != named.end() ? it->second : std::string(1, ch);
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = XKeysymToKeycode(d_, sym);
    KeyCode shift = XKeysymToKeycode(d_, XK_Shift_L);
    bool upper = XkbKeycodeToKeysym(d_, code, 0, 0) != sym && XkbKeycodeToKeysym(d_, code, 0, 1) == sym;
    if (upper) XTestFakeKeyEvent(d_, shift, True, 0);
    XTestFakeKeyEvent(d_, code, True, 0);
    XTestFakeKeyEvent(d_, code, False, 0);
    if (upper) XTestFakeKeyEvent(d_, shift, False, 0);
    XFlush(d_);
  }
  // The pointer to a point of the screen, nothing pressed.
  void move(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, 0);
    XFlush(d_);
  }
  // A press and release of the first button where the pointer rests.
  void press() {
    XTestFakeButtonEvent(d_, 1, True, 0);
    XTestFakeButtonEvent(d_, 1, False, 0);
    XFlush(d_);
  }

 private:
  Display* d_;
};

// ---------------------------------------------------------------- the fields

// A song of twelve slides of four lines, as the song editor holds one while a line is added.
inline std::string song_text() {
  std::string out;
  for (int i = 1; i <= 12; ++i) {
    if (i > 1) out += "\n\n\n";
    out += "Verse " + std::to_string(i) + " sings of the morning light\nAnd every heart is lifted up\nThe day begins in grace again\nWe walk together in the light";
  }
  return out + "\n";
}
// A note of eight paragraphs (blank lines part them).
inline std::string note_text() {
  std::string out;
  for (int i = 1; i <= 8; ++i) {
    if (i > 1) out += "\n\n";
    out += "Point " + std::to_string(i) + ": welcome everyone, the notices for the week, the offering and the prayer list.";
  }
  return out;
}

struct Field {
  const char* name;
  std::string open;      // a script that shows the field (and is harmless when it is shown)
  const char* selector;  // the field
  const char* kind;      // the reference's field: "input", "textarea", "big-textarea" or "big-editable"
  std::string start;     // the text the field starts from each round
  std::string typed;     // the text typed at its end
  const char* close;     // a script that puts away what `open` showed, before a row that opens another
};

inline const char* kOpenOverlays = R"JS(
  [...document.querySelectorAll('[role="tab"]')].find((x) => /overlays/i.test(x.textContent))?.click();)JS";
inline const char* kOpenSongEditor = R"JS(
  if (!document.querySelector('.kivo-song-studio')) {
    document.querySelector('.kivo-header-tab[data-tab="songs"]')?.click();
    await new Promise((r) => setTimeout(r, 300));
    [...document.querySelectorAll('.kivo-lib-tile')].find((t) => t.textContent.includes('Add Song'))?.click();
  })JS";
inline const char* kOpenNoteEditor = R"JS(
  if (!document.querySelector('.kivo-note-modal')) {
    document.querySelector('.kivo-header-tab[data-tab="notes"]')?.click();
    await new Promise((r) => setTimeout(r, 300));
    [...document.querySelectorAll('.kivo-lib-tile')].find((t) => t.textContent.includes('Add Note'))?.click();
  })JS";
// An editor closes by its Close button (or Escape), its fields emptied first: as it opened, so that it closes
// without asking about unsaved changes.
inline const char* kCloseEditor = R"JS(
  const ed = document.querySelector('.kivo-editor');
  for (const el of ed ? ed.querySelectorAll('input, textarea') : []) {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, "");
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }
  const area = ed?.querySelector('[contenteditable="true"]');
  if (area) {
    area.innerHTML = "<p><br></p>";
    area.dispatchEvent(new InputEvent("input", { bubbles: true }));
  }
  await new Promise((r) => setTimeout(r, 200));
  const close = document.querySelector('.kivo-editor button[aria-label="Close (Esc)"]');
  if (close) close.click();
  else if (ed) (document.activeElement ?? ed).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  for (let i = 0; i < 50 && document.querySelector('.kivo-editor'); ++i) await new Promise((r) => setTimeout(r, 100));)JS";
inline const char* kOpenBibleSearch = R"JS(
  document.querySelector('.kivo-header-tab[data-tab="bible"]')?.click();)JS";
inline const char* kOpenVoiceSearch = R"JS(
  if (!document.querySelector('.voice-hub-container .vh-control')) {
    document.querySelector('.kivo-voice-btn')?.click();
    for (let i = 0; i < 100 && !document.querySelector('.vh-side-tabs button[title="Quick Bible"]'); ++i) await new Promise((r) => setTimeout(r, 100));
  }
  if (!document.querySelector('.vbd-search input')) document.querySelector('.vh-side-tabs button[title="Quick Bible"]')?.click();)JS";
inline const char* kCloseNothing = "";

// Every console text field an operator types into. `quick` types a few keys into each.
inline std::vector<Field> console_fields(bool quick) {
  auto t = [&](std::string s) { return quick ? s.substr(0, 5) : s; };
  // A field outside the editors is shown with no editor over it.
  auto bare = [](const char* open) { return std::string(kCloseEditor) + open; };
  return {
      {"speaker name", bare(kOpenOverlays), "[data-overlays-tab] input[aria-label=\"Speaker Name\"]", "input", "", t("Sam Lee Okonkwo"), kCloseNothing},
      {"speaker title", bare(kOpenOverlays), "[data-overlays-tab] textarea[aria-label=\"Title / Subtitle\"]", "textarea", "", t("Senior Pastor"), kCloseNothing},
      // The lyrics first: the title is typed with the song's text in the editor, as it is edited.
      {"song lyrics", kOpenSongEditor, ".kivo-song-studio textarea[aria-label=\"Lyrics\"]", "big-textarea", song_text(), t("And grace will lead me home"), kCloseNothing},
      {"song title", kOpenSongEditor, ".kivo-song-studio input[placeholder=\"Song title\"]", "input", "", t("Morning Light"), kCloseEditor},
      {"note text", kOpenNoteEditor, ".kivo-note-modal .kivo-note-area", "big-editable", note_text(), t("And the closing song"), kCloseNothing},
      {"note title", kOpenNoteEditor, ".kivo-note-modal input[aria-label=\"Note title\"]", "input", "", t("Sunday notices"), kCloseEditor},
      {"Bible search", bare(kOpenBibleSearch), "input[placeholder=\"John 3:16... (Press ESC key to clear)\"]", "input", "", t("Romans 8:28"), kCloseNothing},
      {"voice hub search", bare(kOpenVoiceSearch), ".vbd-search input", "input", "", t("Psalm 23:1"), kCloseNothing},
  };
}

// The page's text of the field (the area's text for an editable one; no-break spaces as spaces).
inline std::string field_text_js(const std::string& selector) {
  return "const el = document.querySelector(" + json(selector).dump() + "); if (!el) return null;"
         " return (el.isContentEditable ? el.textContent : el.value).replace(/\\u00a0/g, ' ');";
}

// Sets the field to its starting text as typing would (the page hears an input event), focused,
// the caret at its end. An editable one gets a paragraph for each blank-line part.
inline std::string reset_field_js(const Field& f) {
  return "const el = document.querySelector(" + json(f.selector).dump() + "); if (!el) return false;"
         " const start = " + json(f.start).dump() + ";"
         R"JS(
    if (el.isContentEditable) {
      const esc = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\n/g, "<br>");
      el.innerHTML = start ? start.split("\n\n").map((p) => "<p>" + esc(p) + "</p>").join("") : "<p><br></p>";
      el.focus();
      el.dispatchEvent(new InputEvent("input", { bubbles: true }));
      const r = document.createRange();
      r.selectNodeContents(el.lastElementChild ?? el);
      r.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    } else {
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value").set.call(el, start);
      el.dispatchEvent(new Event("input", { bubbles: true }));
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }
    return document.activeElement === el;)JS";
}

struct FieldResult {
  std::string name;
  std::vector<double> tree;  // per round, CPU ms per key for the tree net of idle
  std::map<std::string, std::vector<double>> by_process;
  double idle_ms_per_s = 0;  // the tree's idle use beside the rounds, their mean
  std::map<std::string, double> idle_by_process;  // the same, by process label
  ReferenceRun reference;
  std::string failed;  // why the field could not be measured (the program gone, the field never held the text)
};

// Closes a dialog the console opened meanwhile (a notice of its background work), unless it is the
// editor a field lives in; answers the dialog's first words, or null.
inline const char* kCloseNoticeDialog = R"JS(
  for (const d of document.querySelectorAll('[role="dialog"]')) {
    if (d.classList.contains('kivo-editor')) continue;
    const text = d.innerText.slice(0, 80).replace(/\s+/g, " ");
    const close = d.querySelector('button[aria-label="Close"]');
    if (close) close.click();
    else window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    return text;
  }
  return null;)JS";

// Closes the dialogs the console opens by itself (a notice of its background work, the tour) until
// none has come for 1.5 s: closing one may open the next.
template <class P>
void close_dialogs_until_quiet(P& p) {
  auto calm_since = std::chrono::steady_clock::now();
  for (auto end = calm_since + 30s; std::chrono::steady_clock::now() < end;) {
    json dialog = p.call(kCloseNoticeDialog);
    if (dialog.is_string()) {
      std::printf("(a dialog was open and is closed: %s)\n", dialog.get<std::string>().c_str());
      calm_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - calm_since >= 1500ms) {
      return;
    }
    p.spin(250ms);
  }
}

// Types `f.typed` into the console's field `rounds` times (and once more to warm up), each round from
// the field's starting text; `label_of` names a process of `tree`. Each counted round is set against
// the tree's idle use over as long a span just before it, the field reset and in focus: a page
// whose idle use comes and goes (a timer, an animation) is subtracted where it is, not from a
// reading taken a minute apart.
template <class P, class Label>
FieldResult measure_field(P& p, Keyboard& keys, const Field& f, int rounds, int key_ms, const std::vector<pid_t>& tree, Label label_of) {
  FieldResult out;
  out.name = f.name;
  if (p.call(f.open + " return true;") != json(true)) {
    out.failed = "the console did not answer";
    return out;
  }
  const std::string present = std::string("return !!document.querySelector(") + json(f.selector).dump() + ");";
  if (!p.wait_for(present, "main", 30s)) {
    out.failed = "the field did not show";
    return out;
  }
  // For finding where a key's cost goes: a script run once the field shows (it may hide a region
  // or turn a part off), its answer printed.
  if (const char* js = std::getenv("BENCH_TYPING_FIELD_JS")) std::printf("BENCH_TYPING_FIELD_JS (%s): %s\n", f.name, p.call(js).dump().c_str());
  const std::string reset = reset_field_js(f);
  const std::string is_focused = "return document.activeElement === document.querySelector(" + json(f.selector).dump() + ");";
  auto spin = [&](std::chrono::milliseconds d) { p.spin(d); };
  double idle_sum = 0;
  int idles = 0;
  auto ready = [&] {
    p.call(kCloseNoticeDialog);
    // The window has the keyboard and the field the focus, its caret at the end, before the first
    // key; once the tree is quiet the field still has it (a dialog that has just opened may still
    // move the focus to its first field: then again). A reset can set seconds of work going (the
    // Bible tab going back from a search's answer to its chapter): it is waited out.
    p.host().focus("main");
    for (int tries = 0; tries < 50; ++tries) {
      if (p.call(reset) == json(true) && p.call("return document.hasFocus();") == json(true)) {
        settle(tree, spin, 6s);
        if (p.call(is_focused) == json(true)) return true;
      }
      p.spin(100ms);
    }
    return false;
  };
  // The page opened (a tab, an editor, the hub) and its first work done before anything is typed.
  settle(tree, spin, 10s);
  const std::string text_js = field_text_js(f.selector);
  auto holds = [&] {
    json v = p.call(text_js);
    return v.is_string() && v.get<std::string>().ends_with(f.typed) && v.get<std::string>().size() >= f.typed.size();
  };

  const double n = static_cast<double>(f.typed.size());
  std::chrono::duration<double> last_wall = std::chrono::milliseconds(key_ms) * static_cast<int>(f.typed.size()) + 500ms;
  // A round whose keys the field did not all take is typed again, once.
  bool retried = false;
  for (int r = -1; r < rounds; ++r) {
    if (!ready()) {
      out.failed = "the field did not take the focus";
      return out;
    }
    // Idle beside the round: the scene with the field reset and in focus, nobody typing, for as
    // long as the last round took.
    std::map<pid_t, double> idle_per_s;
    if (r >= 0) {
      TreeTimes i0 = tree_times(tree);
      auto idle_began = std::chrono::steady_clock::now();
      p.spin(std::chrono::duration_cast<std::chrono::milliseconds>(last_wall));
      TreeTimes i1 = tree_times(tree);
      double idle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_began).count();
      double all = 0;
      for (pid_t pid : tree) {
        all += idle_per_s[pid] = spent_ms(i0, i1, pid) / idle_s;
        out.idle_by_process[label_of(pid)] += idle_per_s[pid];
      }
      idle_sum += all;
      ++idles;
    }
    TreeTimes before = tree_times(tree);
    auto began = std::chrono::steady_clock::now();
    for (char ch : f.typed) {
      keys.type(ch);
      p.spin(std::chrono::milliseconds(key_ms));
    }
    // Every key has reached the field, and the work it caused is done, before the CPU is read again.
    bool whole = p.run_until(holds, 30s);
    if (!whole && !retried) {
      // The field's end, where the keys went in, says which keys it lost.
      json v = p.call(text_js);
      std::string seen = v.is_string() ? v.get<std::string>() : "(no answer)";
      std::printf("(the %s field did not take every key of a round; it is typed again: it ends with \"%s\")\n", f.name,
                  seen.substr(seen.size() > 80 ? seen.size() - 80 : 0).c_str());
      retried = true;
      if (r >= 0) {
        idle_sum -= std::accumulate(idle_per_s.begin(), idle_per_s.end(), 0.0, [](double s, auto& kv) { return s + kv.second; });
        for (auto& [pid, ms] : idle_per_s) out.idle_by_process[label_of(pid)] -= ms;
        --idles;
      }
      --r;
      continue;
    }
    if (!whole) {
      json v = p.call(text_js);
      std::string seen = v.is_string() ? v.get<std::string>() : "(no answer)";
      out.failed = "the field never held the typed text; it ends with \"" + seen.substr(seen.size() > 60 ? seen.size() - 60 : 0) + "\"";
      return out;
    }
    p.spin(500ms);
    TreeTimes after = tree_times(tree);
    last_wall = std::chrono::steady_clock::now() - began;
    if (r < 0) continue;
    const double wall = last_wall.count();
    double sum = 0;
    std::map<std::string, double> round;
    for (pid_t pid : tree) {
      double ms = spent_ms(before, after, pid) / n - idle_per_s[pid] * wall / n;
      round[label_of(pid)] += ms;
      sum += ms;
    }
    for (auto& [l, ms] : round) out.by_process[l].push_back(ms);
    out.tree.push_back(sum);
  }
  out.idle_ms_per_s = idles ? idle_sum / idles : 0;
  for (auto& [l, ms] : out.idle_by_process) ms = idles ? ms / idles : 0;
  if (const char* js = std::getenv("BENCH_TYPING_FIELD_AFTER_JS")) std::printf("BENCH_TYPING_FIELD_AFTER_JS (%s): %s\n", f.name, p.call(js).dump().c_str());
  p.call(std::string(f.close) + " return true;");
  return out;
}

// One line per field: the field's tree and the reference's, p50 and p95, and their ratios against
// the goal of at most `goal` times the reference.
inline bool print_fields(const std::vector<FieldResult>& results, double goal) {
  std::printf("\nEvery console text field, CPU per key for the tree net of idle, beside the reference field of its kind from this run\n");
  std::printf("  %-18s %17s %17s %15s %16s  %s\n", "field", "p50 / p95 ms", "reference ms", "ratio p50/p95", "idle ms/s (ref)", "");
  bool all = true;
  for (auto& r : results) {
    if (!r.failed.empty()) {
      std::printf("  %-18s not measured: %s\n", r.name.c_str(), r.failed.c_str());
      all = false;
      continue;
    }
    double a50 = pct(r.tree, 50), a95 = pct(r.tree, 95), b50 = pct(r.reference.tree, 50), b95 = pct(r.reference.tree, 95);
    double q50 = b50 > 0 ? a50 / b50 : 0, q95 = b95 > 0 ? a95 / b95 : 0;
    // A figure at or under nothing says the scene's idle use beside the rounds outweighs the keys:
    // no verdict can be drawn from it.
    bool measured = a50 > 0 && a95 > 0 && b50 > 0 && b95 > 0;
    bool met = measured && q50 <= goal && q95 <= goal;
    all = all && met;
    std::printf("  %-18s %7.2f / %-7.2f %7.2f / %-7.2f %6.2f / %-6.2f %6.1f (%5.1f)  %s\n", r.name.c_str(), a50, a95, b50, b95, q50,
                q95, r.idle_ms_per_s, r.reference.idle_ms_per_s, met ? "met" : measured ? "NOT met" : "NOT met (no figure: the idle use outweighs the keys)");
    for (auto& [label, xs] : r.by_process) {
      auto idle = r.idle_by_process.find(label);
      double idle_ms = idle == r.idle_by_process.end() ? 0 : idle->second;
      if (pct(xs, 50) >= 0.05 || idle_ms >= 1) std::printf("      %-34s %7.2f / %-7.2f idle %.1f ms/s\n", label.c_str(), pct(xs, 50), pct(xs, 95), idle_ms);
    }
    for (auto& [label, xs] : r.reference.by_process)
      if (pct(xs, 50) >= 0.05) std::printf("      %-34s %7.2f / %.2f\n", label.c_str(), pct(xs, 50), pct(xs, 95));
  }
  std::printf("  goal: each field at most %.1fx the reference, p50 and p95: %s\n", goal, all ? "met" : "NOT met");
  return all;
}

}  // namespace kivo::bench
