import JSZip from "jszip";
import { describe, expect, test, vi } from "vitest";
import { ingestFontFiles, skipSummary, type CustomFont, type FileLike } from "./fontIngest";

const TTF = [0x00, 0x01, 0x00, 0x00, 1, 2, 3];
const OTF = [..."OTTO"].map((c) => c.charCodeAt(0)).concat([9, 9]);
const WOFF2 = [..."wOF2"].map((c) => c.charCodeAt(0)).concat([7]);
const TTC = [..."ttcf"].map((c) => c.charCodeAt(0)).concat([1]);
const TEXT = [..."hello world"].map((c) => c.charCodeAt(0));

const file = (name: string, bytes: number[] | Uint8Array): FileLike => ({
  name,
  arrayBuffer: async () => new Uint8Array(bytes).buffer,
});

async function zip(entries: Record<string, number[] | Uint8Array>): Promise<Uint8Array> {
  const z = new JSZip();
  for (const [name, bytes] of Object.entries(entries)) z.file(name, new Uint8Array(bytes));
  return z.generateAsync({ type: "uint8array" });
}

// The core's font folder as the upload command sees it.
function store(installed: string[] = []) {
  const uploaded: string[] = [];
  const deps = {
    listInstalled: vi.fn(async (): Promise<CustomFont[]> => installed.map((name) => ({ name, path: `/f/${name}.ttf` }))),
    upload: vi.fn(async (filename: string, _bytes: Uint8Array) => {
      uploaded.push(filename);
      const stored = filename.slice(filename.indexOf("_") + 1);
      return { name: stored.replace(/\.[^.]+$/, ""), path: `/fonts/${filename}` };
    }),
    register: vi.fn(async () => true),
    now: () => 42,
  };
  return { deps, uploaded };
}

describe("font ingest", () => {
  test("a pack with two fonts and a __MACOSX folder adds the two", async () => {
    const { deps, uploaded } = store();
    const pack = await zip({
      "Roboto/Roboto-Regular.ttf": TTF,
      "Roboto/Roboto-Bold.ttf": TTF,
      "__MACOSX/Roboto/._Roboto-Regular.ttf": TEXT,
      ".hidden.ttf": TTF,
    });
    const r = await ingestFontFiles([file("Roboto.zip", pack)], deps);
    expect(r.fonts.map((f) => f.name)).toEqual(["Roboto-Regular", "Roboto-Bold"]);
    expect(uploaded).toEqual(["42_Roboto-Regular.ttf", "42_Roboto-Bold.ttf"]);
    expect(r.skipped).toEqual([]);
    expect(deps.register).toHaveBeenCalledTimes(2);
  });

  test("picked files: each skip reason, renamed kinds and duplicates", async () => {
    const { deps, uploaded } = store(["existing"]);
    const r = await ingestFontFiles(
      [
        file("Logo.otc", OTF),
        file("Old.eot", TTF),
        file("notes.txt", TEXT),
        file("Sneaky.ttf", TTC),
        file("MyFont.bin", WOFF2),
        file("Display", OTF),
        file("EXISTING.ttf", TTF),
        file("tiny.ttf", [0, 1]),
      ],
      deps,
    );
    expect(r.skipped).toEqual([
      { filename: "Logo.otc", reason: "font-collection" },
      { filename: "Old.eot", reason: "unsupported-format" },
      { filename: "notes.txt", reason: "not-a-font" },
      { filename: "Sneaky.ttf", reason: "font-collection" },
      { filename: "EXISTING.ttf", reason: "already-installed" },
      { filename: "tiny.ttf", reason: "not-a-font" },
    ]);
    expect(uploaded).toEqual(["42_MyFont.woff2", "42_Display.otf"]);
    // A second copy of a font just added in the same batch is a duplicate too.
    const again = await ingestFontFiles([file("A.ttf", TTF), file("a.TTF", TTF)], store().deps);
    expect(again.fonts).toHaveLength(1);
    expect(again.skipped).toEqual([{ filename: "a.TTF", reason: "already-installed" }]);
  });

  test("a text file in a pack is passed over; a pack with nothing usable is skipped as such", async () => {
    const { deps } = store();
    const r = await ingestFontFiles([file("junk.zip", await zip({ "notes.txt": TEXT }))], deps);
    expect(r.skipped).toEqual([{ filename: "junk.zip", reason: "no-fonts-in-archive" }]);
    expect(skipSummary(r.skipped)).toBe("junk.zip — contained no usable fonts");
  });

  test("nesting stops at depth two and a pack is read to 500 entries", async () => {
    const inner = await zip({ "Deep.ttf": TTF });
    const middle = await zip({ "Middle.ttf": TTF, "inner.zip": inner });
    const outer = await zip({ "Outer.ttf": TTF, "middle.zip": middle });
    const { deps, uploaded } = store();
    await ingestFontFiles([file("outer.zip", outer)], deps);
    expect(uploaded).toEqual(["42_Outer.ttf", "42_Middle.ttf"]);

    const many: Record<string, number[]> = {};
    for (let i = 0; i < 600; i++) many[`F${i}.ttf`] = TTF;
    const big = store();
    const r = await ingestFontFiles([file("many.zip", await zip(many))], big.deps);
    expect(r.fonts).toHaveLength(500);
  });

  test("failures stay with their file: a broken pack, a refused upload", async () => {
    const { deps } = store();
    deps.upload.mockImplementationOnce(async () => {
      throw "Not a valid font file: 42_Bad.ttf";
    });
    deps.listInstalled.mockRejectedValueOnce(new Error("offline"));
    const r = await ingestFontFiles([file("Bad.ttf", TTF), file("broken.zip", [1, 2, 3, 4]), file("Good.ttf", TTF)], deps);
    expect(r.failed).toEqual([
      { filename: "Bad.ttf", message: "Not a valid font file: 42_Bad.ttf" },
      { filename: "broken.zip", message: "Could not open archive: broken.zip" },
    ]);
    expect(r.fonts.map((f) => f.name)).toEqual(["Good"]);
  });

  test.each([
    [[], ""],
    [[{ filename: "a.eot", reason: "unsupported-format" as const }], "a.eot — not a format this app can render"],
    [
      [
        { filename: "x.txt", reason: "not-a-font" as const },
        { filename: "y.txt", reason: "not-a-font" as const },
        { filename: "z.txt", reason: "not-a-font" as const },
      ],
      "x.txt — not a font file (+2 more)",
    ],
  ])("skip summary %#", (skipped, text) => expect(skipSummary(skipped)).toBe(text));
});
