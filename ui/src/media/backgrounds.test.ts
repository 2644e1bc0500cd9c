import { reorderedItems, shownItems } from "./BackgroundsTab";
import type { MediaItem } from "./mediaService";
import { describe, expect, test } from "vitest";
import {
  assignedBorder,
  assignedTooltip,
  backgroundKindOf,
  createClickWindow,
  frameName,
  importBackgrounds,
  nextSelection,
} from "./backgrounds";
import { splitByKind } from "./filePicking";

describe("accepted files and the import", () => {
  test.each([
    ["a.JPG", "image"],
    ["clip.final.mkv", "video"],
    ["song.m4a", "audio"],
    ["notes.txt", undefined],
    ["noext", undefined],
  ])("backgroundKindOf %s", (name, kind) => expect(backgroundKindOf(name)).toBe(kind));

  test("a .txt is refused by name and the rest kept in order", () => {
    const { accepted, refused } = splitByKind([{ name: "a.png" }, { name: "b.txt" }, { name: "c.mp3" }], backgroundKindOf);
    expect([accepted.map((f) => f.name), refused]).toEqual([["a.png", "c.mp3"], ["b.txt"]]);
  });

  test("a 6 GB file stops everything first; a picked file of size 0 passes the size test", async () => {
    const calls: string[] = [];
    const up = async (f: { name: string }, category: string, kind: string) => void calls.push(`${f.name}:${category}:${kind}`);
    const big = await importBackgrounds([{ name: "a.png", size: 1 }, { name: "huge.mp4", size: 6 * 1024 ** 3 }], up);
    expect([big, calls]).toEqual([{ imported: 0, error: "huge.mp4 is larger than the 5 GB limit." }, []]);
    const progress: number[] = [];
    const ok = await importBackgrounds([{ name: "huge.mp4", size: 0 }, { name: "s.mp3", size: 5 }], up, (d, n) => progress.push((d / n) * 100));
    expect([ok, calls, progress]).toEqual([{ imported: 2 }, ["huge.mp4:background:video", "s.mp3:worship:audio"], [50, 100]]);
  });

  test("a failing file stops the import there and keeps the earlier ones", async () => {
    const done: string[] = [];
    const orig = console.error;
    console.error = () => {};
    try {
      const out = await importBackgrounds([{ name: "1.png", size: 1 }, { name: "2.png", size: 1 }, { name: "3.png", size: 1 }], async (f) => {
        if (f.name === "2.png") throw new Error("Source file not found: /x/2.png");
        done.push(f.name);
      });
      expect([out, done]).toEqual([{ imported: 1, error: "Source file not found: /x/2.png" }, ["1.png"]]);
      const blank = await importBackgrounds([{ name: "x.png", size: 1 }], async () => Promise.reject(new Error("")));
      expect(blank.error).toBe("Failed to import background");
    } finally {
      console.error = orig;
    }
  });
});

describe("selection rules", () => {
  const shown = ["a", "b", "c", "d", "e"];
  test.each([
    ["shift without an anchor selects only the clicked card", [], null, "c", { range: true }, ["c"], "c"],
    ["shift selects the range from the anchor, either way", ["d"], "d", "b", { range: true }, ["b", "c", "d"], "b"],
    ["shift with an anchor no longer shown selects the clicked card", ["z"], "z", "b", { range: true }, ["b"], "b"],
    ["ctrl toggles on", ["a"], "a", "c", { toggle: true }, ["a", "c"], "c"],
    ["ctrl toggles off", ["a", "c"], "a", "c", { toggle: true }, ["a"], "c"],
    ["a plain click clears", ["a", "c"], "a", "b", {}, [], "a"],
  ])("%s", (_, sel, anchor, id, mods, want, wantAnchor) => {
    const out = nextSelection(shown, new Set(sel as string[]), anchor as string | null, id as string, mods);
    expect([[...out.selected].sort(), out.anchor]).toEqual([want, wantAnchor]);
  });

  test("two clicks within 300 ms are a double click; 400 ms apart, or on another card, are not", () => {
    let t = 0;
    const click = createClickWindow(() => t);
    const seen = [click("a"), ((t = 299), click("a")), ((t = 1000), click("a")), ((t = 1400), click("a")), ((t = 1500), click("b")), ((t = 1600), click("b"))];
    expect(seen).toEqual([false, true, false, false, false, true]);
  });
});

describe("assignment marks", () => {
  test.each([
    [[], {}],
    [["#22c55e"], { border: "2px solid #22c55e" }],
    [["#22c55e", "#3b82f6"], { border: "2px solid transparent", borderImage: "linear-gradient(to right, #22c55e 0.00% 50.00%, #3b82f6 50.00% 100%) 1" }],
    [["#1", "#2", "#3"], { border: "2px solid transparent", borderImage: "linear-gradient(to right, #1 0.00% 33.33%, #2 33.33% 66.67%, #3 66.67% 100%) 1" }],
  ])("border for %j", (colors, want) => expect(assignedBorder(colors)).toEqual(want));

  test("tooltip and snapped-frame name", () => {
    expect(assignedTooltip(["Bible", "Notes"])).toBe("Background for Bible + Notes");
    expect(frameName("clip.final.mp4")).toBe("clip.final (Frame)");
  });
});

describe("tab listing and reorder", () => {
  const item = (id: string, extra: Partial<MediaItem> = {}): MediaItem => ({
    id, name: id + ".png", type: "image", url: "/m/" + id, category: "background", fileSize: 1, format: "", timestamp: 0, ...extra,
  });
  const items = [
    item("dawn", { timestamp: 3 }),
    item("Sunset", { timestamp: 5, folderPath: "evening" }),
    item("sunrise", { timestamp: 9, folderPath: "morning/early" }),
    item("noon", { order: 1 }),
    item("dusk", { order: 0 }),
  ];

  test("a search matches names in every folder; without one only the current folder shows, in stored order", () => {
    expect(shownItems(items, "", " SUN ").map((i) => i.id)).toEqual(["sunrise", "Sunset"]);
    expect(shownItems(items, "", "").map((i) => i.id)).toEqual(["dusk", "noon", "dawn"]);
    expect(shownItems(items, "morning/early", "").map((i) => i.id)).toEqual(["sunrise"]);
  });

  test("a dragged item takes the target's place in the whole list and every item gets its index as order", () => {
    const next = reorderedItems(items, "dawn", "dusk")!;
    expect(next.map((i) => [i.id, i.order])).toEqual([["dawn", 0], ["dusk", 1], ["noon", 2], ["sunrise", 3], ["Sunset", 4]]);
    expect(reorderedItems(items, "dawn", "dawn")).toBeNull();
    expect(reorderedItems(items, "gone", "dawn")).toBeNull();
  });
});
