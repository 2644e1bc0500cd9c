// The live and preview monitors of the real console page on the test host, with the audience window
// opened by the core: a verse picked in the Bible panel shows in the preview, goes live from the
// preview's Go Live onto the live monitor and the audience window; blackout hides the preview and
// the audience window while the live monitor keeps its content. Screenshots of the console with
// both monitors filled land under test-artifacts/monitors.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "monitors") : path.join(buildDir, "test-artifacts", "monitors");
const TEXT = "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.";
let host, outDir, page;

before(async () => {
  outDir = await buildConsolePage("kivo-monitors-");
  host = await startHost({ assets: outDir, monitors: 2, autoOpen: true });
  page = await host.openPage("main", "", { url: "index.html" });
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 60000 });
  await page.waitForSelector(".kivo-tour-card", { timeout: 20000 });
  await page.keyboard.press("Escape");
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  await page.click('.kivo-header-tab[data-tab="bible"]');
  await page.getByText("CURRENT VERSION").waitFor();
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

// The text of a surface's verse without its superscript verse numbers; null when none shows.
const verseText = (sel) => {
  const el = document.querySelector(`${sel} .kivo-output-text`);
  if (!el) return null;
  const c = el.cloneNode(true);
  for (const n of c.querySelectorAll("sup")) n.remove();
  return c.textContent.trim();
};
const monitorText = (panel) => page.evaluate(verseText, panel);
async function shows(target, sel, text, timeout = 15000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await target.evaluate(verseText, sel);
    if (last === text) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`${sel} shows ${JSON.stringify(last)}, not the verse`);
}

test("a picked verse shows in the preview, goes live on the live monitor and the audience window; blackout hides the preview and the output", async () => {
  const input = page.getByPlaceholder("John 3:16... (Press ESC key to clear)");
  await input.fill("jn 3:16");
  await page.getByText("1 result").waitFor();
  await input.press("Enter");
  await shows(page, ".kivo-preview-panel", TEXT);
  assert.equal(await monitorText(".kivo-live-panel"), null);

  await page.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  const output = await host.waitForPage("projection-main", 20000);
  await output.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 20000 });

  await page.getByTitle("Push to Live").click();
  await shows(page, ".kivo-live-panel", TEXT);
  await shows(output, ".kivo-projection-view", TEXT);

  await mkdir(shots, { recursive: true });
  for (const [w, h] of [[1360, 800], [1920, 1080]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shots, `console-monitors-${w}x${h}.png`) });
  }

  await page.getByTitle("Hide Everything").click();
  await page.waitForSelector('.kivo-preview-content[data-hidden="true"]');
  await output.waitForSelector('.kivo-projection-view[data-blackout="true"]', { timeout: 15000 });
  assert.equal(await output.evaluate(verseText, ".kivo-projection-view"), null);
  // The live monitor keeps showing what is live so the operator can see what comes back.
  assert.equal(await monitorText(".kivo-live-panel"), TEXT);
  await page.getByTitle("Hide Everything").click();
  await shows(output, ".kivo-projection-view", TEXT);
  await page.waitForSelector('.kivo-preview-content[data-hidden="false"]');
});
