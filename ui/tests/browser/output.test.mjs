// The console and its audience windows in one browser on the test host: what goes live on the
// console shows on the outputs, a late output asks for the state, an output's step key moves the
// show once, and output pages never emit `ready`.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { closeBrowser, listenInPage, startHost, waitForHeard, buildConsolePage } from "./harness.mjs";

let host, outDir, consolePage, first;

const SONG = { title: "Morning", lyrics: ["first line", "second line", "third line", "fourth line"], slide: 0 };
const readyCount = () => host.events.filter((e) => e.event === "ready").length;
const shownText = (page) => page.evaluate(() => document.querySelector(".kivo-projection-view .kivo-output-text")?.textContent ?? "");
const waitForText = (page, text) =>
  page.waitForFunction((t) => document.querySelector(".kivo-projection-view .kivo-output-text")?.textContent === t, text, { timeout: 15000 });
const openOutput = async (label) => {
  const page = await host.openPage(label, "", { url: "index.html#projection?type=main" });
  await page.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  return page;
};
const logCount = (pattern) => host.logs.filter((l) => pattern.test(l.message)).length;

before(async () => {
  outDir = await buildConsolePage("kivo-output-page-");
  host = await startHost({ assets: outDir });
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

test("an output page loads its settings and never emits ready", async () => {
  first = await openOutput("projection-main");
  // Anything the page sent before this marker has reached the core by the time the marker does.
  await first.evaluate(() => window.__kivoHost.emit("output_marker", null));
  await host.waitForEvent("output_marker");
  assert.equal(readyCount(), 1);
});

test("what goes live on the console shows on the output; a later output asks for it", async () => {
  await host.emit("remote_command_project_song", SONG);
  await waitForText(first, "first line");
  assert.equal(await first.getAttribute(".kivo-projection-view", "data-blackout"), "false");

  // Without the saved state, a new window can only learn what is live by asking.
  await first.evaluate(() => localStorage.removeItem("kivo_live_projection_state"));
  const late = await openOutput("projection-late");
  await waitForText(late, "first line");
  await host.waitForLog(/\[App Sync Host\] Received initial state request/);
});

test("an arrow key on an output page steps the console exactly once", async () => {
  const late = host.pages.get("projection-late") ?? (await openOutput("projection-late"));
  await listenInPage(consolePage, "remote_command");
  const before = logCount(/\[App\] Output window: next slide/);

  await late.keyboard.press("ArrowRight");
  // Both copies have reached the console: the event one and the channel one.
  await waitForHeard(consolePage, "remote_command");
  await host.waitForLog(/\[App Sync Host\] Received REMOTE_NEXT from projection window/);
  await waitForText(first, "second line");
  await waitForText(late, "second line");

  // A later console change arrives after anything the press caused; then a log barrier.
  await host.emit("remote_command_toggle_blackout", { enabled: true });
  await first.waitForSelector('.kivo-projection-view[data-blackout="true"]', { timeout: 15000 });
  await consolePage.evaluate(() => window.__kivoHost.invoke("logger_log", { level: "info", message: "output-test barrier" }));
  await host.waitForLog(/output-test barrier/);
  assert.equal(logCount(/\[App\] Output window: next slide/) - before, 1);

  await host.emit("remote_command_toggle_blackout", { enabled: false });
  await first.waitForSelector('.kivo-projection-view[data-blackout="false"]', { timeout: 15000 });
  assert.equal(await shownText(first), "second line");
  assert.equal(readyCount(), 1);
});
