import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, test } from "vitest";
import { createIpcRenderer } from "../bridge/bridge";
import { FakeHost } from "../bridge/fakeHost";
import { decodeBase64 } from "../bridge/wire";
import { openKivoDB, type KivoDB } from "../content/db";
import { resetStillCacheMemory } from "./thumbs";
import {
  BackupPusher,
  compareMedia,
  detectFileType,
  ITEMS_KEY,
  MediaService,
  sanitiseFolderName,
  uploadLimitError,
  type MediaFile,
  type MediaItem,
} from "./mediaService";

const quiet = { log: () => {}, warn: () => {}, error: () => {} };
const item = (id: string, extra: Partial<MediaItem> = {}): MediaItem => ({
  id,
  name: id + ".png",
  type: "image",
  url: `/lib/images/${id}.png`,
  category: "background",
  fileSize: 1,
  format: "image/png",
  timestamp: 0,
  ...extra,
});

let db: KivoDB;
let host: FakeHost;
let desktop: boolean;

function makeService(extra: Partial<ConstructorParameters<typeof MediaService>[0]> = {}) {
  const bridge = createIpcRenderer(host);
  return new MediaService({
    db: async () => db,
    bridge: () => (desktop ? bridge : undefined),
    log: quiet,
    idle: () => {},
    pause: async () => {},
    probe: { duration: async () => "00:03", videoThumbnail: async () => "", snap: async () => "", imageDataUrl: async () => "data:image/png;base64,AA" },
    ...extra,
  });
}

beforeEach(async () => {
  localStorage.clear();
  resetStillCacheMemory();
  db = await openKivoDB(new IDBFactory());
  host = new FakeHost();
  desktop = true;
});

const commands = () => host.calls.map((c) => c.cmd);

describe("restore precedence", () => {
  test("an empty database and mirror restore media.json's records into the database", async () => {
    host.reply = (cmd) => (cmd === "media_load_backup" ? [item("a"), item("b"), item("c")] : true);
    const listed = await makeService().getAllMedia();
    expect(listed.map((m) => m.id).sort()).toEqual(["a", "b", "c"]);
    expect((await db.getAll("mediaItems")).length).toBe(3);
  });

  test("a non-empty mirror wins and media.json is not read", async () => {
    localStorage.setItem(ITEMS_KEY, JSON.stringify([item("m")]));
    host.reply = () => [item("x")];
    const listed = await makeService().getAllMedia();
    expect(listed.map((m) => m.id)).toEqual(["m"]);
    expect(commands()).not.toContain("media_load_backup");
    expect((await db.getAll<MediaItem>("mediaItems")).map((m) => m.id)).toEqual(["m"]);
  });

  test("a failing or empty backup lists nothing", async () => {
    for (const reply of [() => { throw new Error("boom"); }, () => [], () => null]) {
      host.reply = reply;
      expect(await makeService().getAllMedia()).toEqual([]);
    }
  });

  test("stored records are mirrored, sorted and resolved for display", async () => {
    (window as unknown as { __kivoHost: unknown }).__kivoHost = { convertFileSrc: (p: string) => "asset://localhost/" + encodeURIComponent(p) };
    try {
      for (const m of [item("new", { timestamp: 5 }), item("old", { timestamp: 1 }), item("one", { order: 1 }), item("zero", { order: 0 })])
        await db.put("mediaItems", m);
      const listed = await makeService().getAllMedia();
      expect(listed.map((m) => m.id)).toEqual(["zero", "one", "new", "old"]);
      expect(listed[0].url).toBe("asset://localhost/%2Flib%2Fimages%2Fzero.png");
      expect(JSON.parse(localStorage.getItem(ITEMS_KEY)!)).toHaveLength(4);
    } finally {
      delete (window as unknown as { __kivoHost?: unknown }).__kivoHost;
    }
  });
});

describe("pure rules", () => {
  test.each([
    [{ order: 1, timestamp: 0 }, { order: 0, timestamp: 0 }, 1],
    [{ order: 5, timestamp: 0 }, { timestamp: 99 }, -1],
    [{ timestamp: 99 }, { order: 5, timestamp: 0 }, 1],
    [{ timestamp: 2 }, { timestamp: 1 }, -1],
  ])("compareMedia %j vs %j", (a, b, sign) => {
    expect(Math.sign(compareMedia(a, b))).toBe(sign);
  });

  test.each([
    [5 * 1024 ** 3, "video", undefined],
    [5 * 1024 ** 3 + 1, "video", "Video file is too large (5120.0MB). Limit is 5GB."],
    [6 * 1024 ** 3, "image", "File is too large (6144.0MB). Limit is 5GB."],
  ])("uploadLimitError(%s, %s)", (size, type, want) => {
    expect(uploadLimitError(size, type)).toBe(want);
  });

  test.each([
    [{ name: "a.bin", type: "video/webm" }, "video"],
    [{ name: "a.mp3", type: "audio/mpeg" }, "audio"],
    [{ name: "deck.PPTX", type: "" }, "presentation"],
    [{ name: "x.txt", type: "text/plain" }, "image"],
  ])("detectFileType %j", (file, kind) => expect(detectFileType(file)).toBe(kind));

  test.each([
    ["  a / b  ", "a   b"],
    ["x\\y", "x y"],
    ["n".repeat(70), "n".repeat(60)],
  ])("sanitiseFolderName %j", (input, want) => expect(sanitiseFolderName(input)).toBe(want));
});

describe("uploads", () => {
  const blobFile = (name: string, type: string, size: number, path?: string): MediaFile => {
    const f = new File([new Uint8Array(Math.min(size, 16))], name, { type });
    Object.defineProperty(f, "size", { value: size });
    if (path) Object.defineProperty(f, "path", { value: path });
    return f as MediaFile;
  };

  test("a dropped 11 MiB file without a path fails with the drag-and-drop message and adds nothing", async () => {
    await expect(makeService().uploadMedia(blobFile("big.png", "image/png", 11 * 1024 ** 2), "background")).rejects.toThrow(
      "File too large for drag-and-drop. Please click to 'Browse' and select the file directly.",
    );
    expect(await db.getAll("mediaItems")).toEqual([]);
    expect(commands()).not.toContain("media_save_file");
  });

  test("a picked path is copied by path; a small drop travels as bytes; a native error adds nothing", async () => {
    host.reply = (cmd, args) => (cmd === "media_save_file" ? "/lib/images/" + (args as { payload: { filename: string } }).payload.filename : true);
    const svc = makeService({ now: () => 1000 });
    const picked = await svc.uploadMedia(blobFile("a.png", "image/png", 0, "/home/op/a.png"), "background", "image", "x/y");
    const save = host.calls.find((c) => c.cmd === "media_save_file")!;
    expect((save.args as { payload: unknown }).payload).toEqual({ sourcePath: "/home/op/a.png", filename: "1000_a.png", fileType: "image" });
    expect(picked).toMatchObject({ name: "a.png", folderPath: "x/y", category: "background" });
    const stored = await db.get<MediaItem>("mediaItems", picked.id);
    expect(stored).toMatchObject({ url: "/lib/images/1000_a.png", thumbnail: "file:///lib/images/1000_a.png" });

    host.calls.length = 0;
    await svc.uploadMedia(blobFile("s.png", "image/png", 3));
    const sent = (host.calls.find((c) => c.cmd === "media_save_file")!.args as { payload: { buffer: { $bytes: string } } }).payload.buffer;
    expect(decodeBase64(sent.$bytes)).toHaveLength(3);

    host.reply = () => {
      throw new Error("disk full");
    };
    await expect(svc.uploadMedia(blobFile("t.png", "image/png", 3))).rejects.toThrow("disk full");
    expect((await db.getAll("mediaItems")).length).toBe(2);
  });

  test("outside the desktop host the file is kept in the page database under the item's id", async () => {
    desktop = false;
    const svc = makeService();
    const up = await svc.uploadMedia(blobFile("c.webm", "video/webm", 4));
    expect(up.url).toBe("indexeddb://" + up.id);
    expect(up.duration).toBe("00:03");
    expect(await db.getAllKeys("mediaData")).toEqual([up.id]);
    expect(await svc.getMediaUrlById("nope")).toBe("");
    expect(host.calls).toEqual([]);
  });
});

describe("snapped frames", () => {
  const frame = "data:image/jpeg;base64," + btoa("JPEGDATA");

  test("in the desktop host a frame is saved as a library picture and kept by its path, not as a data URL", async () => {
    host.reply = (cmd, args) => (cmd === "media_save_file" ? "/lib/images/" + (args as { payload: { filename: string } }).payload.filename : true);
    const svc = makeService({ now: () => 1000 });
    const added = await svc.addSnappedFrame(frame, "clip.final (Frame)", "background", "a/b");
    const save = host.calls.find((c) => c.cmd === "media_save_file")!.args as { payload: { buffer: { $bytes: string }; filename: string; fileType: string } };
    expect(save.payload.filename).toBe("1000_clip.final (Frame).jpg");
    expect(save.payload.fileType).toBe("image");
    expect(atob(save.payload.buffer.$bytes)).toBe("JPEGDATA");
    expect(await db.get<MediaItem>("mediaItems", added.id)).toMatchObject({
      name: "clip.final (Frame)", type: "image", category: "background", folderPath: "a/b", format: "image/jpeg",
      url: "/lib/images/1000_clip.final (Frame).jpg", thumbnail: "file:///lib/images/1000_clip.final (Frame).jpg",
    });
  });

  test("outside the host the frame is a page-database blob under the item's id", async () => {
    desktop = false;
    const added = await makeService().addSnappedFrame(frame, "x (Frame)", "worship");
    const stored = await db.get<MediaItem>("mediaItems", added.id);
    expect(stored).toMatchObject({ url: "indexeddb://" + added.id, thumbnail: frame });
    expect(await db.getAllKeys("mediaData")).toEqual([added.id]);
  });
});

describe("removal calls", () => {
  test("an image saved as a file is removed through its url, then its thumbnail path is asked for again", async () => {
    host.reply = (cmd) => (cmd === "media_remove_file" ? host.calls.filter((c) => c.cmd === cmd).length === 1 : true);
    await db.put("mediaItems", item("a", { url: "/lib/images/a b.png", thumbnail: "file:///lib/images/a%20b.png" }));
    await db.put("mediaItems", item("d", { url: "data:image/png;base64,AA", thumbnail: "data:image/png;base64,AA" }));
    await db.put("mediaItems", item("s", { type: "audio", url: "/lib/audio/s.mp3", thumbnail: "audio-placeholder" }));
    const svc = makeService();
    for (const id of ["a", "d", "s"]) await svc.removeMedia(id);
    const removed = host.calls.filter((c) => c.cmd === "media_remove_file").map((c) => (c.args as { filePath: string }).filePath);
    expect(removed).toEqual(["/lib/images/a b.png", "/lib/images/a b.png", "/lib/audio/s.mp3"]);
    expect(await db.getAll("mediaItems")).toEqual([]);
    const lastBackup = host.calls.filter((c) => c.cmd === "media_save_backup").at(-1)!;
    expect(lastBackup.args).toEqual({ mediaItems: [] });
  });
});

describe("folders", () => {
  test("renaming x to y moves x/z to y/z; deleting a/b moves a/b and a/b/c items up to a", async () => {
    for (const m of [item("1", { folderPath: "x/z" }), item("2", { folderPath: "a/b" }), item("3", { folderPath: "a/b/c" }), item("4", { folderPath: "a" }), item("5")])
      await db.put("mediaItems", m);
    const svc = makeService();
    svc.saveKnownFolders(["x", "x/z", "q", "a/b/c", "q"]);
    expect(await svc.getFolders()).toEqual(["a", "a/b", "a/b/c", "q", "x", "x/z"]);
    expect(await svc.getChildFolders("")).toEqual(["a", "q", "x"]);
    expect(await svc.getChildFolders("a")).toEqual(["a/b"]);

    await expect(svc.renameFolder("x", " / ")).rejects.toThrow("Folder name cannot be empty.");
    await expect(svc.renameFolder("x", "q")).rejects.toThrow('"q" already exists here.');
    expect(await svc.renameFolder("x", "y")).toBe("y");
    expect((await db.get<MediaItem>("mediaItems", "1"))!.folderPath).toBe("y/z");
    expect(svc.loadKnownFolders()).toEqual(["a/b/c", "q", "y", "y/z"]);

    expect(await svc.deleteFolder("a/b")).toBe(2);
    const folders = Object.fromEntries((await db.getAll<MediaItem>("mediaItems")).map((m) => [m.id, m.folderPath]));
    expect(folders).toEqual({ "1": "y/z", "2": "a", "3": "a", "4": "a", "5": undefined });
    expect(svc.loadKnownFolders()).toEqual(["q", "y", "y/z"]);

    expect(await svc.deleteFolder("a")).toBe(3);
    expect((await db.get<MediaItem>("mediaItems", "2"))!).not.toHaveProperty("folderPath");
  });
});

describe("serialised backup pushes", () => {
  test("an older push never lands last; pushes queued behind a running one collapse to the newest", async () => {
    const landed: unknown[] = [];
    const gates: (() => void)[] = [];
    const pusher = new BackupPusher(
      (items) =>
        new Promise<void>((resolve) => {
          gates.push(() => {
            landed.push(items);
            resolve();
          });
        }),
    );
    const done = [pusher.push([1]), pusher.push([2]), pusher.push([3])];
    expect(gates).toHaveLength(1);
    gates[0]();
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(gates).toHaveLength(2);
    gates[1]();
    await Promise.all(done);
    expect(landed).toEqual([[1], [3]]);
  });

  test("the store's pushes after quick changes end with the latest list, even when a write fails", async () => {
    let n = 0;
    host.reply = (cmd) => {
      if (cmd === "media_save_backup" && ++n === 1) throw new Error("locked");
      return true;
    };
    const svc = makeService();
    await Promise.all([svc.addMedia(item("a")), svc.addMedia(item("b")), svc.addMedia(item("c"))]);
    await svc.pushToFilesystemBackup((await db.getAll<MediaItem>("mediaItems")));
    const last = host.calls.filter((c) => c.cmd === "media_save_backup").at(-1)!;
    expect((last.args as { mediaItems: MediaItem[] }).mediaItems.map((m) => m.id).sort()).toEqual(["a", "b", "c"]);
  });
});
