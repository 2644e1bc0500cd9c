// Every game on screen with nobody playing, on the real console with the audience window open: its
// first screen and its play screen (tests/support/game_scenes.json). Once the game has come to rest
// neither window keeps a frame loop for it: no decoration that loops forever runs, the page asks
// for no animation frame, and the game's elements change only when a clock on them ticks (at most
// once a second), else not at all.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const support = path.resolve(here, "../../../tests/support");
const { scenes } = JSON.parse(readFileSync(path.join(support, "game_scenes.json"), "utf8"));
const pageSide = readFileSync(path.join(support, "game_scenes.js"), "utf8");
const CONSOLE = ".kivo-preview-panel ";
// Long enough for a machine loaded at twice its cores to draw a screen and answer a click.
const LIMIT = 90000;
const WATCH_MS = 3000;
let host, outDir, con, audience;

/** Calls one function of the page side in `page`. */
const side = (page, name, ...args) => page.evaluate(`(${pageSide}).${name}(...${JSON.stringify(args)})`);

/** Until `check` answers true in `page`, polled; false when the bound passes first. */
async function until(page, check) {
  const end = Date.now() + LIMIT;
  while (Date.now() < end) {
    if ((await check()) === true) return true;
    await page.waitForTimeout(100);
  }
  return false;
}

before(async () => {
  outDir = await buildConsolePage("kivo-games-idle-page-");
  host = await startHost({ assets: outDir, monitors: 2, autoOpen: true });
  await host.listen("ready");
  con = await openConsole(host);
  await host.waitForEvent("ready");
  await con.setViewportSize({ width: 1600, height: 900 });
  await con.evaluate(() => window.__kivoHost.invoke("window_open_projection", { outputType: "main" }));
  audience = await host.waitForPage("projection-main", 30000);
  await audience.waitForSelector('.kivo-output-page[data-settings="loaded"]', { timeout: 30000 });
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test("a game nobody plays keeps no frame loop on the console or the audience: each game's first screen and its play screen", async () => {
  for (const scene of scenes) {
    for (const step of scene.steps) {
      assert.ok(await until(con, () => side(con, "step", step)), `${scene.id}: the step ${JSON.stringify(step)} found nothing to act on`);
    }
    assert.ok(await until(con, () => side(con, "step", { wait: scene.console })), `${scene.id}: the console does not show ${scene.console}`);
    assert.ok(await until(audience, () => side(audience, "step", { wait: scene.audience, text: scene.audienceText })), `${scene.id}: the audience does not show ${scene.audience}`);
    for (const [page, scope, who] of [[con, CONSOLE, "console"], [audience, "", "audience"]]) {
      assert.ok(await until(page, () => side(page, "atRest", scope)), `${scene.id}: the ${who}'s game never comes to rest`);
      assert.equal(await side(page, "watch", scope), true, `${scene.id}: no game on the ${who}`);
    }
    await con.waitForTimeout(WATCH_MS);
    for (const [page, who] of [[con, "console"], [audience, "audience"]]) {
      const seen = await side(page, "report");
      const what = `${scene.id} on the ${who}: ${JSON.stringify(seen)}`;
      assert.deepEqual(seen.loops, [], `${what}: decorations loop on at rest`);
      assert.equal(seen.rafs, 0, `${what}: animation frames asked for`);
      // A clock that counts down changes the screen once a second; nothing else changes it.
      assert.ok(seen.batches <= (scene.ticks ? Math.ceil(seen.ms / 1000) + 1 : 0), `${what}: the game's elements changed ${seen.batches} times in ${seen.ms} ms`);
      assert.equal(seen.still, true, `${what}: woke up with nobody playing`);
    }
  }
});
