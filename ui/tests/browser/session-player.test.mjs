// Media Player files stay on the computer they were added on: the real console of one profile
// exports a session through the File menu with two files in its Media Player folder, and says that
// they stay behind; the package names them in its manifest and holds neither. A fresh profile opens
// it and its Media Player tab lists both by name as missing, until one is added there.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { openConsole, startConsoleHost } from "./library_console.mjs";

const run = promisify(execFile);
let closeHost, out;

after(async () => {
  await closeHost?.();
  if (out) await rm(out, { recursive: true, force: true });
});

const FILES = ["Welcome Loop.mp4", "Prelude.mp3"];

async function addPlayerFiles(host, names) {
  const dir = path.join(host.appData, "MediaPlayer");
  await mkdir(dir, { recursive: true });
  for (const n of names) await writeFile(path.join(dir, n), "not really media");
  const listed = await host.invoke("media_player_list_files");
  assert.deepEqual(listed.map((f) => f.name).sort(), [...names].sort());
}

test("an export names the Media Player files it leaves here; the opened session shows them as missing", async () => {
  out = await mkdtemp(path.join(tmpdir(), "kivo-player-session-"));
  const dest = path.join(out, "Sunday.kivo");
  {
    const { host, page, close } = await startConsoleHost("kivo-player-a-");
    closeHost = close;
    await addPlayerFiles(host, FILES);
    await host.answerFileDialog([dest]);
    await host.emit("menu_file_export");
    const said = page.locator("[data-sonner-toast]", { hasText: "Session exported" });
    await said.waitFor({ timeout: 60000 });
    const text = await said.textContent();
    assert.match(text, /2 Media Player files stay on this computer, not in the package/);
    for (const n of FILES) assert.ok(text.includes(n), `${n} is named: ${text}`);
    await close();
    closeHost = null;
  }
  // The package's own format: the names in the manifest, no file of the player in it.
  const manifest = JSON.parse((await run("unzip", ["-p", dest, "manifest.json"])).stdout);
  assert.deepEqual(manifest.media_player_files.map((f) => f.name).sort(), [...FILES].sort());
  const entries = (await run("unzip", ["-Z1", dest])).stdout.split("\n");
  for (const n of FILES) assert.ok(!entries.some((e) => e.endsWith(n)), `${n} is not packed`);

  const { host, page, close } = await startConsoleHost("kivo-player-b-");
  closeHost = close;
  const reloaded = page.waitForEvent("load", { timeout: 120000 });
  await host.answerFileDialog([dest]);
  await host.emit("menu_file_open");
  await reloaded;
  await openConsole(host, page);
  await page.click('.kivo-header-tab[data-tab="media_player"]');
  for (const n of FILES) await page.locator(`[data-missing="${n}"]`).waitFor({ timeout: 30000 });
  assert.match(await page.locator(".kivo-mp-missing").textContent(), /Missing on this computer/);

  // Added here, a file is no longer missing; the other stays listed by name until it is forgotten.
  await addPlayerFiles(host, [FILES[1]]);
  await page.click('.kivo-header-tab[data-tab="songs"]');
  await page.click('.kivo-header-tab[data-tab="media_player"]');
  await page.locator(`[data-missing="${FILES[0]}"]`).waitFor();
  await page.waitForFunction((n) => !document.querySelector(`[data-missing="${n}"]`), FILES[1]);
  await page.getByRole("button", { name: `Forget ${FILES[0]}` }).click();
  await page.waitForSelector(".kivo-mp-missing", { state: "detached" });
});
