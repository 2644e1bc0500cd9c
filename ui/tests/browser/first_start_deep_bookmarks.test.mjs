// The console's first start with a library whose bookmarks.json is nested far past the
// core's cap (what one crafted session package could once leave behind): the start-up
// bookmark check gets a clear error, the console comes up and the core keeps answering.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

let host, outDir;

before(async () => {
  outDir = await buildConsolePage("kivo-deep-bookmarks-");
  host = await startHost({ assets: outDir });
  const library = path.join(host.documents, "Kivo", "Library");
  await mkdir(library, { recursive: true });
  await writeFile(path.join(library, "bookmarks.json"), "[".repeat(50000) + "]".repeat(50000));
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test("the first start reads past a bookmarks.json nested too deeply and the core lives", async () => {
  const page = await openConsole(host);
  const refused = (text) => /bookmarks\.json cannot be read: The JSON text is nested more than 256 levels deep/.test(text);
  await host.waitFor(
    () => host.console.find((m) => /Restoration failed/.test(m.text) && refused(m.text)) ?? host.logs.find((l) => refused(l.message)),
    "the bookmark check's error",
    60000,
  );
  assert.equal(host.exitCode, undefined, "the test host is still running");
  // The core answers the next call, with the same clear error for the same file.
  const answer = await page.evaluate(() =>
    window.__kivoHost.invoke("bookmarks_load_backup", {}).then(
      (v) => ({ ok: true, v }),
      (e) => ({ ok: false, e: String(e?.message ?? e) }),
    ),
  );
  assert.equal(answer.ok, false);
  assert.ok(refused(answer.e), answer.e);
  await page.waitForSelector("#kivo-bottom-status-bar");
});
