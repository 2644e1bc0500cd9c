import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, describe, expect, it } from "vitest";
import { openKivoDB, SESSION_STORE_NAMES, type KivoDB } from "../content/db";
import {
  CARRIED_KEYS,
  decodeValue,
  dumpBrowserData,
  encodeValue,
  restoreBrowserData,
  rewriteRoot,
  type Dump,
  type SessionFileIO,
} from "./sessionData";

/** A staging folder and an unpacked folder in memory: what the core would hold on disk. */
class MemoryFiles implements SessionFileIO {
  readonly files = new Map<string, Uint8Array>();
  async write(dir: string, rel: string, content: Blob | Uint8Array | string) {
    const bytes =
      typeof content === "string"
        ? new TextEncoder().encode(content)
        : content instanceof Blob
          ? new Uint8Array(await blobBytes(content))
          : content.slice();
    this.files.set(`${dir}/${rel}`, bytes);
  }
  async read(dir: string, rel: string) {
    const bytes = this.files.get(`${dir}/${rel}`);
    if (!bytes) throw new Error(`No such file: ${rel}`);
    return [bytes];
  }
  text(dir: string, rel: string) {
    return new TextDecoder().decode(this.files.get(`${dir}/${rel}`));
  }
}

function blobBytes(blob: Blob): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result as ArrayBuffer);
    r.onerror = () => reject(r.error);
    r.readAsArrayBuffer(blob);
  });
}

const dataUrl = (length: number) => "data:image/png;base64," + "A".repeat(length - "data:image/png;base64,".length);

let db: KivoDB;
afterEach(() => {
  db?.close();
  window.localStorage.clear();
});

describe("values in a package", () => {
  it("binary values and long data URLs become files; everything else stays in the record", async () => {
    const io = new MemoryFiles();
    const buffer = new Uint8Array([9, 1, 2, 3, 9]);
    const value = {
      n: 5,
      ok: true,
      none: null,
      text: "x".repeat(5000),
      atLimit: dataUrl(2048),
      overLimit: dataUrl(2049),
      picture: new Blob([new Uint8Array([1, 2])], { type: "image/png" }),
      untyped: new Blob([new Uint8Array([3])]),
      view: buffer.subarray(1, 4),
      raw: buffer.buffer.slice(0, 2),
      nested: [{ deep: [new Blob(["deep"], { type: "text/plain" })] }],
      when: new Date(0),
    };
    const encoded = (await encodeValue(value, "/stage", io)) as Record<string, any>;
    expect(encoded.n).toBe(5);
    expect(encoded.ok).toBe(true);
    expect(encoded.none).toBeNull();
    expect(encoded.text).toBe(value.text);
    expect(encoded.atLimit).toBe(value.atLimit);
    expect(encoded.overLimit).toEqual({ __kivoDataUrl: expect.stringMatching(/^idb-blobs\/\d+-\d+\.dataurl$/) });
    expect(encoded.picture).toEqual({ __kivoBlob: expect.stringMatching(/^idb-blobs\/\d+-\d+\.bin$/), __mime: "image/png" });
    expect(encoded.untyped.__mime).toBe("application/octet-stream");
    expect(encoded.view.__mime).toBe("application/octet-stream");
    expect(encoded.when).toEqual({});
    expect([...io.files.get(`/stage/${encoded.view.__kivoBlob}`)!]).toEqual([1, 2, 3]);
    expect([...io.files.get(`/stage/${encoded.raw.__kivoBlob}`)!]).toEqual([9, 1]);
    expect(io.text("/stage", encoded.overLimit.__kivoDataUrl)).toBe(value.overLimit);
    const names = [...io.files.keys()];
    expect(new Set(names).size).toBe(6);
    // The counter only rises while the page lives.
    const counters = names.map((n) => Number(n.split("-").pop()!.split(".")[0]));
    expect(counters).toEqual([...counters].sort((a, b) => a - b));

    // The unpacked folder holds the same files under the same names.
    const decoded = (await decodeValue(JSON.parse(JSON.stringify(encoded)), "/stage", io)) as Record<string, any>;
    expect(decoded.overLimit).toBe(value.overLimit);
    expect(decoded.picture).toBeInstanceOf(Blob);
    expect([decoded.picture.type, decoded.picture.size]).toEqual(["image/png", 2]);
    expect(decoded.untyped.type).toBe("application/octet-stream");
    expect(decoded.nested[0].deep[0].type).toBe("text/plain");
    expect(decoded.text).toBe(value.text);
  });

  it("a placeholder may name only a plain file in idb-blobs", async () => {
    const io = new MemoryFiles();
    for (const name of ["../secret", "idb-blobs/../x", "library/Songs/a.txt", "idb-blobs/a/b", "idb-blobs/", "idb-blobs/.."]) {
      await expect(decodeValue({ a: [{ __kivoBlob: name }] }, "/unpacked", io)).rejects.toThrow(/outside idb-blobs/);
      await expect(decodeValue({ __kivoDataUrl: name }, "/unpacked", io)).rejects.toThrow(/outside idb-blobs/);
    }
    // Not a placeholder: the member holds no string.
    expect(await decodeValue({ __kivoBlob: 5 }, "/unpacked", io)).toEqual({ __kivoBlob: 5 });
  });

  it("the library root moves only where a path begins with it", () => {
    const from = "/home/old/Documents/Kivo/Library";
    const to = "/home/new/Documents/Kivo/Library";
    const cases: [string, string][] = [
      [`${from}/Media/a.jpg`, `${to}/Media/a.jpg`],
      [from, to],
      [`${from}\\Media\\a.jpg`, `${to}\\Media\\a.jpg`],
      [`${from}X/a.jpg`, `${from}X/a.jpg`],
      [`see ${from}/a.jpg`, `see ${from}/a.jpg`],
      [`kivo-file://localhost${from}/a.jpg`, `kivo-file://localhost${from}/a.jpg`],
    ];
    for (const [before, after] of cases) expect(rewriteRoot({ list: [{ p: before }] }, from, to)).toEqual({ list: [{ p: after }] });
    expect(rewriteRoot({ [`${from}/x`]: 1, n: 2, b: true, z: null }, from, to)).toEqual({ [`${to}/x`]: 1, n: 2, b: true, z: null });
  });
});

describe("stores in a package", () => {
  it("dump and restore keep keys, compound keys and order; API keys never leave", async () => {
    db = await openKivoDB(new IDBFactory());
    await db.put("settings", { aiApiKey: "sk-mine", sttApiKey: "dg-mine", theme: "dark" }, "app_general");
    await db.put("settings", true, "tour_completed");
    await db.put("presentationSlides", { presentationId: "p1", slideIndex: 1, html: "<p>2</p>" });
    await db.put("presentationSlides", { presentationId: "p1", slideIndex: 0, html: "<p>1</p>" });
    await db.put("songs", { id: "s1", title: "Amazing Grace", art: dataUrl(3000) });
    await db.put("mediaData", new Uint8Array([7, 7]).buffer, "m1");
    await db.put("bibleVerses", { id: "KJV:John:3:16", version: "KJV" });
    for (const [i, key] of CARRIED_KEYS.entries()) if (i % 2 === 0) window.localStorage.setItem(key, `value ${i}`);
    window.localStorage.setItem("kivo_live_bg_color", "red");

    const io = new MemoryFiles();
    const fractions: number[] = [];
    const counts = await dumpBrowserData("/stage", io, (f) => fractions.push(f), db);
    expect(counts).toEqual({
      bookmarks: 0, notes: 0, songs: 1, presentations: 0, presentationSlides: 2, mediaItems: 0, mediaData: 1, settings: 2, savedOverlays: 0,
    });
    expect(fractions).toEqual(SESSION_STORE_NAMES.map((_, i) => (i + 1) / 9));
    const dump = JSON.parse(io.text("/stage", "indexeddb.json")) as Dump;
    expect(Object.keys(dump)).toEqual(SESSION_STORE_NAMES);
    expect(dump.settings).toEqual({
      keyed: false,
      keys: ["app_general", "tour_completed"],
      values: [{ aiApiKey: "", sttApiKey: "", theme: "dark" }, true],
    });
    expect(dump.presentationSlides.keyed).toBe(true);
    expect(dump.presentationSlides.keys).toBeNull();
    expect(dump.presentationSlides.values.map((v: any) => v.slideIndex)).toEqual([0, 1]);
    expect(io.text("/stage", "indexeddb.json")).not.toContain("sk-mine");
    expect(JSON.parse(io.text("/stage", "localstorage.json"))).toEqual({
      kivo_live_bg_image: "value 0", kivo_live_bg_audio: "value 2", kivo_projected_scripture: "value 4",
    });

    // Another computer with its own key and other records takes the package.
    await db.put("settings", { aiApiKey: "sk-theirs", theme: "light" }, "app_general");
    await db.put("songs", { id: "s2", title: "other" });
    await db.delete("presentationSlides", ["p1", 0]);
    await restoreBrowserData(dump, "/stage", io, () => {}, db);
    expect(await db.get("settings", "app_general")).toEqual({ aiApiKey: "sk-theirs", sttApiKey: "", theme: "dark" });
    expect(await db.get("settings", "tour_completed")).toBe(true);
    expect(await db.getAll("songs")).toEqual([{ id: "s1", title: "Amazing Grace", art: dataUrl(3000) }]);
    expect(await db.get("presentationSlides", ["p1", 0])).toEqual({ presentationId: "p1", slideIndex: 0, html: "<p>1</p>" });
    expect(await db.get("bibleVerses", "KJV:John:3:16")).toEqual({ id: "KJV:John:3:16", version: "KJV" });
  });

  it("a dump without a store empties it; a dump that cannot be stored changes nothing", async () => {
    db = await openKivoDB(new IDBFactory());
    await db.put("songs", { id: "s1" });
    await db.put("notes", { id: "n1" });
    await db.put("settings", 1, "k");
    const io = new MemoryFiles();

    // An out-of-line store without its keys cannot take the records: the restore fails whole.
    const broken = { songs: { keyed: true, keys: null, values: [{ id: "new" }] }, settings: { keyed: false, values: [1] } };
    await expect(restoreBrowserData(broken, "/u", io, () => {}, db)).rejects.toBeTruthy();
    expect(await db.getAll("songs")).toEqual([{ id: "s1" }]);
    expect(await db.getAll("notes")).toEqual([{ id: "n1" }]);

    await restoreBrowserData({ songs: { keyed: true, keys: null, values: [{ id: "new" }] } }, "/u", io, () => {}, db);
    expect(await db.getAll("songs")).toEqual([{ id: "new" }]);
    expect(await db.getAll("notes")).toEqual([]);
    expect(await db.getAllKeys("settings")).toEqual([]);

    await db.put("notes", { id: "n2" });
    await restoreBrowserData(null, "/u", io, () => {}, db);
    for (const store of SESSION_STORE_NAMES) expect(await db.getAll(store)).toEqual([]);
  });
});
