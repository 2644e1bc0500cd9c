// The console with its three outputs on the test host: the operator key opens the hidden menu of
// the output it is pressed in; one toggle request, which reaches an output on two paths, flips
// its menu once; a graphic saved in the overlays tab goes live on the lower third by reference,
// so the full-state message stays small however large the picture is.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, listenInPage, startHost, waitForHeard } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "overlays") : path.join(buildDir, "test-artifacts", "overlays");

let host, outDir, picDir, picture, consolePage;
const TYPES = ["main", "stage", "lowerthird"];
const MENU = ".kivo-operator-menu";
const page = (type) => host.pages.get(`projection-${type}`);

async function openOutput(type) {
  await consolePage.evaluate((t) => window.__kivoHost.invoke("window_open_projection", { outputType: t }), type);
  const p = await host.waitForPage(`projection-${type}`, 20000);
  await p.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });
  return p;
}

/** Counts every appearance and disappearance of the page's operator menu, and records markers. */
function watchMenu(p) {
  return p.evaluate(() => {
    window.__menuFlips = 0;
    let open = !!document.querySelector(".kivo-operator-menu");
    new MutationObserver(() => {
      const now = !!document.querySelector(".kivo-operator-menu");
      if (now !== open) window.__menuFlips++;
      open = now;
    }).observe(document.body, { childList: true, subtree: true });
    window.__channelMarkers = 0;
    const ch = new BroadcastChannel("kivo_diagnostics_toggle");
    ch.onmessage = (e) => e.data?.marker && window.__channelMarkers++;
  });
}
const flips = (p) => p.evaluate(() => window.__menuFlips);
const menuOpen = (p) => p.evaluate((sel) => !!document.querySelector(sel), MENU);

/**
 * Waits until everything the console sent before now has reached every output on both paths:
 * a marker after it on the core's events and one on the broadcast channel.
 */
let markers = 0;
async function barrier() {
  markers++;
  await consolePage.evaluate(async () => {
    await window.__kivoHost.emit("operator_marker", null);
    const ch = new BroadcastChannel("kivo_diagnostics_toggle");
    ch.postMessage({ marker: true });
    ch.close();
  });
  for (const t of TYPES) {
    await waitForHeard(page(t), "operator_marker", markers);
    await page(t).waitForFunction((n) => window.__channelMarkers >= n, markers);
  }
}

before(async () => {
  await mkdir(shots, { recursive: true });
  picDir = await mkdtemp(path.join(tmpdir(), "kivo-overlay-pic-"));
  picture = path.join(picDir, "Welcome banner.png");
  // Noise does not compress: the picture stays a few hundred KiB.
  execFileSync("convert", ["-size", "640x200", "xc:", "+noise", "Random", "-alpha", "on", "-channel", "A", "-evaluate", "set", "70%", picture]);
  outDir = await buildConsolePage("kivo-operator-page-");
  host = await startHost({ assets: outDir, monitors: 3, autoOpen: true });
  await host.listen("ready");
  consolePage = await openConsole(host);
  await host.waitForEvent("ready");
  for (const t of TYPES) {
    const p = await openOutput(t);
    await watchMenu(p);
    await listenInPage(p, "operator_marker");
  }
});

after(async () => {
  await host?.close();
  await closeBrowser();
  await Promise.all([outDir, picDir].filter(Boolean).map((d) => rm(d, { recursive: true, force: true })));
});

test("Escape and Ctrl+Shift+D open and close the menu of the output they are pressed in, only there", async () => {
  await page("stage").keyboard.press("Escape");
  await page("stage").waitForSelector(MENU);
  await page("lowerthird").keyboard.press("Control+Shift+KeyD");
  await page("lowerthird").waitForSelector(`${MENU}[data-output-type="lowerthird"]`);
  assert.equal(await menuOpen(page("main")), false);
  // Ctrl+D alone is no operator key
  await page("main").keyboard.press("Control+KeyD");
  await page("stage").keyboard.press("Escape");
  await page("lowerthird").keyboard.press("Escape");
  await page("stage").waitForSelector(MENU, { state: "detached" });
  await page("lowerthird").waitForSelector(MENU, { state: "detached" });
  assert.deepEqual(await Promise.all(TYPES.map((t) => flips(page(t)))), [0, 2, 2]);
});

test("one request from the console flips each targeted output's menu exactly once", async () => {
  const before = await Promise.all(TYPES.map((t) => flips(page(t))));
  // Escape in the console asks every output.
  await consolePage.evaluate(() => document.activeElement?.blur?.());
  await consolePage.keyboard.press("Escape");
  await barrier();
  const after = await Promise.all(TYPES.map((t) => flips(page(t))));
  assert.deepEqual(after.map((n, i) => n - before[i]), [1, 1, 1]);
  assert.deepEqual(await Promise.all(TYPES.map((t) => menuOpen(page(t)))), [true, true, true]);

  // A request for the stage display alone, on both paths with one id, as the console sends it.
  await consolePage.evaluate(async () => {
    const request = { toggle: true, target: "stage", requestId: "browser-test-1" };
    await window.__kivoHost.emit("projection_toggle_diagnostics", { target: "stage", requestId: request.requestId });
    const ch = new BroadcastChannel("kivo_diagnostics_toggle");
    ch.postMessage(request);
    ch.close();
  });
  await barrier();
  const last = await Promise.all(TYPES.map((t) => flips(page(t))));
  assert.deepEqual(last.map((n, i) => n - after[i]), [0, 1, 0]);
  assert.deepEqual(await Promise.all(TYPES.map((t) => menuOpen(page(t)))), [true, false, true]);
});


test("a saved overlay goes live on the lower third by reference beside a live verse; the full-state message stays small", async () => {
  // A verse of the shipped King James text is live on the audience window first.
  await consolePage.click('.kivo-header-tab[data-tab="bible"]');
  const search = consolePage.getByPlaceholder("John 3:16... (Press ESC key to clear)");
  await search.fill("jn 3:16");
  await consolePage.getByText("1 result").waitFor();
  await search.press("Enter");
  await consolePage.getByTitle("Push to Live").click();
  const audienceShows = (text) => page("main").waitForFunction((t) => document.body.innerText.includes(t), text, { timeout: 20000 });
  await audienceShows("For God so loved the world");
  const liveMonitor = consolePage.locator(".kivo-monitor-column").first();

  const lower = page("lowerthird");
  await listenInPage(lower, "sync_projection_data");
  const heardBefore = (await lower.evaluate(() => window.__kivoTestHeard.sync_projection_data.length));
  await consolePage.locator('[role="tab"]', { hasText: /overlays/i }).click();
  await consolePage.waitForSelector("[data-overlays-tab]");
  await consolePage.fill('input[aria-label="Speaker Name"]', "Ada Quinn");
  await consolePage.setInputFiles("input[data-overlay-picker]", picture);
  await consolePage.waitForSelector('.kivo-ov-entry[data-active="true"]', { timeout: 20000 });
  const tab = consolePage.locator("[data-overlays-tab]");
  await tab.getByRole("radio", { name: "MANUAL" }).click();
  await tab.getByRole("button", { name: "Go Live", exact: true }).click();

  // The lower third reads the picture from the page database and shows it.
  const shown = await lower.waitForFunction(() => {
    const img = document.querySelector(".kivo-lower-third .kivo-lt-graphic");
    return img && img.getAttribute("src")?.startsWith("data:image/png") && img.complete && img.naturalWidth > 0 ? img.naturalWidth : null;
  }, null, { timeout: 20000 });
  assert.equal(await shown.jsonValue(), 640);

  if (await menuOpen(lower)) await lower.keyboard.press("Escape");
  await lower.waitForSelector(MENU, { state: "detached" });
  await consolePage.locator("#kivo-left-panel").screenshot({ path: path.join(shots, "overlays-tab.png") });
  await lower.screenshot({ path: path.join(shots, "lower-third-graphic.png"), omitBackground: true });

  // The audience window and the console's live monitor keep the verse.
  await audienceShows("For God so loved the world");
  assert.match(await liveMonitor.innerText(), /For God so loved the world/);
  assert.equal(await consolePage.getByText("No Overlay Media Uploaded").count(), 0);

  const heard = (await lower.evaluate(() => window.__kivoTestHeard.sync_projection_data)).slice(heardBefore);
  const live = heard.filter((m) => m?.data?.type === "SYNC" && m.data.payload?.liveSpeakerTag?.type === "speaker_tag").at(-1);
  assert.ok(live, "the lower third heard the speaker tag's full state");
  const size = JSON.stringify(live).length;
  const pictureSize = (await stat(picture)).size;
  assert.ok(pictureSize > 200_000, `the picture is large (${pictureSize} bytes)`);
  assert.ok(size < 64 * 1024, `the full state is ${size} bytes`);
  assert.match(live.data.payload.speakerImageOverlayUrl, /^kivo-overlay:[0-9a-z]{9}$/);
  assert.equal(JSON.stringify(live).includes("data:image"), false);
  assert.equal(live.data.payload.liveSpeakerTag.speakerName, "Ada Quinn");
  assert.equal(live.data.payload.resolvedContent.type, "bible");

  await tab.getByRole("button", { name: "Clear Live" }).click();
  await lower.waitForSelector(".kivo-lower-third .kivo-lt-graphic", { state: "detached", timeout: 15000 });
  await audienceShows("For God so loved the world");
});

test("the lower-third settings preview draws the band inside its box and follows the position", async () => {
  // In front, so that the page's colour transitions run before the screenshot.
  await consolePage.bringToFront();
  await consolePage.getByTitle("Open Application Settings").click();
  await consolePage.click('[data-settings-dialog] [data-category="lowerthird"]');
  const panel = consolePage.locator(".kivo-lt-settings");
  await panel.getByRole("button", { name: "ON", exact: true }).click();
  await panel.getByRole("group", { name: "Screen Position" }).getByRole("button", { name: "Top" }).click();
  const band = panel.locator('.kivo-lt-preview .kivo-lower-third[data-anchor="contain"] .kivo-lt-band');
  await band.waitFor();
  assert.equal(await band.getAttribute("data-position"), "top");
  const [box, inner] = [await panel.locator(".kivo-lt-preview").boundingBox(), await band.boundingBox()];
  assert.ok(inner.y >= box.y - 1 && inner.y + inner.height <= box.y + box.height + 1 && inner.height < box.height / 2, JSON.stringify({ box, inner }));
  assert.match(await panel.locator(".kivo-lt-text").first().textContent(), /For God so loved the world/);
  await consolePage.locator("[data-settings-dialog]").screenshot({ path: path.join(shots, "lower-third-settings.png") });
  await consolePage.getByRole("button", { name: "Cancel" }).click();
  await consolePage.waitForSelector("[data-settings-dialog]", { state: "detached" });
});
