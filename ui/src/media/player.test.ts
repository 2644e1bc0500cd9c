import { describe, expect, test } from "vitest";
import { createClickWindow, nextSelection } from "./backgrounds";
import {
  BUFFER_TOO_LARGE,
  deleteManyFiles,
  deleteOneFile,
  formatClock,
  formatSize,
  groupFiles,
  importMediaPlayerFiles,
  mediaErrorText,
  loopRestarts,
  matchesMediaItem,
  mediaPlayerKindOf,
  mediaPlayerRefusedText,
  normalizeMediaRef,
  sameMediaRef,
  transportStep,
  visibleFiles,
  warmPosters,
  type ImportDeps,
  type MediaPlayerFile,
  type PendingFile,
} from "./player";
import { splitByKind } from "./filePicking";

const file = (name: string, type: string, mtime = 0): MediaPlayerFile => ({ name, path: `/mp/${name}`, type, size: 1, mtime });

describe("list", () => {
  // Newest first, as the core lists them; the groups show images, then videos, then audio.
  const listing = [file("a.mp4", "video"), file("b.jpg", "image"), file("c.mp3", "audio"), file("d.mp4", "video"), file("e.png", "image")];

  test("Ctrl-click then Shift-click three places down marks four files in listing order, not group order", () => {
    const paths = visibleFiles(listing, "").map((f) => f.path);
    let s = nextSelection(paths, new Set(), null, "/mp/a.mp4", { toggle: true });
    s = nextSelection(paths, s.selected, s.anchor, "/mp/d.mp4", { range: true });
    expect([...s.selected]).toEqual(["/mp/a.mp4", "/mp/b.jpg", "/mp/c.mp3", "/mp/d.mp4"]);
    expect(s.anchor).toBe("/mp/d.mp4");
    // The groups put e.png before d.mp4, yet the range ends at d.mp4 in the listing.
    expect(groupFiles(listing).map((g) => [g.label, g.files.map((f) => f.name)])).toEqual([
      ["Images", ["b.jpg", "e.png"]],
      ["Videos", ["a.mp4", "d.mp4"]],
      ["Audio", ["c.mp3"]],
    ]);
  });

  test("a Shift range whose anchor is filtered out by the search selects the item alone", () => {
    const shown = visibleFiles(listing, " MP4 ").map((f) => f.path);
    expect(shown).toEqual(["/mp/a.mp4", "/mp/d.mp4"]);
    const s = nextSelection(shown, new Set(["/mp/b.jpg"]), "/mp/b.jpg", "/mp/d.mp4", { range: true });
    expect([...s.selected]).toEqual(["/mp/d.mp4"]);
    expect(groupFiles(visibleFiles(listing, "zzz"))).toEqual([]);
  });

  test.each([
    [299, true],
    [300, false],
    [301, false],
  ])("two plain clicks %i ms apart go live: %s", (gap, live) => {
    let now = 1000;
    const click = createClickWindow(() => now);
    expect(click("/mp/a.mp4")).toBe(false);
    now += gap;
    expect(click("/mp/a.mp4")).toBe(live);
  });

  test.each([
    [0, "0 KB"],
    [1535, "1 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5 * 1048576 + 104858, "5.1 MB"],
  ])("size %i shows as %s", (size, text) => expect(formatSize(size)).toBe(text));

  test.each([
    [0, "0:00"],
    [75.9, "1:15"],
    [600, "10:00"],
    [NaN, "0:00"],
  ])("time %d shows as %s", (t, text) => expect(formatClock(t)).toBe(text));
});

describe("media references", () => {
  test.each([
    ["  color:#FFAA00  ", "#ffaa00"],
    ["indexeddb://abc", "abc"],
    ["#1E40AF", "#1e40af"],
    [" /lib/Clip.MP4 ", "/lib/Clip.MP4"],
    // Local-file addresses of any run name the file by its stored form.
    ["http://127.0.0.1:41234/t0k/__kivo/file/%2Flib%2Fa%20b.png", "file:///lib/a b.png"],
    ["asset://localhost/%2Flib%2Fa.png", "file:///lib/a.png"],
    ["", ""],
    [undefined, ""],
  ])("normalizeMediaRef(%j) is %j", (ref, out) => expect(normalizeMediaRef(ref)).toBe(out));

  test("an item matches by its url or id; empty references match nothing", () => {
    const item = { id: "abc", url: "indexeddb://abc" };
    expect(matchesMediaItem("abc", item)).toBe(true);
    expect(matchesMediaItem("indexeddb://abc", { id: "x", url: "/y" })).toBe(false);
    expect(matchesMediaItem("", { id: "", url: "" })).toBe(false);
    // The live background in stored form marks the card the library shows at its loopback address.
    expect(matchesMediaItem("file:///lib/red.png", { id: "r", url: "http://127.0.0.1:41234/__kivo/file/%2Flib%2Fred.png" })).toBe(true);
    expect(sameMediaRef("color:#0A1128", "#0a1128")).toBe(true);
    expect(sameMediaRef("", "")).toBe(false);
  });
});

describe("delete flows", () => {
  function deps(answer: boolean, fail: string[] = []) {
    const calls: string[] = [];
    const said: string[] = [];
    const asked: unknown[] = [];
    return {
      calls,
      said,
      asked,
      d: {
        deleteFile: async (path: string) => {
          calls.push(`delete ${path}`);
          if (fail.includes(path)) throw new Error("denied");
          return { success: true };
        },
        confirm: async (r: unknown) => (asked.push(r), answer),
        notify: { success: (m: string) => said.push("ok " + m), error: (m: string) => said.push("error " + m) },
        log: (m: string) => said.push("log " + m),
      },
    };
  }

  test("one file from its button is deleted without a question; a reported failure is shown, a rejected call only logged", async () => {
    const t = deps(true, ["/mp/x.mp4"]);
    await deleteOneFile("/mp/x.mp4", "x.mp4", t.d);
    expect(t.asked).toEqual([]);
    expect(t.calls).toEqual(["delete /mp/x.mp4"]);
    expect(t.said).toEqual(["log [MediaPlayer] Failed to delete file:"]);
    const reported = deps(true);
    reported.d.deleteFile = async () => ({ success: false, error: "File not found" });
    await deleteOneFile("/mp/y.mp4", "y.mp4", reported.d);
    expect(reported.said).toEqual(["error Could not delete y.mp4: File not found"]);
  });

  test.each([
    { paths: ["/mp/a"], title: "Delete Media File?", message: "Are you sure you want to delete this media file?", toast: "ok Media file deleted" },
    {
      paths: ["/mp/a", "/mp/b"],
      title: "Delete 2 Media Files?",
      message: "Are you sure you want to delete these 2 media files? This cannot be undone.",
      toast: "ok 2 media files deleted",
    },
  ])("a selection of $paths.length asks $title and deletes all", async ({ paths, title, message, toast }) => {
    const t = deps(true);
    let removed = 0;
    expect(await deleteManyFiles(paths, t.d, () => removed++)).toBe(true);
    expect(t.asked).toEqual([{ title, message, confirmText: "Delete", cancelText: "Cancel", destructive: true }]);
    expect(removed).toBe(1);
    expect(t.calls).toEqual(paths.map((p) => `delete ${p}`));
    expect(t.said).toEqual([toast]);
  });

  test("a refusal changes nothing; a failing call or a reported failure among several shows one error", async () => {
    const no = deps(false);
    let removed = 0;
    expect(await deleteManyFiles(["/mp/a", "/mp/b"], no.d, () => removed++)).toBe(false);
    expect([removed, no.calls.length]).toEqual([0, 0]);

    const some = deps(true, ["/mp/b"]);
    await deleteManyFiles(["/mp/a", "/mp/b", "/mp/c"], some.d, () => {});
    expect(some.calls).toHaveLength(3);
    expect(some.said).toEqual(["log [MediaPlayer] Failed to delete selected files:", "error Failed to delete some media files"]);

    const reported = deps(true);
    reported.d.deleteFile = async (p: string) => (p === "/mp/b" ? { success: false, error: "File not found" } : { success: true });
    await deleteManyFiles(["/mp/a", "/mp/b"], reported.d, () => {});
    expect(reported.said).toEqual(["log [MediaPlayer] Failed to delete selected files:", "error Failed to delete some media files"]);
  });
});

describe("poster warm-up", () => {
  test("videos without a poster are grabbed one at a time, 2 s after the listing and 200 ms apart", async () => {
    const cache = new Map<string, string>([["/mp/cached.mp4", "data:old"], ["named.mp4", "data:old"]]);
    const trace: string[] = [];
    await warmPosters(
      [file("a.mp4", "video"), file("cached.mp4", "video"), file("named.mp4", "video"), file("p.png", "image"), file("b.webm", "video"), file("bad.mp4", "video")],
      {
        has: (k) => cache.has(k),
        put: (k, v) => cache.set(k, v),
        snap: async (p) => {
          trace.push("snap " + p);
          if (p.endsWith("bad.mp4")) throw new Error("no decoder");
          return p.endsWith("b.webm") ? "" : "data:" + p;
        },
        sleep: async (ms) => void trace.push("sleep " + ms),
        cancelled: () => false,
      },
    );
    expect(trace).toEqual(["sleep 2000", "snap /mp/a.mp4", "sleep 200", "snap /mp/b.webm", "sleep 200", "snap /mp/bad.mp4", "sleep 200"]);
    expect(cache.get("/mp/a.mp4")).toBe("data:/mp/a.mp4");
    expect(cache.get("a.mp4")).toBe("data:/mp/a.mp4");
    expect(cache.has("/mp/b.webm")).toBe(false);
  });

  test("a run stops when cancelled, and nothing waits when every poster is cached", async () => {
    const trace: string[] = [];
    let stop = false;
    const base = {
      put: () => {},
      snap: async (p: string) => {
        trace.push("snap " + p);
        stop = true;
        return "data:x";
      },
      sleep: async (ms: number) => void trace.push("sleep " + ms),
      cancelled: () => stop,
    };
    await warmPosters([file("a.mp4", "video"), file("b.mp4", "video")], { ...base, has: () => false });
    expect(trace).toEqual(["sleep 2000", "snap /mp/a.mp4", "sleep 200"]);
    trace.length = 0;
    await warmPosters([file("a.mp4", "video")], { ...base, has: () => true });
    expect(trace).toEqual([]);
  });
});

describe("playback failures", () => {
  test.each([
    [{ code: 4, message: "" }, "This format is not supported, or the file could not be opened"],
    [{ code: 3, message: "pipeline error" }, "The file is damaged or its format cannot be decoded (pipeline error)"],
    [{ code: 2 }, "The file could not be read"],
    [null, "The file cannot be played"],
  ])("the reason of %j", (error, text) => expect(mediaErrorText(error)).toBe(text));
});

describe("transport", () => {
  const el = (currentTime: number, paused = true) => ({ currentTime, paused });

  test.each([
    ["play at 12.4 s", { kind: "toggle" } as const, el(12.4), 60, { channel: "remote_command_media_play", payload: { position: 12.4 } }, undefined],
    ["pause at 15 s", { kind: "toggle" } as const, el(15, false), 60, { channel: "remote_command_media_pause", payload: { position: 15 } }, undefined],
    ["rewind at 4 s", { kind: "rewind" } as const, el(4), 60, { channel: "remote_command_media_seek", payload: { position: 0 } }, 0],
    ["rewind without a duration", { kind: "rewind" } as const, el(25), 0, { channel: "remote_command_media_seek", payload: { position: 15 } }, 15],
    ["forward near the end", { kind: "forward" } as const, el(55), 60, { channel: "remote_command_media_seek", payload: { position: 60 } }, 60],
    ["bar at 25 %", { kind: "bar", fraction: 0.25 } as const, el(0), 60, { channel: "remote_command_media_seek", payload: { position: 15 } }, 15],
    ["stop", { kind: "stop" } as const, el(30, false), 60, { channel: "remote_command_media_stop" }, 0],
  ])("%s", (_name, action, element, duration, command, position) => {
    const step = transportStep(action, element, duration)!;
    expect(step.command).toEqual(command);
    expect(step.position).toBe(position);
  });

  test("forward and bar clicks do nothing while the duration is 0", () => {
    expect(transportStep({ kind: "forward" }, el(3), 0)).toBeNull();
    expect(transportStep({ kind: "bar", fraction: 0.5 }, el(3), 0)).toBeNull();
  });

  test.each([
    [true, { ended: false, currentTime: 9.8 }, 10, true],
    [true, { ended: false, currentTime: 5 }, 10, false],
    [true, { ended: true, currentTime: 10 }, 0, true],
    [false, { ended: true, currentTime: 10 }, 10, false],
  ])("loop on=%s at %j of %i s restarts: %s", (on, state, duration, restarts) => expect(loopRestarts(on, state, duration)).toBe(restarts));
});

describe("import dialog", () => {
  test("clip.MP4 and song.flac are taken, notes.txt refused; a bare mp4 counts as a video", () => {
    const split = splitByKind([{ name: "clip.MP4" }, { name: "notes.txt" }, { name: "song.flac" }], mediaPlayerKindOf);
    expect(split.accepted.map((f) => f.name)).toEqual(["clip.MP4", "song.flac"]);
    expect(mediaPlayerRefusedText(split.refused)).toBe("Not a supported media file: notes.txt");
    expect([mediaPlayerKindOf("mp4"), mediaPlayerKindOf("x.bmp"), mediaPlayerKindOf("x.svg"), mediaPlayerKindOf("README")]).toEqual([
      "video",
      "image",
      "image",
      undefined,
    ]);
  });

  function run(files: PendingFile[], replies: Record<string, unknown>, extra: Partial<ImportDeps> = {}) {
    const calls: Record<string, unknown>[] = [];
    const progress: [number, number][] = [];
    const posters: string[] = [];
    const deps: ImportDeps = {
      importFile: async (arg) => {
        const a = arg as Record<string, unknown>;
        calls.push(a);
        return replies[String(a.filename)] ?? { success: true, path: "/mp/" + a.filename };
      },
      desktop: true,
      onProgress: (done, total) => progress.push([done, total]),
      log: () => {},
      poster: async (path) => void posters.push(path),
      ...extra,
    };
    return { calls, progress, posters, result: importMediaPlayerFiles(files, deps) };
  }

  test("a dropped 6 GB video stops the run before anything; the same file from the host dialog (size 0) goes by path", async () => {
    const dropped = run([{ name: "a.png", size: 3, file: new Blob(["abc"]) }, { name: "big.mp4", path: "/v/big.mp4", size: 6 * 1024 ** 3 }], {});
    expect(await dropped.result).toEqual({ ok: false, done: 0, error: "File big.mp4 exceeds the 5 GB limit.", started: false });
    expect(dropped.calls).toEqual([]);

    const picked = run([{ name: "big.mp4", path: "/v/big.mp4", size: 0 }], {});
    expect(await picked.result).toEqual({ ok: true, done: 1 });
    expect(picked.calls).toEqual([{ filename: "big.mp4", sourcePath: "/v/big.mp4" }]);
    expect(picked.posters).toEqual(["/mp/big.mp4"]);
  });

  test("when the second of three fails, the first stays imported and the error is the reply's", async () => {
    const t = run(
      [{ name: "one.png", size: 2, file: new Blob([new Uint8Array([1, 2])]) }, { name: "two.mp4", path: "/v/two.mp4", size: 0 }, { name: "three.mp3", path: "/v/3.mp3", size: 0 }],
      { "two.mp4": { success: false, error: "The file no longer exists at /v/two.mp4" } },
    );
    expect(await t.result).toEqual({ ok: false, done: 1, error: "The file no longer exists at /v/two.mp4", started: true });
    expect(t.calls).toEqual([{ filename: "one.png", buffer: new Uint8Array([1, 2]) }, { filename: "two.mp4", sourcePath: "/v/two.mp4" }]);
    expect(t.progress).toEqual([[1, 3]]);
    expect(t.posters).toEqual([]);
  });

  test("a 12 MiB picked picture fails inside the host; without a bridge the run fails at once", async () => {
    const big = new Blob([new Uint8Array(12 * 1024 ** 2)]);
    expect(await run([{ name: "huge.png", size: big.size, file: big }], {}).result).toMatchObject({ ok: false, error: BUFFER_TOO_LARGE });
    expect(await run([{ name: "a.png", size: 1, file: new Blob(["a"]) }], {}, { importFile: undefined }).result).toMatchObject({
      ok: false,
      done: 0,
      error: "Desktop IPC not available",
    });
  });

  test("a rejected call without a message fails with the default text; a video without a path gets no poster", async () => {
    const t = run([{ name: "clip.webm", size: 1, file: new Blob(["v"]) }], {}, {
      importFile: async () => {
        throw "";
      },
    });
    expect(await t.result).toMatchObject({ ok: false, error: "Failed to upload media" });
    const noPath = run([{ name: "clip.webm", size: 1, file: new Blob(["v"]) }], { "clip.webm": { success: true } });
    expect(await noPath.result).toEqual({ ok: true, done: 1 });
    expect(noPath.posters).toEqual([]);
  });
});
