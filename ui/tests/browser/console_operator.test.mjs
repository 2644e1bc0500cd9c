// What a new operator meets in the real console on the test host: the page's log lines reach the
// core's log once and plainly, the first-run tour leaves nothing animating and stays done once
// skipped, statuses say only what is known (phone address, monitors, updates), voice mode can be
// left from the status bar, and an arrow key is logged as the key it was.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = process.env.KIVO_TESTHOST ? path.dirname(process.env.KIVO_TESTHOST) : path.resolve(here, "../../../build");
const shots = process.env.KIVO_TEST_ARTIFACTS ?? path.join(buildDir, "test-artifacts", "console-operator");
let host, page;

// The program's own embedded pages (not a fresh build of the sources), so that the entry page's
// inline scripts run under the content-security policy the program ships with.
before(async () => {
  await mkdir(shots, { recursive: true });
  host = await startHost();
  page = await host.openPage("main", "", { url: "index.html" });
  await page.setViewportSize({ width: 1600, height: 900 });
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
});

/** Does the core answer this command (a core without it says "Command … not found")? */
async function answers(command) {
  try {
    return { value: await host.invoke(command, {}) };
  } catch (e) {
    if (/not found/.test(String(e.message))) return null;
    throw e;
  }
}

const running = () =>
  page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName ?? String(a.id)));

test("each page log line reaches the core's log once, without styling", async () => {
  await host.waitForLog(/\[App\] Core settings initialized successfully/);
  const lines = host.logs.map((l) => l.message);
  assert.equal(lines.filter((l) => l.includes("[App] Starting splash sequence")).length, 1, lines.join("\n"));
  assert.deepEqual(lines.filter((l) => l.includes("%c") || /color: #[0-9a-f]{3,6}/i.test(l)), []);
  assert.deepEqual(host.console.filter((c) => /Content Security Policy/.test(c.text)), []);
  // A plain console line with a style directive arrives without the directive and its style.
  assert.ok(lines.some((l) => l.includes("[Main] SUCCESS: Kivo IPC bridge verified.")), lines.join("\n"));
});

test("the first-run tour leaves nothing animating, and once skipped it stays done", async () => {
  await page.waitForSelector(".kivo-tour-card", { timeout: 15000 });
  await page.screenshot({ path: path.join(shots, "tour.png") });
  // Whatever is on screen, the console comes to rest: every animation ends, no full-window filter.
  await page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== "running"),
    null,
    { timeout: 30000 },
  ).catch(async (e) => assert.fail(`still animating: ${(await running()).join(", ")} (${e.message})`));
  const filtered = await page.evaluate(() =>
    [...document.querySelectorAll("*")].filter((el) => {
      const s = getComputedStyle(el);
      return (s.backdropFilter && s.backdropFilter !== "none") || (s.filter && s.filter !== "none" && el.getBoundingClientRect().width >= innerWidth);
    }).map((el) => el.className),
  );
  assert.deepEqual(filtered, []);

  // Step 2, then a click on the backdrop finishes it.
  await page.click(".kivo-tour-card >> text=Next");
  assert.equal(await page.textContent(".kivo-tour-step"), "Step 2 of 6");
  await page.mouse.click(40, 450);
  await page.waitForSelector(".kivo-tour-card", { state: "detached" });
  await page.waitForSelector(".kivo-startup-modal");
  // A restart with this computer's quick copy gone still knows: the database holds the answer.
  await host.waitFor(async () => ((await host.invoke("settings_get", { key: "tour_completed" })) ? true : undefined), "the tour recorded", 10000);
  await page.evaluate(() => localStorage.removeItem("kivo_tour_completed"));
  await page.reload();
  await page.waitForSelector("#kivo-bottom-status-bar", { timeout: 30000 });
  await page.waitForSelector(".kivo-startup-modal", { timeout: 15000 });
  assert.equal(await page.$(".kivo-tour-card"), null);
});

test("the phone dialog shows an address only once the phone server told it", async () => {
  const info = await answers("remote_get_info");
  const text = (c) => page.textContent(`.kivo-startup-${c}`);
  if (!info || !info.value?.port) {
    assert.equal(await text("port"), "not available");
    assert.equal(await text("pin"), "••••");
    assert.equal(await page.getAttribute(".kivo-startup-qr", "data-ready"), "false");
  } else {
    assert.equal(await text("port"), String(info.value.port));
  }
  assert.doesNotMatch(await page.textContent(".kivo-startup-modal"), /192\.168\.0\.102|8080/);
  await page.screenshot({ path: path.join(shots, "phone-dialog.png") });
  await page.click(".kivo-startup-modal >> text=Continue");
  await page.waitForSelector(".kivo-startup-modal", { state: "detached" });
});

test("Settings › Display lists only the monitors the core reports", async () => {
  const listed = await answers("display_get_all");
  await page.click("[title='Open Application Settings']");
  await page.click("[data-category='display']");
  const panel = await page.waitForSelector("[data-category-panel='display']");
  const options = await page.$$eval("[aria-label='Output Stage Display'] option", (os) => os.map((o) => o.textContent));
  if (!listed) {
    assert.deepEqual(options, ["Monitor list not available yet"]);
    assert.equal(await panel.$$eval("[data-display]", (d) => d.length), 0);
  } else {
    const names = listed.value.map((d) => (d.isPrimary ? `${d.label} (Primary)` : d.label));
    assert.deepEqual(options.filter((o) => !o.endsWith("(not connected)")), names);
    assert.equal(await panel.$$eval("[data-display]", (d) => d.length), listed.value.length);
  }
  assert.doesNotMatch(await panel.textContent(), /Monitor 2 \(Extended\)/);
  await page.screenshot({ path: path.join(shots, "settings-display.png") });
  await page.click("[aria-label='Close (Esc)']");
  await page.waitForSelector("[data-settings-dialog]", { state: "detached" });
});

test("a real update check after Simulate Modal shows the real answer", async () => {
  await host.emitTo("main", "menu_open_about", null);
  await page.click(".kivo-about >> text=Simulate Modal");
  await page.waitForSelector(".kivo-update-modal[data-status='downloaded'][data-simulated='true']", { timeout: 15000 });
  assert.equal(await page.$eval(".kivo-update-modal .kivo-update-main", (b) => b.disabled), true);
  await page.click(".kivo-update-modal .kivo-update-second");
  await host.emitTo("main", "menu_check_updates", null);
  const dialog = await page.waitForSelector(".kivo-update-modal");
  await page.waitForFunction(() => document.querySelector(".kivo-update-modal")?.getAttribute("data-status") !== "checking", null, { timeout: 15000 }).catch(() => {});
  const status = await dialog.getAttribute("data-status");
  assert.notEqual(status, "downloaded");
  assert.equal(await dialog.getAttribute("data-simulated"), null);
  assert.doesNotMatch(await dialog.textContent(), /Update Ready to Install|v1\.2\.2 is ready/);
  await page.keyboard.press("Escape");
  await page.waitForSelector(".kivo-update-modal", { state: "detached" });
});

test("Exit Voice Hub leaves voice mode and the library panel comes back", async () => {
  await page.click(".kivo-voice-btn");
  await page.waitForSelector(".kivo-voice-hub >> text=Voice Command Hub");
  assert.equal(await page.isVisible("#kivo-left-panel"), false);
  await page.screenshot({ path: path.join(shots, "voice-hub.png") });
  await page.click("#kivo-bottom-status-bar >> text=Exit Voice Hub");
  await page.waitForSelector(".kivo-voice-hub", { state: "detached" });
  assert.equal(await page.isVisible("#kivo-left-panel"), true);
  assert.equal(await page.textContent(".kivo-voice-status-btn"), "Voice Mode");
});

test("an arrow key is logged as the key it was", async () => {
  await page.click("#kivo-bottom-status-bar", { position: { x: 5, y: 5 } });
  await page.keyboard.press("ArrowRight");
  await host.waitForLog(/\[App\] Key ArrowRight: next slide/);
  assert.deepEqual(host.logs.filter((l) => /Remote (NEXT|PREV) command received/.test(l.message)), []);
});
