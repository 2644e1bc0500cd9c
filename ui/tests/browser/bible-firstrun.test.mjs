// The console on a fresh data folder: the Bible tab shows the shipped KJV (the
// built-in default version is not installed), a keyword search answers in
// canonical order, and "Download More Translations" opens the Bible download
// view of the cloud store. Screenshots land under test-artifacts/bible.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeBrowser, startHost, buildConsolePage } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ? path.join(process.env.KIVO_TEST_ARTIFACTS, "bible") : path.join(buildDir, "test-artifacts", "bible");
let host, page, outDir;

before(async () => {
  outDir = await buildConsolePage("kivo-bible-firstrun-");
  // The catalogue is asked of a loopback port where nothing listens: the built-in list answers.
  host = await startHost({ assets: outDir, env: { VITE_ASSET_CDN_URL: "http://127.0.0.1:9" } });
  page = await host.openPage("main", "", { url: "index.html" });
  await page.setViewportSize({ width: 1360, height: 800 });
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 60000 });
  await page.waitForSelector(".kivo-tour-card", { timeout: 20000 });
  await page.keyboard.press("Escape");
  await page.waitForSelector(".kivo-tour-card", { state: "detached" });
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
  await page.click('.kivo-header-tab[data-tab="bible"]');
  await mkdir(shots, { recursive: true });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

describe("Bible tab on a first run", () => {
  test("shows the shipped KJV and stores that choice", async () => {
    await page.getByText("CURRENT VERSION").waitFor({ timeout: 30000 });
    await page.getByText("King James Version (KJV)").first().waitFor();
    await page.locator(".kivo-left-panel").getByRole("button", { name: "Genesis", exact: true }).waitFor();
    await page.screenshot({ path: path.join(shots, "bible-firstrun-kjv-1360x800.png") });
    const stored = await host.invoke("settings_get", { key: "app_general" });
    assert.equal(JSON.parse(stored).selectedBibleVersion, "KJV");
  });

  test("a keyword search answers in canonical order", async () => {
    await page.getByRole("button", { name: "KEY", exact: true }).click();
    const input = page.getByPlaceholder("Search scriptures... (Press ESC key to clear)");
    await input.fill("love");
    await page.getByText("50 results").waitFor();
    await page.getByText("Showing the first 50 verses. Add words to narrow the search.").waitFor();
    const refs = await page.locator(".kivo-left-panel .kivo-bible-result__ref").allTextContents();
    assert.match(refs[0], /^Genesis /);
    await page.screenshot({ path: path.join(shots, "bible-keyword-search-1360x800.png") });
    await page.getByRole("button", { name: "ESC", exact: true }).click();
  });

  test("Download More Translations opens the Bible download view", async () => {
    await page.getByTitle("Open Bible Translations").click();
    await page.getByText("Download More Translations").click();
    await page.getByPlaceholder("Search 35+ Bible translations...").waitFor({ timeout: 20000 });
    await page.getByText(/of 11 Installed/).waitFor({ timeout: 30000 });
    await page.screenshot({ path: path.join(shots, "bible-downloads-1360x800.png") });
  });
});
