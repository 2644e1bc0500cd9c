// The core's projection relays as pages hear them on the test host: output windows opened by the
// console's command, each hearing a console message once, the console none of its own, Bible data
// for the outputs alone, and a full state handed to the phone server once.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { closeBrowser, heardInPage, listenInPage, startHost, waitForHeard } from "./harness.mjs";

let host, pagesDir, consolePage;
// Every WebSocket frame between a page and the core, by page, as it crossed.
const frames = [];
const outputs = ["projection-main", "projection-stage"];
const EVENTS = ["sync_projection_data", "sync_bible_data", "sync_request_initial_data", "relay_marker"];

before(async () => {
  pagesDir = await mkdtemp(path.join(tmpdir(), "kivo-relay-pages-"));
  await writeFile(path.join(pagesDir, "index.html"), "<!doctype html><html><head></head><body>page</body></html>");
  host = await startHost({ assets: pagesDir, monitors: 3, autoOpen: true });
  (await host.context()).on("page", (page) =>
    page.on("websocket", (ws) => {
      ws.on("framesent", (f) => frames.push({ page, sent: true, text: String(f.payload) }));
      ws.on("framereceived", (f) => frames.push({ page, sent: false, text: String(f.payload) }));
    }),
  );
  await host.listen("broadcast-state");
  consolePage = await host.openPage("main");
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (pagesDir) await rm(pagesDir, { recursive: true, force: true });
});

test("the console opens the outputs as windows of their own", async () => {
  for (const outputType of ["main", "stage"])
    await consolePage.evaluate((t) => window.__kivoHost.invoke("window_open_projection", { outputType: t }), outputType);
  const created = await host.waitForWindow("projection-stage");
  assert.equal(created.url, "index.html#projection?type=stage");
  assert.equal(created.config.title, "Kivo Stage Display");
  assert.equal(created.config.visible, false);
  const updates = host.windows.filter((w) => w.type === "window-update" && w.label === "projection-stage");
  assert.deepEqual(updates.map((u) => Object.keys(u.change)[0]).slice(-3), ["fullscreen", "alwaysOnTop", "visible"]);
  for (const label of outputs) await host.waitForPage(label);
});

test("each page hears each relay as often as the relay addresses it", async () => {
  const pages = { main: consolePage, ...Object.fromEntries(outputs.map((l) => [l, host.pages.get(l)])) };
  for (const page of Object.values(pages)) for (const e of EVENTS) await listenInPage(page, e);

  const full = { type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload: { live: "song" }, gsc: 3 } };
  const verse = { type: "CMD", data: { type: "BIBLE", payload: { verse: 1 }, gsc: 4 } };
  await consolePage.evaluate(
    async ([full, verse]) => {
      await window.__kivoHost.invoke("sync_projection_data", { data: full });
      await window.__kivoHost.invoke("sync_bible_data", { data: verse });
      await window.__kivoHost.invoke("sync_request_initial_data", {});
    },
    [full, verse],
  );
  // Events reach a page in the order they were sent: once the marker is there, so is the rest.
  await host.emit("relay_marker");
  for (const page of Object.values(pages)) await waitForHeard(page, "relay_marker");

  const want = {
    main: { sync_projection_data: 0, sync_bible_data: 0, sync_request_initial_data: 1 },
    "projection-main": { sync_projection_data: 1, sync_bible_data: 1, sync_request_initial_data: 1 },
    "projection-stage": { sync_projection_data: 1, sync_bible_data: 1, sync_request_initial_data: 1 },
  };
  for (const [label, counts] of Object.entries(want))
    for (const [event, n] of Object.entries(counts))
      assert.equal((await heardInPage(pages[label], event)).length, n, `${label} ${event}`);
  assert.deepEqual((await heardInPage(pages["projection-stage"], "sync_bible_data"))[0], verse);
  assert.equal((await heardInPage(consolePage, "sync_request_initial_data"))[0], null);

  const handed = host.events.filter((e) => e.event === "broadcast-state");
  assert.deepEqual(handed, [{ event: "broadcast-state", payload: { live: "song" } }]);
});

test("a full projection state crosses the bridge once per message, both ways", async () => {
  const stage = host.pages.get("projection-stage");
  await listenInPage(stage, "relay_marker");
  const before = (await heardInPage(stage, "relay_marker")).length;
  const state = { type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload: { live: "song", lyrics: "Amazing grace ".repeat(20000) } } };
  const size = JSON.stringify(state).length;
  frames.length = 0;
  await consolePage.evaluate((s) => window.__kivoHost.invoke("sync_projection_data", { data: s }), state);
  await host.emit("relay_marker");
  await waitForHeard(stage, "relay_marker", before + 1);

  // Each message that carries the state carries it once: its frame is the state and a little framing.
  const carrying = frames.filter((f) => f.text.length > size / 2);
  for (const f of carrying) assert.ok(f.text.length < size * 1.1, `a frame of ${f.text.length} bytes for a state of ${size}`);
  assert.equal(carrying.filter((f) => f.page === consolePage && f.sent).length, 1, "the console's call");
  // The stage window hears it once; the console is not sent its own message back.
  assert.equal(carrying.filter((f) => f.page === stage && !f.sent).length, 1, "what the stage window heard");
  assert.equal(carrying.filter((f) => f.page === consolePage && !f.sent).length, 0, "what the console heard");
});

test("closing the stage display leaves the audience window open", async () => {
  await listenInPage(consolePage, "window_status_update");
  await consolePage.evaluate(() => window.__kivoHost.invoke("window_close_projection", { outputType: "stage" }));
  await host.waitForWindow("projection-stage", "window-close");
  const statuses = await waitForHeard(consolePage, "window_status_update");
  assert.deepEqual(statuses.at(-1), { main: true, stage: false, lowerthird: false });
  assert.ok(!host.windows.some((w) => w.type === "window-close" && w.label === "projection-main"));
});
