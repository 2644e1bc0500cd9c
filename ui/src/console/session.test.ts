import { describe, expect, it } from "vitest";
import { moveCarriedValue, moveLibraryRoot, moveLocation } from "./session";

const from = "/home/old/Documents/Kivo/Library";
const to = "/home/new/Documents/Kivo/Library";

describe("a package's media locations in another library", () => {
  it("every stored form of a library path moves; anything else stays", () => {
    const cases: [string, string][] = [
      [`${from}/Media/images/a b.png`, `${to}/Media/images/a b.png`],
      [`file://${from}/Media/images/a b.png`, `file://${to}/Media/images/a b.png`],
      [`file://${encodeURI(`${from}/Media/images/a b.png`)}`, `file://${to}/Media/images/a b.png`],
      // Local-file addresses of an earlier run, of both window hosts.
      [`http://127.0.0.1:41234/tok3n/__kivo/file/${encodeURIComponent(`${from}/Media/videos/v.webm`)}`, `file://${to}/Media/videos/v.webm`],
      [`asset://localhost/${encodeURIComponent(`${from}/Media/audio/s.mp3`)}`, `file://${to}/Media/audio/s.mp3`],
      // Not below the old root, or no location at all.
      [`file://${from}X/a.png`, `file://${from}X/a.png`],
      [`http://127.0.0.1:41234/tok3n/__kivo/file/${encodeURIComponent("/elsewhere/a.png")}`, `http://127.0.0.1:41234/tok3n/__kivo/file/${encodeURIComponent("/elsewhere/a.png")}`],
      [`https://example.org${from}/a.png`, `https://example.org${from}/a.png`],
      [`see ${from}/a.png`, `see ${from}/a.png`],
      ["indexeddb://m1", "indexeddb://m1"],
    ];
    for (const [before, after] of cases) expect(moveLocation(before, from, to), before).toBe(after);
    expect(moveLibraryRoot({ items: [{ url: `file://${from}/Media/a.png`, n: 1 }], [`${from}/k`]: true }, from, to)).toEqual({
      items: [{ url: `file://${to}/Media/a.png`, n: 1 }],
      [`${to}/k`]: true,
    });
  });

  it("carried keys move inside their JSON text and keep it when nothing moves", () => {
    expect(moveCarriedValue(`file://${from}/Media/a.png`, from, to)).toBe(`file://${to}/Media/a.png`);
    expect(JSON.parse(moveCarriedValue(JSON.stringify([{ image: `${from}/Media/o.png` }]), from, to))).toEqual([{ image: `${to}/Media/o.png` }]);
    expect(moveCarriedValue(JSON.stringify(`${from}/x.png`), from, to)).toBe(JSON.stringify(`${to}/x.png`));
    const untouched = '[ {"ref": "John 3:16"} ]';
    expect(moveCarriedValue(untouched, from, to)).toBe(untouched);
    expect(moveCarriedValue("5", from, to)).toBe("5");
  });
});
