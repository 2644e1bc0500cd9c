// The command bridge in a real page against the real core, through the test host.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { closeBrowser, startHost } from "./harness.mjs";

let host;
let page;

before(async () => {
  host = await startHost();
  // An output window: it shows the same entry page and bridge, and, unlike the console,
  // emits no "ready" of its own that would mix with the one sent here.
  page = await host.openPage("projection-stage", "#projection?type=stage");
  await page.waitForFunction(() => window.__KIVO_PRELOAD_EXPOSED === true && !!window.ipcRenderer);
});

after(async () => {
  await host?.close();
  await closeBrowser();
});

test("a page calls real commands by their generated functions and gets replies and error texts", async () => {
  const result = await page.evaluate(async () => {
    const ipc = window.ipcRenderer;
    const version = await ipc.kivo_get_app_version();
    const missing = await ipc.settings_get({}).then(
      () => "resolved",
      (e) => e,
    );
    const sameOps = window.electron.ipcRenderer === ipc;
    return { version, missing, sameOps };
  });
  assert.deepEqual(result, {
    version: "1.2.2",
    missing: "invalid args `key` for command `settings_get`: command settings_get missing required key key",
    sameOps: true,
  });
});

test('emit("ready") reaches a native listener once, with null', async () => {
  await host.listen("ready");
  await host.listen("remote_command");
  await page.evaluate(() => {
    window.ipcRenderer.emit("ready");
    window.ipcRenderer.emit("remote_command", [1, 2]);
  });
  // One page's events arrive in the order it emitted them.
  const done = await host.waitForEvent("remote_command");
  assert.deepEqual(done.payload, [1, 2]);
  const ready = host.events.filter((e) => e.event === "ready");
  assert.deepEqual(ready, [{ event: "ready", payload: null }]);
});

test("an event the core emits reaches on listeners with its one payload", async () => {
  await page.evaluate(async () => {
    const ipc = window.ipcRenderer;
    window.__heard = { a: [], b: [], once: [], off: [] };
    ipc.on("window_status_update", (...args) => window.__heard.a.push(args));
    ipc.on("window_status_update", (...args) => window.__heard.b.push(args));
    ipc.once("window_status_update", (...args) => window.__heard.once.push(args));
    const removed = (...args) => window.__heard.off.push(args);
    ipc.on("window_status_update", removed);
    // A round trip after the registrations: their confirmations have arrived when it answers.
    await ipc.kivo_get_app_version();
    ipc.off("window_status_update", removed);
  });
  await host.emit("window_status_update", ["projection-main", { open: true }]);
  await host.emit("window_status_update", { open: false });
  await page.waitForFunction(() => window.__heard.a.length === 2 && window.__heard.b.length === 2);
  // A last event through the same path: anything still due for the other listeners has arrived.
  await page.evaluate(async () => {
    window.__sentinel = 0;
    window.ipcRenderer.on("bible_cloud_update", () => window.__sentinel++);
    await window.ipcRenderer.kivo_get_app_version();
  });
  await host.emit("bible_cloud_update", null);
  await page.waitForFunction(() => window.__sentinel === 1);
  const heard = await page.evaluate(() => window.__heard);
  const expected = [[["projection-main", { open: true }]], [{ open: false }]];
  assert.deepEqual(heard.a, expected);
  assert.deepEqual(heard.b, expected);
  assert.deepEqual(heard.once, [expected[0]]);
  assert.deepEqual(heard.off, []);
});

test("console.log in the page and logger_log records arrive in the native log", async () => {
  await page.evaluate(() => console.log("[Probe] bridge", { n: 1 }, 42));
  const line = await host.waitForLog('[Probe] bridge {"n":1} 42');
  assert.equal(line.level.toLowerCase(), "info");

  await page.evaluate(() =>
    window.ipcRenderer.logger_log({ level: "WARN", message: "[Probe] page logger", data: { k: "v" } }),
  );
  const warn = await host.waitForLog('[Probe] page logger | Data: {"k":"v"}');
  assert.equal(warn.level.toLowerCase(), "warn");
});
