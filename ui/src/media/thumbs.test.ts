import { beforeEach, describe, expect, test } from "vitest";
import {
  backgroundPosterCache,
  createSlotLimiter,
  isDarkFrame,
  isVideoUrl,
  markBackgroundLive,
  markBackgroundStart,
  mediaThumbCache,
  normalizeCacheKey,
  resetStillCacheMemory,
  seekTime,
  thumbCacheGet,
  thumbCachePut,
} from "./thumbs";

beforeEach(() => {
  localStorage.clear();
  resetStillCacheMemory();
});

const stored = (key: string) => Object.keys(JSON.parse(localStorage.getItem(key) ?? "{}"));

describe("still-picture caches", () => {
  test("a ninth poster evicts the first from storage and from memory; overwriting keeps the order", () => {
    for (let i = 1; i <= 8; i++) thumbCachePut(backgroundPosterCache, `/v/${i}.mp4`, `data:image/jpeg;${i}`);
    thumbCachePut(backgroundPosterCache, "/v/1.mp4", "data:image/jpeg;new");
    expect(stored(backgroundPosterCache.key)[0]).toBe("/v/1.mp4");
    thumbCachePut(backgroundPosterCache, "/v/9.mp4", "data:image/jpeg;9");
    expect(stored(backgroundPosterCache.key)).toEqual(["/v/2.mp4", "/v/3.mp4", "/v/4.mp4", "/v/5.mp4", "/v/6.mp4", "/v/7.mp4", "/v/8.mp4", "/v/9.mp4"]);
    expect(thumbCacheGet(backgroundPosterCache, "/v/1.mp4")).toBe("");
    expect(thumbCacheGet(backgroundPosterCache, "/v/9.mp4")).toBe("data:image/jpeg;9");
  });

  test("a Windows path, its file URL and its asset address read one entry", () => {
    thumbCachePut(mediaThumbCache, "C:\\Media\\clip one.mp4", "data:image/jpeg;x");
    resetStillCacheMemory();
    for (const k of ["file:///C:/Media/clip%20one.mp4", "asset://localhost/C%3A%5CMedia%5Cclip%20one.mp4", "c:/Media/clip one.mp4"])
      expect(thumbCacheGet(mediaThumbCache, k)).toBe("data:image/jpeg;x");
  });

  test.each([
    ["", ""],
    ["abc123", "abc123"],
    ["clip.mp4", "clip.mp4"],
    ["file://localhost/home/a.mp4", "/home/a.mp4"],
    ["file:///home/a%20b.mp4", "/home/a b.mp4"],
    ["//?/C:/x.mp4", "/c:/x.mp4"],
    ["media/x.mp4", "/media/x.mp4"],
    ["https://h/x.mp4", "https://h/x.mp4"],
    ["%E0%A4%A", "%E0%A4%A"],
  ])("normalizeCacheKey %s", (input, want) => {
    expect(normalizeCacheKey(input)).toBe(want);
  });

  test("a full quota keeps the value in memory", () => {
    const orig = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new DOMException("full", "QuotaExceededError");
    };
    try {
      thumbCachePut(mediaThumbCache, "k", "data:image/jpeg;v");
    } finally {
      Storage.prototype.setItem = orig;
    }
    expect(thumbCacheGet(mediaThumbCache, "k")).toBe("data:image/jpeg;v");
    expect(localStorage.getItem(mediaThumbCache.key)).toBeNull();
  });
});

describe("frame decode slots", () => {
  test("three grabs at once: two run, the third waits its turn; cancel drops a waiter", async () => {
    const slots = createSlotLimiter(2);
    const order: string[] = [];
    const a = await slots.acquire();
    const b = await slots.acquire();
    const c = slots.acquire().then((r) => (order.push("c"), r));
    const d = slots.acquire();
    const e = slots.acquire().then((r) => (order.push("e"), r));
    expect([slots.inFlight, slots.pending]).toEqual([2, 3]);
    slots.cancel(d);
    a();
    a(); // a second release of one slot frees nothing more
    await c;
    expect([slots.inFlight, slots.pending, order]).toEqual([2, 1, ["c"]]);
    b();
    (await e)();
    expect([slots.inFlight, slots.pending, order]).toEqual([1, 0, ["c", "e"]]);
  });
});

describe("frame tests", () => {
  const ctx = (rgb: number[], n = 4) =>
    ({
      getImageData: () => ({ data: Uint8ClampedArray.from(Array.from({ length: n }, () => [...rgb, 255]).flat()) }),
    }) as unknown as CanvasRenderingContext2D;

  test.each([
    [[0, 0, 0], true],
    [[11, 11, 11], true],
    [[12, 12, 12], false],
    [[30, 0, 0], true],
    [[36, 0, 0], false],
  ])("isDarkFrame of %j is %s", (rgb, dark) => {
    expect(isDarkFrame(ctx(rgb), 2, 2)).toBe(dark);
  });

  test("a tainted canvas counts as not dark", () => {
    const tainted = { getImageData: () => { throw new DOMException("tainted", "SecurityError"); } } as unknown as CanvasRenderingContext2D;
    expect(isDarkFrame(tainted, 2, 2)).toBe(false);
  });

  test.each([
    [100, 0.25, 10],
    [20, 0.25, 5],
    [NaN, 0.5, 0.1],
    [0, 0.5, 0.1],
    [Infinity, 0.5, 0.1],
  ])("seekTime(%s, %s) = %s", (d, f, t) => expect(seekTime(d, f)).toBe(t));

  test.each([
    ["", false],
    ["data:video/mp4;base64,AA", true],
    ["data:image/png;base64,AA", false],
    ["/a/b.MP4", true],
    ["/a/b.webm?x=1", true],
    ["/a/b.ogv#t=3", true],
    ["/a/b.mkv", false],
    ["/a/mp4", false],
  ])("isVideoUrl %s", (u, want) => expect(isVideoUrl(u)).toBe(want));
});

describe("background timing", () => {
  test("live without a start answers 0 and logs nothing; a measurement is used once", () => {
    const lines: string[] = [];
    const heard: unknown[] = [];
    const listener = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener("kivo:background-live", listener);
    expect(markBackgroundLive("video", "x", "viewport", (l) => lines.push(l))).toBe(0);
    markBackgroundStart("image", "  /a/" + "x".repeat(80) + "  ");
    const ms = markBackgroundLive("image", "/a/" + "x".repeat(80), "viewport", (l) => lines.push(l));
    expect(ms).toBeGreaterThanOrEqual(0);
    expect(markBackgroundLive("image", "again", "viewport", (l) => lines.push(l))).toBe(0);
    window.removeEventListener("kivo:background-live", listener);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^\[BackgroundTiming\] Go-Live: type=image surface=viewport duration=[\d.]+ms id=\/a\/x{57}$/);
    expect(heard).toEqual([{ type: "image", identifier: "/a/" + "x".repeat(80), durationMs: ms, surface: "viewport" }]);
  });
});
