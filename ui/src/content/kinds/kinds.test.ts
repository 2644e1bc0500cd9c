// Content kinds are asked through their rows: a type string compared anywhere else in the pages
// fails here, except the comparisons the list below still holds (each file with its exact count).
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { CONTENT_TYPES } from "../contentTypes";
import { KIND_ROWS, KINDS_BY_NAME, kindRow } from ".";
import { isSongContent, isVerseContent } from "../records";

const SRC = path.resolve(__dirname, "../..");
const NAMES = Object.keys(KINDS_BY_NAME).join("|");
// A name compared with ===/!== or a case label; a comparison whose other side is a row's
// `shownAs` or an audience `kind` asks the row, so it does not count.
const COMPARED = new RegExp(
  `(?<!(?:shownAs|kind|style|familyOf\\([^)]*\\))\\s*)[!=]==\\s*"(?:${NAMES})"(?![\\w])|"(?:${NAMES})"\\s*[!=]==(?!\\s*[\\w.?]*(?:shownAs|kind)\\b)|case\\s+"(?:${NAMES})"\\s*:`,
  "g",
);

/**
 * Where the pages still compare one of these names; each entry is the exact count left. None is
 * left: a new comparison belongs in a kind's row instead.
 */
const LEFT: Readonly<Record<string, number>> = {};

/** Folders that hold their own tables of these names: the kinds themselves, the games' table. */
const OWN_TABLES = ["content/kinds/", "games/"];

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

  it("no page compares a content type string outside the rows, beyond what is listed", () => {
    const found: Record<string, number> = {};
    for (const file of sources(SRC)) {
      const rel = path.relative(SRC, file).split(path.sep).join("/");
      if (OWN_TABLES.some((dir) => rel.startsWith(dir))) continue;
      const hits = readFileSync(file, "utf8").match(COMPARED)?.length ?? 0;
      if (hits > 0) found[rel] = hits;
    }
    expect(found).toEqual(LEFT);
  });
});
