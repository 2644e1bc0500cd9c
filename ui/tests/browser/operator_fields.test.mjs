// The console as an operator runs a service, on the test host with the real core and the audience
// window open: the slide list's LIVE badge stays on the song slide the audience shows while the
// next waits in the preview; Right then Enter 12 ms apart step the song and keep the stepped slide
// live; words typed into the voice hub's fields (a text field and a choice list) reach no
// shortcut; Settings › Broadcast (NDI) without the runtime offers nothing that needs it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

let host, page, audience, outDir;

const SONG = "TITLE: Grace\n\nFirst lyric\n\n\nSecond lyric\n\n\nThird lyric\n";
const live = () => page.evaluate(() => JSON.parse(localStorage.getItem("kivo_live_projection_state") ?? "{}"));
const badges = () =>
  page.$$eval('[id^="subpanel-song-item-"]', (cards) =>
    cards.map((c) => (c.querySelector(".kivo-cv-live") ? "LIVE" : "") + (c.dataset.selected ? "PREVIEW" : "") || "-"));
const audienceShows = (text) => audience.waitForFunction((t) => document.body.innerText.includes(t), text, { timeout: 20000 });

before(async () => {
  outDir = await buildConsolePage("kivo-operator-fields-");
  host = await startHost({ assets: outDir, autoOpen: true });
  const songs = path.join(host.documents, "Kivo", "Library", "Songs");
  await mkdir(songs, { recursive: true });
  await writeFile(path.join(songs, "Grace.txt"), SONG);
  page = await openConsole(host);
  await page.setViewportSize({ width: 1360, height: 800 });
  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  audience = await host.waitForPage("projection-main", 30000);
  await audience.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
  await page.click('.kivo-header-tab[data-tab="songs"]');
  await page.locator(".kivo-lib-row", { hasText: "Grace" }).click();
  await page.waitForSelector("#subpanel-song-item-2");
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test("the LIVE badge stays on the song slide the audience shows while the next is previewed", async () => {
  await page.locator("#subpanel-song-item-0").getByRole("button", { name: "GO LIVE" }).click();
  await audienceShows("First lyric");
  assert.deepEqual(await badges(), ["LIVEPREVIEW", "-", "-"]);
  await page.locator("#subpanel-song-item-1").click();
  await page.waitForSelector("#subpanel-song-item-1[data-selected]");
  await sleep(500);
  assert.deepEqual(await badges(), ["LIVE", "PREVIEW", "-"]);
  assert.equal((await live()).liveSlide, 0);
  assert.match(await audience.innerText("body"), /First lyric/);
});

test("Right then Enter 12 ms apart step the live song and keep the stepped slide live", async () => {
  // The first slide is live from the test before, the second in the preview.
  await page.waitForSelector("#subpanel-song-item-0[data-live]");
  await page.locator(".kivo-cv-header").click();
  await Promise.all([page.keyboard.press("ArrowRight"), sleep(12).then(() => page.keyboard.press("Enter"))]);
  await page.waitForSelector("#subpanel-song-item-1[data-live]");
  await audienceShows("Second lyric");
  await sleep(500);
  assert.equal((await live()).liveSlide, 1);
  assert.deepEqual(await badges(), ["-", "LIVEPREVIEW", "-"]);
});

test("words typed into the voice hub's fields reach no shortcut", async () => {
  await page.click(".kivo-voice-btn");
  await page.waitForSelector(".voice-hub-container .vh-control", { timeout: 60000 });
  const before = await live();
  const panel = () => page.evaluate(() => ({ ...document.querySelector(".kivo-live-panel").dataset }));
  // A text field of the hub, and its microphone choice (letters pick an option there).
  await page.click('.vh-side-tabs button[title="Quick Bible"]');
  await page.click(".vbd-search input");
  await page.keyboard.type("abc blackout clear", { delay: 10 });
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.inputValue(".vbd-search input"), "abc blackout clear");
  await page.click('button[aria-label="Microphone Settings"]');
  await page.focus(".vh-mic-panel select");
  await page.keyboard.type("cbca", { delay: 10 });
  await page.keyboard.press("ArrowDown");
  await sleep(500);
  assert.deepEqual([(await panel()).blackout, (await panel()).clear], ["false", "false"]);
  const after = await live();
  assert.deepEqual([after.isClear, after.isBlackout, after.liveSlide], [before.isClear, before.isBlackout, before.liveSlide]);
  // Away from the fields the keys still act.
  await page.evaluate(() => document.activeElement?.blur?.());
  await page.keyboard.press("b");
  await page.waitForSelector('.kivo-live-panel[data-blackout="true"]', { state: "attached" });
  await page.keyboard.press("b");
  await page.click(".kivo-voice-status-btn");
  await page.waitForSelector(".voice-hub-container", { state: "detached" });
});

test("Broadcast (NDI) without the runtime: its controls stand disabled, each saying why", async () => {
  await page.click('button[title="Open Application Settings"]');
  await page.click("[data-category='ndi']");
  const reason = await page.locator('[data-ndi-runtime="missing"]').textContent();
  assert.equal(reason, "NDI runtime not installed — install the free NDI Tools/Runtime to broadcast");
  for (const name of ["Scan Network", "ON", "OFF", "Activate NDI® Out Engine"]) {
    const button = page.getByRole("button", { name, exact: true });
    assert.equal(await button.isDisabled(), true, name);
    assert.equal(await button.getAttribute("title"), reason, name);
  }
  await page.keyboard.press("Escape");
});
