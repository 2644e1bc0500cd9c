// The console and its three output windows in one browser on the test host, the outputs opened by
// the core as windows of their own: what goes live on the console (a song slide, a verse, a
// cleared screen) shows on all three; an output that opens late asks for the state and gets it;
// one step key on the audience window moves the show exactly once; output pages never emit `ready`.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { buildConsolePage, closeBrowser, listenInPage, startHost, waitForHeard } from "./harness.mjs";

let host, outDir, consolePage;

const TYPES = ["main", "stage", "lowerthird"];
const VIEW = { main: ".kivo-projection-window", stage: ".kivo-stage-display", lowerthird: ".kivo-lower-third" };
const SONG = { title: "Morning", lyrics: ["first line", "second line", "third line", "fourth line"], slide: 0 };
const VERSE = { book: "John", chapter: 3, verse: 16, text: "For God so loved the world", version: "KJV" };

const page = (type) => host.pages.get(`projection-${type}`);
const readyCount = () => host.events.filter((e) => e.event === "ready").length;
const logCount = (pattern) => host.logs.filter((l) => pattern.test(l.message)).length;
// The element that carries an output's text, and that text without verse numbers.
const TEXT = { main: ".kivo-projection-window .kivo-output-text", stage: ".kivo-stage-display .kivo-output-text", lowerthird: ".kivo-lower-third .kivo-lt-lyric, .kivo-lower-third .kivo-lt-text" };
const shownText = (type) =>
  page(type).evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const copy = el.cloneNode(true);
    for (const sup of copy.querySelectorAll("sup")) sup.remove();
    return copy.textContent;
  }, TEXT[type]);
/** Waits until the output of `type` shows `text` (null: no text at all). */
const waitForText = (type, text) =>
  page(type).waitForFunction(
    ([sel, t]) => {
      const el = document.querySelector(sel);
      if (!el) return t === null;
      const copy = el.cloneNode(true);
      for (const sup of copy.querySelectorAll("sup")) sup.remove();
      return copy.textContent === t;
    },
    [TEXT[type], text],
    { timeout: 15000 },
  );
const onAll = (text) => Promise.all(TYPES.map((t) => waitForText(t, text)));

async function openOutput(type) {
  await consolePage.evaluate((t) => window.__kivoHost.invoke("window_open_projection", { outputType: t }), type);
  const p = await host.waitForPage(`projection-${type}`, 20000);
  await p.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  return p;
}

before(async () => {
  outDir = await buildConsolePage("kivo-output-page-");
  host = await startHost({ assets: outDir, monitors: 3, autoOpen: true });
  await host.listen("ready");
  await host.listen("output_marker");
  consolePage = await host.openPage("main", "", { url: "index.html" });
  await host.waitForEvent("ready");
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test("the console opens its three outputs; none of them emits ready", async () => {
  for (const type of TYPES) await openOutput(type);
  // Anything an output sent before this marker has reached the core by the time the marker does.
  await page("lowerthird").evaluate(() => window.__kivoHost.emit("output_marker", null));
  await host.waitForEvent("output_marker");
  assert.equal(readyCount(), 1);
});

test("a song slide, then a verse, reaches all three outputs", async () => {
  await host.emit("remote_command_project_song", SONG);
  await onAll("first line");
  await host.emit("remote_command_project_scripture", VERSE);
  await onAll(VERSE.text);
  assert.equal(await page("main").getAttribute(VIEW.main, "data-content"), "verse");
});

test("an output that opens late asks for the state and gets it", async () => {
  // Without the saved state a new window can only learn what is live by asking.
  await consolePage.evaluate(() => window.__kivoHost.invoke("window_close_projection", { outputType: "stage" }));
  await host.waitForWindow("projection-stage", "window-close");
  await consolePage.evaluate(() => localStorage.removeItem("kivo_live_projection_state"));
  const asked = logCount(/\[App Sync Host\] Received (IPC )?initial state request/);
  await openOutput("stage");
  await waitForText("stage", VERSE.text);
  assert.ok(logCount(/\[App Sync Host\] Received (IPC )?initial state request/) > asked);
});

test("a cleared screen reaches all three", async () => {
  await host.emit("remote_command_toggle_clear", { enabled: true });
  for (const type of TYPES) await page(type).waitForSelector('.kivo-output-page[data-clear="true"]', { timeout: 15000 });
  // The audience and the lower third show no text; the stage display keeps showing what is next.
  await Promise.all(["main", "lowerthird"].map((t) => waitForText(t, null)));
  assert.equal(await page("main").getAttribute(VIEW.main, "data-content"), "blank");
  await host.emit("remote_command_toggle_clear", { enabled: false });
  await onAll(VERSE.text);
});

test("one step key on the audience window moves the show exactly once", async () => {
  await host.emit("remote_command_project_song", SONG);
  await onAll("first line");
  await listenInPage(consolePage, "remote_command");
  const before = logCount(/\[App\] Output window: next slide/);

  await page("main").keyboard.press("ArrowRight");
  // The copies of the press have reached the console: the event one and the channel one.
  await waitForHeard(consolePage, "remote_command");
  await host.waitForLog(/\[App Sync Host\] Received REMOTE_NEXT from projection window/);
  await onAll("second line");

  // A later console change arrives after anything the press caused; then a log barrier.
  await host.emit("remote_command_toggle_blackout", { enabled: true });
  await page("main").waitForSelector(`${VIEW.main}[data-blackout="true"]`, { timeout: 15000 });
  await consolePage.evaluate(() => window.__kivoHost.invoke("logger_log", { level: "info", message: "output-test barrier" }));
  await host.waitForLog(/output-test barrier/);
  assert.equal(logCount(/\[App\] Output window: next slide/) - before, 1);

  await host.emit("remote_command_toggle_blackout", { enabled: false });
  await page("main").waitForSelector(`${VIEW.main}[data-blackout="false"]`, { timeout: 15000 });
  for (const type of TYPES) assert.equal(await shownText(type), "second line");
  assert.equal(readyCount(), 1);
});
