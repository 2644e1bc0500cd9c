// The real console page on the test host: the shell appears after the start-up animation, the core
// hears `ready` once, header tabs keep a dragged order across a reload, the tour and the about
// dialog show their texts, and the settings, theme and update dialogs open from the shell.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeBrowser, startHost, buildConsolePage } from "./harness.mjs";
import { readTables } from "../../scripts/contract.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, "../..");
// Screenshots land next to the build's test host (the build folder), under test-artifacts.
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(uiRoot, "../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ?? path.join(buildDir, "test-artifacts", "console");
let host, outDir;

before(async () => {
  outDir = await buildConsolePage("kivo-console-page-");
  await mkdir(shots, { recursive: true });
  host = await startHost({ assets: outDir });
  await host.listen("ready");
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

/** The phone dialog follows the tour and every later start; it is closed before the shell is used. */
async function closePhoneDialog(page) {
  await page.waitForSelector(".kivo-startup-modal", { timeout: 10000 });
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
}

const readyCount = () => host.events.filter((e) => (e.event ?? e.name) === "ready").length;

test("the console shows its shell and the core hears ready once", async () => {
  const page = await host.openPage("main", "", { url: "index.html" });
  await host.waitForEvent("ready");
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  assert.match(await page.textContent(".kivo-appbar"), /AUDIENCE[\s\S]*CONFIDENCE[\s\S]*BROADCAST/);
  // The first start offers the tour after the console appears.
  await page.waitForSelector(".kivo-tour-card", { timeout: 10000 });
  assert.equal(await page.textContent(".kivo-tour-step"), "Step 1 of 6");
  assert.match(await page.textContent(".kivo-tour-card"), /Your Library/);
  for (const [width, height] of [[1360, 800], [1024, 768]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: path.join(shots, `console-${width}x${height}.png`) });
  }
  await page.keyboard.press("Escape");
  await page.waitForSelector(".kivo-tour-card", { state: "detached" });
  // Leaving the tour offers to connect a phone.
  assert.match(await (await page.waitForSelector(".kivo-startup-modal")).textContent(), /Kivo Sync/);
  await closePhoneDialog(page);
  assert.equal(readyCount(), 1);
});

test("a dragged header tab keeps its place after a reload", async () => {
  const page = host.pages.get("main");
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  const order = () => page.$$eval(".kivo-header-tab", (els) => els.map((e) => e.getAttribute("data-tab")));
  assert.deepEqual((await order()).slice(0, 3), ["bookmarks", "bible", "notes"]);
  const from = await page.locator('.kivo-header-tab[data-tab="songs"]').boundingBox();
  const to = await page.locator('.kivo-header-tab[data-tab="bookmarks"]').boundingBox();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) {
    await page.mouse.move(from.x + (to.x - from.x) * (i / 10) + from.width / 2, to.y + to.height / 2);
  }
  // The drop target follows the pointer on the next animation frame; release only after it has.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector(".kivo-header-tab")?.getAttribute("data-tab") === "songs");
  const dragged = await order();
  await page.reload();
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  assert.deepEqual(await order(), dragged);
  await closePhoneDialog(page);
});

test("menu events switch the tab and open the about dialog", async () => {
  const page = host.pages.get("main");
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  await host.emitTo("main", "menu_open_tab", "overlays");
  await page.waitForSelector('.kivo-header-tab[data-tab="overlays"][aria-pressed="true"]');
  await host.emitTo("main", "menu_open_about", null);
  const about = await page.waitForSelector(".kivo-about");
  const text = await about.textContent();
  for (const t of ["About Kivodex", "Architecture", "Build ", "Check Updates", "ACKNOWLEDGE"]) assert.ok(text.includes(t), t);
  // The status tile says what the core's last update check found (here nothing answers the feed).
  const { state } = await page.evaluate(() => window.__kivoHost.invoke("kivo_update_status"));
  const tile = { not_checked: "NOT CHECKED", checking: "NOT CHECKED", up_to_date: "UP TO DATE", available: "UPDATE AVAILABLE", failed: "CHECK FAILED" }[state];
  assert.ok(tile, `a known state: ${state}`);
  await page.waitForSelector(`.kivo-about >> text=${tile}`);
  assert.ok(!text.includes("LATEST STABLE"));
  // A check the console did not start fails while the dialog is open (nothing answers the feed):
  // the tile says the check failed, not that nothing was checked.
  await host.invoke("kivo_force_update_check", { silent: false });
  assert.equal((await host.invoke("kivo_update_status")).state, "failed");
  await page.waitForSelector(".kivo-about >> text=CHECK FAILED", { timeout: 15000 });
  await page.click("text=ACKNOWLEDGE");
  await page.waitForSelector(".kivo-about", { state: "detached" });
});

test("the settings dialog shows the shortcuts, the theme dialog applies a theme", async () => {
  const page = host.pages.get("main");
  // The whole shell on a large screen: every caption of the status bar shows. The test host's
  // browser does not apply the page zoom the console asks for, so the page starts afresh at this size.
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.reload();
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  await closePhoneDialog(page);
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-screen")), "large");
  assert.ok(await page.isVisible("#kivo-bottom-status-bar >> text=remote connect"));
  await page.screenshot({ path: path.join(shots, "console-1600x900.png") });
  await page.setViewportSize({ width: 1360, height: 800 });
  await page.click("[title='Open Application Settings']");
  await page.waitForSelector("[data-settings-dialog]");
  await page.click("[data-category='shortcuts']");
  const panel = await page.waitForSelector("[data-category-panel='shortcuts']");
  const text = await panel.textContent();
  for (const t of ["Presentation Navigation", "Emergency Overrides", "Operator Menu (same menu)", "Dora Vazoradav (Right Player)", "Open Game Menu"]) {
    assert.ok(text.includes(t), t);
  }
  // The page shows the one shortcut table, group by group, with each row's keys; the output windows'
  // group has one row per window of the core's table.
  const table = JSON.parse(await readFile(path.join(uiRoot, "src/core/shortcuts.json"), "utf8"));
  const windows = readTables(path.join(buildDir, "kivo-invoke")).outputs;
  for (const g of table.groups)
    if (g.outputWindows) g.shortcuts = windows.map((o) => ({ keys: [`Ctrl / ⌘ + ${o.shortcut.key}`, ...(o.shortcut.also ? [o.shortcut.also] : [])] }));
  assert.deepEqual(await panel.$$eval("[data-shortcut-scope] h3", (els) => els.map((e) => e.textContent)), table.groups.map((g) => g.title));
  assert.deepEqual(await panel.$$eval("kbd", (els) => els.map((e) => e.textContent)), table.groups.flatMap((g) => g.shortcuts.flatMap((r) => r.keys)));
  await page.screenshot({ path: path.join(shots, "settings-shortcuts.png") });
  // The style settings open from the settings dialog and show above it.
  await page.click("[data-category='display']");
  await page.click("[data-category-panel='display'] >> text=Style Settings");
  await page.getByText("Presentation Style Settings").waitFor();
  const topmost = () => page.evaluate(() => document.elementFromPoint(innerWidth / 2, 20)?.closest("[role='dialog']")?.textContent ?? "");
  assert.match(await topmost(), /Presentation Style Settings/);
  await page.keyboard.press("Escape");
  await page.getByText("Presentation Style Settings").waitFor({ state: "detached" });
  await page.click("[aria-label='Close (Esc)']");
  await page.waitForSelector("[data-settings-dialog]", { state: "detached" });

  await page.click("#kivo-bottom-status-bar [title='Theme Colors']");
  await page.getByText("Available Color Themes").waitFor();
  await page.screenshot({ path: path.join(shots, "theme-dialog.png") });
  const ids = await page.$$eval("[data-theme-id]", (els) => els.map((e) => e.getAttribute("data-theme-id")));
  const current = await page.evaluate(() => document.documentElement.getAttribute("data-theme") ?? "default-dark");
  const chosen = ids.find((id) => id !== current);
  await page.click(`[data-theme-id='${chosen}']`);
  await page.waitForFunction((id) => document.documentElement.getAttribute("data-theme") === id, chosen);
  assert.equal(await page.evaluate(() => localStorage.getItem("kivo_theme")), chosen);
});

test("a speaker's message raises the badge; the overlay shows it and an outside press closes it", async () => {
  const page = host.pages.get("main");
  await host.emitTo("main", "remote_command_message", { text: "Two minutes left" });
  const badge = await page.waitForSelector(".kivo-messages-btn .kivo-unread-badge");
  assert.equal(await badge.textContent(), "1");
  await page.click(".kivo-messages-btn");
  const overlay = await page.waitForSelector("[data-overlay-panel]");
  assert.match(await overlay.textContent(), /Two minutes left/);
  assert.equal(await page.$(".kivo-messages-btn .kivo-unread-badge"), null);
  await page.screenshot({ path: path.join(shots, "speaker-messages.png") });
  await page.mouse.click(600, 400);
  await page.waitForSelector("[data-overlay-panel]", { state: "detached" });
});

test("the update dialog plays the simulated flow", async (t) => {
  const page = host.pages.get("main");
  if (!(await page.evaluate(() => typeof window.simulateUpdate === "function"))) {
    t.skip("this page has no simulateUpdate hook");
    return;
  }
  await page.evaluate(() => window.simulateUpdate("flow"));
  const dialog = await page.waitForSelector(".kivo-update-modal", { timeout: 10000 });
  assert.match(await dialog.textContent(), /Installed Build\s*v\d/);
  await page.screenshot({ path: path.join(shots, "update-dialog.png") });
  // The simulated download ends "staged", says it is a simulation and offers no real install.
  await page.waitForSelector(".kivo-update-modal[data-status='downloaded'][data-simulated='true']", { timeout: 15000 });
  await page.screenshot({ path: path.join(shots, "update-dialog-downloaded.png") });
  assert.equal(await page.$eval(".kivo-update-modal .kivo-update-main", (b) => b.disabled), true);
  await page.click(".kivo-update-modal .kivo-update-second");
  await page.waitForSelector(".kivo-update-modal", { state: "detached" });
});
