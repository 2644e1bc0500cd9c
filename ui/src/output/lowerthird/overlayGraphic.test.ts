import { describe, expect, test } from "vitest";
import { forgetOverlayGraphic, GraphicMemory, OVERLAY_MEMORY_COUNT, readOverlayGraphic } from "./overlayGraphic";

describe("graphic memory", () => {
  test("the least recently used go first, by count and by size; the newest stays however large", () => {
    const m = new GraphicMemory(3, 100);
    m.set("a", "x".repeat(10));
    m.set("b", "x".repeat(10));
    m.set("c", "x".repeat(10));
    expect(m.get("a")).toBeDefined(); // now the most recent
    m.set("d", "x".repeat(10));
    expect([m.get("b"), m.size, m.chars]).toEqual([undefined, 3, 30]);

    m.set("big", "x".repeat(75)); // past the size cap: the oldest (c) goes
    expect([m.get("c"), m.get("a"), m.get("d"), m.size, m.chars]).toEqual([undefined, "x".repeat(10), "x".repeat(10), 3, 95]);

    m.set("a", "y"); // stored again: its old size no longer counts
    expect([m.size, m.chars]).toEqual([3, 86]);
    m.delete("a");
    m.delete("missing");
    expect([m.size, m.chars]).toEqual([2, 85]);

    m.set("huge", "z".repeat(500));
    expect([m.size, m.chars, m.get("huge")?.length]).toEqual([1, 500, 500]);
  });
});

describe("reading saved graphics", () => {
  function store(records: Record<string, string>) {
    const reads: string[] = [];
    const read = async (id: string) => {
      reads.push(id);
      return id in records ? { id, imageUrl: records[id] } : undefined;
    };
    return { reads, read };
  }

  test("a kept graphic is not read again; one pushed out by newer ones is", async () => {
    const ids = Array.from({ length: OVERLAY_MEMORY_COUNT + 1 }, (_, i) => `g${i}`);
    const { reads, read } = store(Object.fromEntries(ids.map((id) => [id, `data:image/png;base64,${id}`])));
    expect(await Promise.all([readOverlayGraphic("g0", read), readOverlayGraphic("g0", read)])).toEqual([
      "data:image/png;base64,g0",
      "data:image/png;base64,g0",
    ]);
    expect(reads).toEqual(["g0"]); // two lookups at once share one read
    await readOverlayGraphic("g1", read);
    for (const id of ids.slice(2, OVERLAY_MEMORY_COUNT)) await readOverlayGraphic(id, read);
    await readOverlayGraphic("g0", read); // used again: now the most recent
    await readOverlayGraphic(ids[OVERLAY_MEMORY_COUNT], read); // one too many: g1, the oldest, goes
    reads.length = 0;
    await readOverlayGraphic("g0", read);
    await readOverlayGraphic("g1", read);
    expect(reads).toEqual(["g1"]);
  });

  test("a missing graphic is not remembered, and a forgotten one is read afresh", async () => {
    const records: Record<string, string> = {};
    const { reads, read } = store(records);
    expect(await readOverlayGraphic("late", read)).toBe("");
    records.late = "data:image/png;base64,AAAA";
    expect(await readOverlayGraphic("late", read)).toBe("data:image/png;base64,AAAA");
    records.late = "data:image/png;base64,BBBB";
    forgetOverlayGraphic("late");
    expect(await readOverlayGraphic("late", read)).toBe("data:image/png;base64,BBBB");
    expect(reads).toEqual(["late", "late", "late"]);
  });
});
