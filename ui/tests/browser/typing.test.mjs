// The console and its three outputs on the test host, a verse live: the work each change costs the
// outputs. Every console message reaches each output by more than one route, and each output takes
// each message exactly once; typing a speaker name and pressing Go Live at once puts the whole name
// on the lower third, with no made-up title under it, while the stage's footer names no part of it;
// Go Live keeps pulsing while it is ready, in a few steps a second; each step key pressed on the
// audience window steps the show exactly once; keys sent faster than a slowed console takes them and
// a press at once: the press acts on every key before it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

let host, outDir, consolePage;
const TYPES = ["main", "stage", "lowerthird"];
const page = (type) => host.pages.get(`projection-${type}`);
const SONG = { title: "Morning", lyrics: ["first line", "second line", "third line", "fourth line", "fifth line"], slide: 0 };

const gscOf = (text) => Number(/\(GSC: (\d+)\)/.exec(text)?.[1]);
/** The numbers the console sent, and those each output took, from the pages' debug lines. */
const sent = () => host.console.filter((m) => m.label === "main" && m.text.startsWith("[ProjectionBroker] Dispatching")).map((m) => gscOf(m.text));
const taken = (type) => host.console.filter((m) => m.label === `projection-${type}` && m.text.startsWith("[ProjectionView] Applying")).map((m) => gscOf(m.text));
const logCount = (pattern) => host.logs.filter((l) => pattern.test(l.message)).length;

async function openOutput(type) {
  await consolePage.evaluate((t) => window.__kivoHost.invoke("window_open_projection", { outputType: t }), type);
  const p = await host.waitForPage(`projection-${type}`, 20000);
  await p.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  return p;
}

/** Waits until every output has taken the last message the console sent, then a moment for late copies. */
async function settled() {
  const last = Math.max(...sent());
  for (const t of TYPES) await waitUntil(() => taken(t).includes(last), `${t} takes ${last}`);
  await new Promise((r) => setTimeout(r, 500));
}

async function waitUntil(probe, what, ms = 20000) {
  const end = Date.now() + ms;
  while (!probe()) {
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

before(async () => {
  outDir = await buildConsolePage("kivo-typing-page-");
  host = await startHost({ assets: outDir, monitors: 3, autoOpen: true });
  // Every page writes a line per projection message it sends or takes: the counts below read them.
  await (await host.context()).addInitScript(() => { globalThis.__kivoTraceProjection = true; });
  await host.listen("ready");
  consolePage = await openConsole(host);
  await host.waitForEvent("ready");
  for (const t of TYPES) await openOutput(t);
  await consolePage.click('.kivo-header-tab[data-tab="bible"]');
  const search = consolePage.getByPlaceholder("John 3:16... (Press ESC key to clear)");
  await search.fill("jn 3:16");
  await consolePage.getByText("1 result").waitFor();
  await search.press("Enter");
  await consolePage.getByTitle("Push to Live").click();
  await page("main").waitForFunction((t) => document.body.innerText.includes(t), "For God so loved the world", { timeout: 20000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test("typing a speaker name sends the outputs nothing per key; each takes each console message once; Go Live at once shows the whole name", async () => {
  await consolePage.locator('[role="tab"]', { hasText: /overlays/i }).click();
  await consolePage.waitForSelector("[data-overlays-tab]");
  const field = consolePage.locator('input[aria-label="Speaker Name"]');
  // The tags stay up until they are cleared: a loaded machine may look later than the 5 s default.
  await consolePage.locator("[data-overlays-tab]").getByRole("radio", { name: "MANUAL" }).click();
  await field.fill("");
  await settled();
  const from = Math.max(...sent());

  // Every title the stage's footer gives the overlays being prepared, from here on.
  await page("stage").evaluate(() => {
    window.__titles = [];
    const note = () => {
      if (document.querySelector(".kivo-stage-kind")?.textContent !== "overlays") return;
      const t = document.querySelector(".kivo-stage-title")?.textContent ?? null;
      if (t !== window.__titles.at(-1)) window.__titles.push(t);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    note();
  });

  await field.pressSequentially("Sam Lee");
  await consolePage.locator("[data-overlays-tab]").getByRole("button", { name: "Go Live", exact: true }).click();
  await page("lowerthird").waitForFunction(() => document.querySelector(".kivo-lower-third .kivo-lt-speaker .kivo-lt-text")?.textContent === "Sam Lee", null, { timeout: 20000 });
  await settled();
  // The title field was left empty: nothing is drawn under the name.
  assert.equal(await page("lowerthird").locator(".kivo-lower-third .kivo-lt-speaker").textContent(), "Sam Lee");
  assert.equal(await page("lowerthird").locator(".kivo-lt-subtitle").count(), 0);

  const since = (xs) => xs.filter((g) => g > from);
  const messages = since(sent());
  // No output shows a tag's text in the preview: the keys send at most the one state in which the
  // preview turns into a tag, and the Go Live its own.
  assert.ok(messages.length >= 1 && messages.length <= 2, `the Go Live's message and no message per key: ${messages.length}`);
  for (const t of TYPES) {
    // Once each, in the console's order; a message can only be passed over when a later one came first.
    const got = since(taken(t));
    assert.ok(got.every((g, i) => i === 0 || g > got[i - 1]), `${t} takes no message twice: ${got}`);
    assert.ok(got.every((g) => messages.includes(g)) && got.includes(messages.at(-1)), `${t}: ${got} of ${messages}`);
  }
  // The audience window kept the verse; the lower third shows the tag, never a part of the name.
  assert.match(await page("main").evaluate(() => document.body.innerText), /For God so loved the world/);
  // The name changed after it went live: the stage's footer still names no part of either.
  await field.fill("");
  await field.pressSequentially("Sam Ray");
  await consolePage.locator("[data-overlays-tab]").getByRole("button", { name: "Go Live", exact: true }).click();
  await page("lowerthird").waitForFunction(() => document.querySelector(".kivo-lower-third .kivo-lt-speaker .kivo-lt-text")?.textContent === "Sam Ray", null, { timeout: 20000 });
  await settled();
  assert.equal(await page("stage").locator(".kivo-stage-feed").textContent(), "Preview Feed");
  const titles = await page("stage").evaluate(() => window.__titles);
  const typed = new Set(["Sam Lee", "Sam Ray"].flatMap((n) => [...n].map((_, i) => n.slice(0, i + 1))));
  assert.deepEqual(titles.filter((t) => typed.has(t)), [], `the stage's titles: ${JSON.stringify(titles)}`);
  assert.equal(titles.at(-1), "");

  await consolePage.locator("[data-overlays-tab]").getByRole("button", { name: "Clear Live" }).click();
  await page("lowerthird").waitForSelector(".kivo-lower-third .kivo-lt-speaker", { state: "detached", timeout: 15000 });
});

test("Go Live pulses for as long as it is ready, once a second, with no animation running", async () => {
  await consolePage.bringToFront();
  const tab = consolePage.locator("[data-overlays-tab]");
  const goLive = tab.getByRole("button", { name: "Go Live", exact: true });
  // The name from the test before is still in the field.
  assert.equal(await goLive.isEnabled(), true);
  // The button's opacity, read twice a second for three seconds, and whether anything animates it.
  const watch = () => goLive.evaluate(async (b) => {
    const seen = [];
    for (let i = 0; i < 6; i++) {
      seen.push({ opacity: getComputedStyle(b).opacity, at: Date.now() });
      await new Promise((r) => setTimeout(r, 500));
    }
    return { seen, animations: b.getAnimations().length };
  });
  // Still beating ten seconds after it became ready (a pulse of a few beats would be over by then).
  await consolePage.waitForTimeout(10_000);
  const beating = await watch();
  const values = [...new Set(beating.seen.map((x) => x.opacity))].sort();
  assert.deepEqual(values, ["0.6", "1"], JSON.stringify(beating.seen));
  assert.equal(beating.animations, 0);
  // It changes once a second at most (as the seconds turn, with the clocks).
  const changes = beating.seen.filter((x, i) => i > 0 && x.opacity !== beating.seen[i - 1].opacity).length;
  const span = (beating.seen.at(-1).at - beating.seen[0].at) / 1000;
  assert.ok(changes <= Math.ceil(span) + 1, `${changes} changes in ${span} s`);
  // Not ready: still, and the page's beat stops.
  await tab.getByRole("button", { name: "Clear", exact: true }).click();
  assert.equal(await goLive.isDisabled(), true);
  // Once its fade to the disabled look is over, it holds still.
  await goLive.evaluate((b) => new Promise((resolve) => {
    const still = () => (b.getAnimations().length === 0 ? resolve() : setTimeout(still, 50));
    still();
  }));
  const resting = await watch();
  assert.equal(new Set(resting.seen.map((x) => x.opacity)).size, 1, JSON.stringify(resting.seen));
  assert.equal(await goLive.evaluate((b) => b.hasAttribute("data-beat")), false);
});

test("each step key pressed on the audience window steps the show once", async () => {
  await host.emit("remote_command_project_song", SONG);
  const audienceShows = (text) => page("main").waitForFunction((t) => document.querySelector(".kivo-projection-window .kivo-output-text")?.textContent === t, text, { timeout: 20000 });
  await audienceShows("first line");
  await settled();
  const before = logCount(/\[App\] Output window: next slide/);
  for (let i = 0; i < 3; i++) await page("main").keyboard.press("ArrowRight");
  await audienceShows("fourth line");
  // A later console change comes after anything the presses caused.
  await host.emit("remote_command_toggle_blackout", { enabled: true });
  await page("main").waitForSelector('.kivo-projection-window[data-blackout="true"]', { timeout: 15000 });
  await settled();
  await consolePage.evaluate(() => window.__kivoHost.invoke("logger_log", { level: "info", message: "typing-test barrier" }));
  await host.waitForLog(/typing-test barrier/);
  assert.equal(logCount(/\[App\] Output window: next slide/) - before, 3);
  await host.emit("remote_command_toggle_blackout", { enabled: false });
  await page("main").waitForSelector('.kivo-projection-window[data-blackout="false"]', { timeout: 15000 });
  await audienceShows("fourth line");
});

test("keys sent faster than a slowed console takes them, then a press at once: the press acts on every key before it", async () => {
  await consolePage.bringToFront();
  const cdp = await consolePage.context().newCDPSession(consolePage);
  // The page under load: the CPU slowed, and each key costs the page 30 ms more before it reaches the field.
  await consolePage.evaluate(() => {
    window.__slowKeys = 30;
    window.addEventListener("keydown", () => {
      const end = performance.now() + window.__slowKeys;
      while (performance.now() < end) {}
    }, true);
  });
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  const centre = async (locator) => {
    const b = await locator.boundingBox();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  // The keys of `text` and a click at `at`, all sent at once without waiting for the page.
  const typeThenClick = (text, at) => {
    const sent = [];
    for (const ch of text) {
      sent.push(cdp.send("Input.dispatchKeyEvent", { type: "keyDown", key: ch, text: ch, unmodifiedText: ch }));
      sent.push(cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: ch }));
    }
    for (const type of ["mouseMoved", "mousePressed", "mouseReleased"]) sent.push(cdp.send("Input.dispatchMouseEvent", { type, ...at, button: "left", clickCount: 1 }));
    return Promise.all(sent);
  };
  try {
    // The lower third notes every speaker name it shows.
    await page("lowerthird").evaluate(() => {
      window.__shown = [];
      new MutationObserver(() => {
        const t = document.querySelector(".kivo-lower-third .kivo-lt-speaker .kivo-lt-text")?.textContent;
        if (t && t !== window.__shown.at(-1)) window.__shown.push(t);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await consolePage.locator('[role="tab"]', { hasText: /overlays/i }).click();
    const tab = consolePage.locator("[data-overlays-tab]");
    const field = consolePage.locator('input[aria-label="Speaker Name"]');
    await field.fill("");
    await field.focus();
    const name = "Reverend Dr Sam Okafor";
    // Go Live is found before the name is in: it stays where it is.
    await typeThenClick(name, await centre(tab.getByRole("button", { name: "Go Live", exact: true })));
    await page("lowerthird").waitForFunction((n) => window.__shown.includes(n), name, { timeout: 30000 });
    assert.equal(await field.inputValue(), name);
    assert.deepEqual(await page("lowerthird").evaluate(() => window.__shown), [name]);
    await tab.getByRole("button", { name: "Clear Live" }).click();

    // A song's title typed, and a click into its lyrics at once.
    await consolePage.click('.kivo-header-tab[data-tab="songs"]');
    await consolePage.locator(".kivo-lib-tile", { hasText: "Add Song" }).click();
    const studio = consolePage.locator(".kivo-song-studio");
    const title = studio.getByPlaceholder("Song title");
    const lyrics = studio.getByRole("textbox", { name: "Lyrics" });
    await title.focus();
    await typeThenClick("Morning Hymn", await centre(lyrics));
    await consolePage.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Lyrics", null, { timeout: 30000 });
    await consolePage.waitForFunction(() => document.querySelector('.kivo-song-studio input[placeholder="Song title"]')?.value.length >= 12, null, { timeout: 30000 });
    assert.deepEqual([await title.inputValue(), await lyrics.inputValue()], ["Morning Hymn", ""]);
  } finally {
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    await consolePage.evaluate(() => (window.__slowKeys = 0));
    await cdp.detach();
  }
});
