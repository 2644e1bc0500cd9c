// The console's first start with a library whose bookmarks.json cannot be read: nested far past
// the core's cap (what one crafted session package could once leave behind). The start-up
// bookmark check does not take it for "no copy": the core sets the file aside under a name of
// its own, the console shows the operator a toast saying so and where the old file is, and the
// core keeps answering; the next save writes a new bookmarks.json beside the kept one.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { buildConsolePage, closeBrowser, startHost } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";

let host, outDir, library;
const deep = "[".repeat(50000) + "]".repeat(50000);

before(async () => {
  outDir = await buildConsolePage("kivo-deep-bookmarks-");
  host = await startHost({ assets: outDir });
  library = path.join(host.documents, "Kivo", "Library");
  await mkdir(library, { recursive: true });
  await writeFile(path.join(library, "bookmarks.json"), deep);
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

test("the first start sets a bookmarks.json nested too deeply aside, tells the operator, and the core lives", async () => {
  const page = await openConsole(host);
  const refused = (text) =>
    /bookmarks\.json could not be read: The JSON text is nested more than 256 levels deep\. It was kept as .*bookmarks\.damaged-\d{4}-\d{2}-\d{2}-\d{6}\.json, and nothing was taken from it/.test(text);
  await host.waitFor(() => host.console.find((m) => /Restoration failed/.test(m.text) && refused(m.text)), "the bookmark check's error", 60000);
  assert.equal(host.exitCode, undefined, "the test host is still running");

  // The old file is kept whole under its new name, and nothing is where it was.
  const kept = (await readdir(library)).filter((n) => n.startsWith("bookmarks.damaged-") && n.endsWith(".json"));
  assert.equal(kept.length, 1);
  assert.equal(await readFile(path.join(library, kept[0]), "utf8"), deep);
  assert.ok(!(await readdir(library)).includes("bookmarks.json"));

  // The operator reads it in the console.
  const toast = await page.waitForFunction(
    () => [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent ?? "").find((t) => t.includes("bookmarks.json could not be read")),
    null,
    { timeout: 30000 },
  );
  const text = await toast.jsonValue();
  assert.match(text, /The library's bookmarks\.json could not be read/);
  assert.ok(text.includes(kept[0]), text);

  // The core answers the next call: there is no copy now. A save writes a new one beside the kept one.
  const call = (cmd, args) =>
    page.evaluate(([c, a]) => window.__kivoHost.invoke(c, a).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e?.message ?? e) })), [cmd, args]);
  assert.deepEqual(await call("bookmarks_load_backup", {}), { ok: true, v: null });
  assert.deepEqual(await call("bookmarks_save_backup", { bookmarks: [{ id: "songs:1" }] }), { ok: true, v: true });
  assert.equal(await readFile(path.join(library, kept[0]), "utf8"), deep);
  assert.deepEqual(await call("bookmarks_load_backup", {}), { ok: true, v: [{ id: "songs:1" }] });
  await page.waitForSelector("#kivo-bottom-status-bar");
});
