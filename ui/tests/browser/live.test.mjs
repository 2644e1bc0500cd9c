// The live model in a real page on the test host: every change goes out as exactly one whole state.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { closeBrowser, startHost } from "./harness.mjs";
import { buildDefines } from "../../build-defines.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
let host, page, outDir;

before(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), "kivo-live-page-"));
  await build({
    configFile: false,
    define: buildDefines(),
    root: path.join(here, "live-page"),
    base: "./",
    logLevel: "warn",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, sourcemap: false },
  });
  host = await startHost({ assets: outDir });
  await host.listen("live_test_state");
  page = await host.openPage("main", "", { url: "index.html" });
  await page.waitForFunction(() => window.__live?.ready === true, null, { timeout: 20000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

/** Runs `op` in the page, waits for the model to settle; answers how many states it published. */
async function published(op, arg) {
  return page.evaluate(
    async ([source, a]) => {
      const live = window.__live;
      const before = live.publisher.states.length;
      await new Function("live", "arg", `return (${source})(live, arg);`)(live, a);
      await live.model.idle();
      return live.publisher.states.length - before;
    },
    [op.toString(), arg],
  );
}

async function pressed(key) {
  const before = await page.evaluate(() => window.__live.publisher.states.length);
  await page.keyboard.press(key);
  await page.evaluate(() => window.__live.model.idle());
  return (await page.evaluate(() => window.__live.publisher.states.length)) - before;
}

test("each operation publishes one whole state; the core hears them in order", async () => {
  assert.equal(await published((live) => live.model.selectTab("bible")), 1);
  // The preview item, then its resolved content: two changes, two states.
  assert.equal(await published((live) => live.model.selectPreviewItem("KJV:John:3:16", 16)), 2);
  assert.equal(await published((live) => live.model.goLive()), 1);
  assert.equal(await page.textContent("#live-item"), "KJV:John:3:16");

  // Real key presses through the console's key map.
  assert.equal(await pressed("b"), 1);
  assert.equal(await page.textContent("#flags"), "B-");
  assert.equal(await pressed("c"), 1);
  assert.equal(await pressed("Control+z"), 1);
  assert.equal(await page.textContent("#flags"), "B-");
  assert.equal(await pressed("ArrowRight"), 1);
  assert.equal(await page.textContent("#live-item"), "KJV:John:3:17");
  assert.equal(await page.textContent("#live-slide"), "17");

  // Typing in a field is not a show control.
  await page.focus("#field");
  assert.equal(await pressed("ArrowRight"), 0);
  assert.equal(await pressed("b"), 0);
  await page.evaluate(() => document.activeElement.blur());

  // A phone's song goes live in one state.
  assert.equal(await published((live) => live.phone.project_song({ title: "Phone", lyrics: ["one", "two"], slide: 1 })), 1);
  assert.equal(await page.textContent("#live-item"), "remote-draft");

  // A burst publishes each step, and the last state is the snapshot of the end.
  assert.equal(
    await published((live) => {
      live.model.setBlackout(false);
      live.model.setClear(true);
      live.model.setClear(false);
    }),
    3,
  );

  const states = await page.evaluate(() => window.__live.publisher.states);
  const snapshot = await page.evaluate(() => {
    const s = window.__live.model.getSnapshot();
    return { liveItem: s.liveItem, isBlackout: s.isBlackout, isClear: s.isClear };
  });
  // The settings load published the first state; the operations above published 12 more.
  assert.equal(states.length, 13);
  assert.deepEqual(
    { liveItem: states.at(-1).liveItem, isBlackout: states.at(-1).isBlackout, isClear: states.at(-1).isClear },
    snapshot,
  );
  for (const s of states) {
    for (const field of ["liveItem", "liveTab", "resolvedContent", "styleSettings", "previewItem", "syncTimestamp"]) {
      assert.ok(field in s, `${field} in every state`);
    }
  }

  // The core heard every state, in the order the page published them.
  const heard = await host.waitFor(() => {
    const got = host.events.filter((e) => e.event === "live_test_state");
    return got.length >= states.length ? got : undefined;
  }, "every published state at the core");
  assert.deepEqual(heard.map((e) => e.payload.seq), states.map((_, i) => i + 1));
  assert.equal(heard.at(-1).payload.liveItem, "remote-draft");
});
