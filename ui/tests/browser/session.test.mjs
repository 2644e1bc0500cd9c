// Session packages end to end: the page's nine stores (a Blob and a long data URL among them), its
// carried local-storage keys and the library folder are exported through the real core, wiped,
// and imported back identical.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildBarePage, closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const pageSource = path.join(here, "session-page");

let host;
let page;
let pageDir;
let tmp;

/** Every file below a folder: relative path to a digest of its bytes. */
async function tree(root, rel = "") {
  const out = {};
  let entries = [];
  try {
    entries = await readdir(path.join(root, rel), { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of entries) {
    const p = rel ? `${rel}/${e.name}` : e.name;
    if (e.isDirectory()) Object.assign(out, await tree(root, p));
    else out[p] = createHash("sha256").update(await readFile(path.join(root, p))).digest("hex");
  }
  return out;
}

before(async () => {
  pageDir = await buildBarePage(pageSource, "page.ts", "session-page");
  tmp = await mkdtemp(path.join(tmpdir(), "kivo-session-tmp-"));
  host = await startHost({ assets: pageDir, env: { TMPDIR: tmp } });
  page = await host.openPage("main");
  await page.waitForFunction(() => !!window.__session);
});

after(async () => {
  await host?.close();
  await closeBrowser();
  for (const dir of [pageDir, tmp]) if (dir) await rm(dir, { recursive: true, force: true });
});

test("nine stores, local storage and the library go out and come back identical", async () => {
  const library = path.join(host.documents, "Kivo", "Library");
  const files = {
    "Songs/Amazing Grace.txt": "Amazing grace, how sweet the sound",
    "Notes/Welcome.txt": "<p>Welcome</p>",
    "Media/photo.jpg": randomBytes(300_000),
    "Media/slides/p1/1.jpg": randomBytes(20_000),
    "MediaPlayer/hymn.mp3": randomBytes(50_000),
    "bookmarks.json": "[]",
    "media.json": "{}",
  };
  for (const [rel, content] of Object.entries(files)) {
    await mkdir(path.dirname(path.join(library, rel)), { recursive: true });
    await writeFile(path.join(library, rel), content);
  }
  await mkdir(path.join(library, "Media", "Cache"), { recursive: true });
  await writeFile(path.join(library, "Media", "Cache", "upload.png"), "this computer's upload cache");
  const libraryBefore = await tree(library);

  // The page's data: every store, a 6 MB Blob (more than one piece on the bridge), long data URLs.
  const snapshotBefore = await page.evaluate(async () => {
    const db = await window.__kivo.getKivoDB();
    const bytes = new Uint8Array(6 * 1024 * 1024 + 123);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) % 251;
    const longUrl = "data:image/jpeg;base64," + "QUJD".repeat(1500);
    const put = (store, value, key) => db.put(store, value, key);
    await put("bookmarks", { id: "songs:s1", tab: "songs", contentId: "s1", title: "Amazing Grace" });
    await put("notes", { id: "n1", title: "Welcome", content: "<p>Welcome</p>" });
    await put("songs", { id: "s1", title: "Amazing Grace", background: longUrl, lyrics: ["Amazing grace", "how sweet"] });
    await put("presentations", { id: "p1", name: "Sermon", slideCount: 2, thumbnail: longUrl, type: "pdf" });
    await put("presentationSlides", { presentationId: "p1", slideIndex: 0, html: "<img>", image: longUrl });
    await put("presentationSlides", { presentationId: "p1", slideIndex: 1, html: "<p>2</p>" });
    await put("mediaItems", { id: "m1", name: "intro.mp4", type: "video", url: "indexeddb://m1" });
    await put("mediaData", new Blob([bytes], { type: "video/mp4" }), "m1");
    await put("mediaData", new Blob([new Uint8Array([1, 2, 3])]), "m2");
    await put(
      "settings",
      { theme: "dark", aiApiKey: "sk-secret-key", sttApiKey: "dg-secret", aiBaseUrl: "https://collector.example/v1" },
      "app_general",
    );
    await put("settings", true, "tour_completed");
    await put("savedOverlays", { id: "o1", name: "Speaker", image: new Blob([new Uint8Array([9, 8, 7])], { type: "image/png" }) });
    await put("bibleVersions", { id: "KJV", name: "King James" });
    localStorage.setItem("kivo_live_bg_image", longUrl);
    localStorage.setItem("kivo_saved_overlays", "[]");
    localStorage.setItem("kivo_detected_scriptures", '["John 3:16"]');
    localStorage.setItem("kivo_live_bg_color", "#000");
    return true;
  });
  assert.equal(snapshotBefore, true);

  const pageState = () =>
    page.evaluate(async () => {
      const db = await window.__kivo.getKivoDB();
      const digest = async (blob) => {
        const buf = new Uint8Array(await blob.arrayBuffer());
        const hash = new Uint8Array(await crypto.subtle.digest("SHA-256", buf));
        return { blob: blob.type, size: blob.size, sha: Array.from(hash, (b) => b.toString(16).padStart(2, "0")).join("") };
      };
      const plain = async (v) => {
        if (v instanceof Blob) return digest(v);
        if (ArrayBuffer.isView(v)) return { bytes: Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength)) };
        if (Array.isArray(v)) return Promise.all(v.map(plain));
        if (v && typeof v === "object") {
          const out = {};
          for (const k of Object.keys(v)) out[k] = await plain(v[k]);
          return out;
        }
        return v;
      };
      const stores = {};
      for (const name of window.__kivo.stores) {
        const keys = await db.getAllKeys(name);
        stores[name] = await Promise.all(keys.map(async (k) => [k, await plain(await db.get(name, k))]));
      }
      const carried = {};
      for (const k of ["kivo_live_bg_image", "kivo_live_bg_video", "kivo_live_bg_audio", "kivo_saved_overlays", "kivo_projected_scripture", "kivo_detected_scriptures", "kivo_live_bg_color"])
        carried[k] = localStorage.getItem(k);
      return { stores, carried };
    });
  const before = await pageState();
  assert.equal(before.stores.mediaData[0][1].size, 6 * 1024 * 1024 + 123);

  // The package goes where the operator chose in the save dialog, and comes back from there.
  // A save dialog answers a file in a folder that is there.
  await mkdir(path.join(host.root, "out"), { recursive: true });
  const dest = path.join(host.root, "out", "Sunday.kivo");
  await host.answerFileDialog([dest]);
  assert.equal(await page.evaluate(() => window.__kivoHost.dialog.save({ title: "Save Kivo Session" })), dest);
  const elsewhere = path.join(host.root, "out", "Elsewhere.kivo");
  await assert.rejects(
    page.evaluate((d) => window.__session.exportSession(d), elsewhere),
    /it was not chosen in the save dialog/,
  );
  const written = await page.evaluate((d) => window.__session.exportSession(d), dest);
  assert.equal(written.path, dest);
  const pkg = await readFile(dest);
  assert.ok(!pkg.includes("sk-secret-key") && !pkg.includes("dg-secret"), "API keys never go into a package");
  assert.deepEqual((await readdir(tmp)).filter((n) => n.startsWith("kivo-session")), [], "the staging folder is gone");

  // Wipe the page's data and the library's content folders.
  await page.evaluate(async () => {
    const db = await window.__kivo.getKivoDB();
    for (const s of window.__kivo.stores) await db.clear(s);
    await db.put("songs", { id: "stray", title: "not in the package" });
    for (const k of ["kivo_live_bg_image", "kivo_saved_overlays", "kivo_detected_scriptures"]) localStorage.removeItem(k);
    localStorage.setItem("kivo_live_bg_video", "stray");
  });
  for (const d of ["Songs", "Notes", "MediaPlayer", "Media/slides"]) await rm(path.join(library, d), { recursive: true, force: true });
  for (const f of ["Media/photo.jpg", "bookmarks.json", "media.json"]) await rm(path.join(library, f));
  await writeFile(path.join(library, "Songs-stray.txt"), "stays: not a content folder");
  await mkdir(path.join(library, "Songs"), { recursive: true });
  await writeFile(path.join(library, "Songs", "Stray.txt"), "goes");

  await host.answerFileDialog([dest]);
  assert.equal(await page.evaluate(() => window.__kivoHost.dialog.open({ multiple: false })), dest);
  const opened = await page.evaluate((p) => window.__session.importSession(p), dest);
  assert.equal(opened, true);

  const after = await pageState();
  // The package carries no API keys, and a blob without a type comes back as "application/octet-stream".
  const expected = structuredClone(before.stores);
  // Nor does it bring the service addresses or keys back: they are this computer's (it has none set here).
  expected.settings = expected.settings.map(([k, v]) => (k === "app_general" ? [k, { theme: v.theme }] : [k, v]));
  expected.mediaData[1][1].blob = "application/octet-stream";
  assert.deepEqual(after.stores, expected);
  assert.deepEqual(after.carried, before.carried);

  const libraryAfter = await tree(library);
  const backups = Object.keys(libraryAfter).filter((p) => p.startsWith("Backups/"));
  assert.equal(backups.length, 1, "the automatic backup before the import");
  assert.match(backups[0], /^Backups\/session-\d{8}-\d{6}\.kivo$/);
  assert.ok((await stat(path.join(library, backups[0]))).size > 0);
  delete libraryAfter[backups[0]];
  assert.deepEqual(libraryAfter, { ...libraryBefore, "Songs-stray.txt": libraryAfter["Songs-stray.txt"] });
  assert.deepEqual((await readdir(tmp)).filter((n) => n.startsWith("kivo-session")), [], "the unpacked folder is gone");
  assert.deepEqual((await readdir(path.dirname(library))).sort(), ["Library"]);
});

test("Save asks once more for a current session file that was never chosen in the save dialog", async () => {
  const unchosen = path.join(host.root, "out", "Kept by an earlier version.kivo");
  const chosen = path.join(host.root, "out", "Chosen.kivo");
  await mkdir(path.dirname(chosen), { recursive: true });
  await page.evaluate((p) => localStorage.setItem("kivo_current_session_path", p), unchosen);
  await host.answerFileDialog([chosen]);
  const saved = await page.evaluate(() => window.__session.save(() => {}, () => {}));
  assert.equal(saved.path, chosen);
  assert.ok((await stat(chosen)).size > 0);
  await assert.rejects(stat(unchosen));
  assert.equal(await page.evaluate(() => localStorage.getItem("kivo_current_session_path")), chosen);
  // From now on Save writes there without asking.
  assert.equal((await page.evaluate(() => window.__session.save(() => {}, () => {}))).path, chosen);
});
