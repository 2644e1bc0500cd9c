// Content kinds are asked through their rows: a surface looks up a kind's row or face and holds no
// branch per kind. A decision by kind anywhere else in the pages fails here, except those the list
// below still holds (each file with its exact count and why it is left).
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { CONTENT_TYPES } from "../contentTypes";
import { KIND_ROWS, KINDS_BY_NAME, kindRow } from ".";
import { isSongContent, isVerseContent } from "../records";

const SRC = path.resolve(__dirname, "../..");
const NAMES = Object.keys(KINDS_BY_NAME).join("|");
// A name compared with ===/!== or a case label. A comparison whose other side is a row's
// `shownAs` or a family is counted once above; one with a member `kind` or `style` reads what a
// kind's audience face drew (`content.kind === "media"`, `c.style === "songs"`), which the row
// answered, so it does not count. A plain `kind` or `style` variable compared with a kind's name is
// a decision by kind and counts.
const COMPARED = new RegExp(
  `(?<!(?:shownAs|\\.kind|\\.style|familyOf\\([^)]*\\))\\s*)[!=]==\\s*"(?:${NAMES})"(?![\\w])|"(?:${NAMES})"\\s*[!=]==(?!\\s*[\\w.?]*(?:shownAs|\\.kind|\\.style)\\b)|case\\s+"(?:${NAMES})"\\s*:`,
  "g",
);

/**
 * A decision by kind: a row named (`KINDS.x`), a kind's guard (`isVerseContent`), a question of
 * one kind (`isShownAs(…)`, `shownAs === "x"`, `familyOf(…) === "x"`, a row's `media` compared)
 * or one of the names above compared. Asking a row for its face (`kindRow(t)?.preview`) is not.
 */
const DECIDES = new RegExp(
  [
    String.raw`\bKINDS\.\w+`,
    String.raw`\bis(?:Verse|Song|Note|Slide|Media|MediaPlayer|Browser|Game)Content\b`,
    String.raw`\bisShownAs\(`,
    String.raw`shownAs(?:Of\([^)]*\))?\s*[!=]==\s*"`,
    String.raw`"\w+"\s*[!=]==\s*[\w.?()]*shownAs\b`,
    String.raw`\bfamily(?:Of\([^)]*\))?\s*[!=]==\s*"`,
    String.raw`\)\?\.media\s*[!=]==\s*"`,
  ].join("|"),
  "g",
);

/** Import and re-export lines name a guard without deciding anything. */
const IMPORT_LINE = /^\s*(?:import\b|export\s+(?:type\s+)?\{)/;

/**
 * The places outside the kinds' folders that still decide by kind, each file with its exact count
 * and why it is left. A new decision belongs in a kind's row or face instead.
 */
const LEFT: Readonly<Record<string, [number, string]>> = {
  "bible/panels/BibleLibraryTab.tsx": [1, "the Bible's own tab panel (the verse kind's hosted tab) loads its chapters only while its own tab is open"],
  "bible/panels/BibleVerseView.tsx": [2, "the Bible's own verse list (the verse kind's item panel) loads while its own tab is open and marks the live verse"],
  "live/phone.ts": [1, "a phone's song command builds on the song that is live: the command is the song's own"],
  "live/resolve.ts": [2, "the resolvers build each kind's record"],
  "output/lowerthird/lowerThirdModel.ts": [3, "the lower third's feed reads a verse, a song and a note"],
  "output/receiver.ts": [1, "the output page keeps a game's state while a game is live"],
  "output/render/LiveBackdrop.tsx": [1, "the live backdrop holds a game's own background"],
  "output/stage/StageDisplay.tsx": [3, "the stage display's next-slide line reads a song and a note"],
  "output/teleprompter/autoAdvance.ts": [1, "the teleprompter advances only a live song"],
};

/**
 * Folders that hold the kinds' own tables and faces: the kinds' rows, their live rules, the
 * console's, the outputs', the library column's, the phone's, the voice hub's and the slide
 * editor's faces, the games' table; and the records' guards themselves.
 */
const OWN_TABLES = [
  "content/kinds/", "live/kinds/", "console/kinds/", "output/kinds/", "library/kinds/", "phone/kinds/", "voice/kinds/", "settings/kinds/", "games/", "content/records.ts",
];

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return name === "test" || name === "node_modules" ? [] : sources(full);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [full] : [];
  });
}

describe("content kinds", () => {
  it("every name of a kind leads to its row, and the old tables are views of the rows", () => {
    for (const row of KIND_ROWS) {
      for (const name of [row.type, ...(row.aliases ?? [])]) {
        expect(kindRow(name)).toBe(row);
        expect(CONTENT_TYPES[name]).toBe(row);
      }
    }
    expect(kindRow("toString")).toBeUndefined();
    expect(isVerseContent({ type: "bible", verse: {} } as { type: string })).toBe(true);
    expect(isSongContent({ type: "song" })).toBe(false);
    expect(isSongContent(null)).toBe(false);
  });

  it("a kind's name compared counts, unless the other side is what a row or an audience face answered", () => {
    const count = (line: string) => line.match(COMPARED)?.length ?? 0;
    const cases: [string, number][] = [
      ['const s = kind === "songs" ? a : b;', 1],
      ['if (style !== "notes") return;', 1],
      ['if ("bible" === kind) return;', 1],
      ['case "media":', 1],
      ['shown.kind === "media" ? shown.url : ""', 0],
      ['if ("game" === shown.kind) return;', 0],
      ['shown.kind === "text" && shown.style !== "notes"', 0],
      ['row.shownAs === "song"', 0],
      ['familyOf(t) === "bible"', 0],
      ['const fileKind = kind === "pdf";', 0],
    ];
    for (const [line, hits] of cases) expect(count(line), line).toBe(hits);
  });

  it("no page decides by kind outside the kinds' rows and faces, beyond what is listed", () => {
    const found: Record<string, number> = {};
    for (const file of sources(SRC)) {
      const rel = path.relative(SRC, file).split(path.sep).join("/");
      if (OWN_TABLES.some((dir) => rel.startsWith(dir))) continue;
      const text = readFileSync(file, "utf8").split("\n").filter((line) => !IMPORT_LINE.test(line)).join("\n");
      const hits = (text.match(DECIDES)?.length ?? 0) + (text.match(COMPARED)?.length ?? 0);
      if (hits > 0) found[rel] = hits;
    }
    const left = Object.fromEntries(Object.entries(LEFT).map(([file, [count]]) => [file, count]));
    expect(found).toEqual(left);
    for (const [file, [, reason]] of Object.entries(LEFT)) expect(reason, file).not.toBe("");
  });
});
