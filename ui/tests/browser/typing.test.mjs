// The console and its three outputs on the test host, a verse live: the work each change costs the
// outputs. Every console message reaches each output by more than one route, and each output takes
// each message exactly once; typing a speaker name and pressing Go Live at once puts the whole name
// on the lower third; each step key pressed on the audience window steps the show exactly once.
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
  await field.fill("");
  await settled();
  const from = Math.max(...sent());

  await field.pressSequentially("Sam Lee");
  await consolePage.locator("[data-overlays-tab]").getByRole("button", { name: "Go Live", exact: true }).click();
  await page("lowerthird").waitForFunction(() => document.querySelector(".kivo-lower-third .kivo-lt-speaker .kivo-lt-text")?.textContent === "Sam Lee", null, { timeout: 20000 });
  await settled();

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

  await consolePage.locator("[data-overlays-tab]").getByRole("button", { name: "Clear Live" }).click();
  await page("lowerthird").waitForSelector(".kivo-lower-third .kivo-lt-speaker", { state: "detached", timeout: 15000 });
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
