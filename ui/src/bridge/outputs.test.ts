// The output windows are the core's table alone: a page that names a window's type or repeats a
// row's text by hand fails here, except the uses listed below (each file with its exact count and
// why it is no list of the windows).
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { AUDIENCE, OUTPUT_TYPES, outputTypeInAddress, outputWindow, type OutputWindow } from "./outputs";

const SRC = path.resolve(__dirname, "..");

/** Where the pages still write a window's type; none of them lists or decides by the windows. */
const LEFT_TYPES: Readonly<Record<string, { count: number; why: string }>> = {
  "bridge/fakeHost.ts": { count: 1, why: "the console window's own label, which is \"main\" too" },
  "library/panels/SlidesTab.tsx": { count: 1, why: "the click target of a presentation's header" },
  "output/receiver.ts": { count: 1, why: "the receiver's option that carries the stage display's rules" },
  "settings/categories.ts": { count: 1, why: "the lower third's own settings category, whose id the saved order keeps" },
  "console/ConsoleDialogs.tsx": { count: 1, why: "that settings category's panel" },
};

/** Where the pages still write one of the rows' texts. */
const LEFT_TEXTS: Readonly<Record<string, { count: number; why: string }>> = {
  "settings/categories.ts": { count: 1, why: "the lower third's settings category, named like the window" },
};

/** The texts of a row that name the window to the operator or to the desktop. */
function rowTexts(o: OutputWindow): string[] {
  return [o.title, o.label, o.name, o.role, o.menu.label, o.menu.item, o.menu.event, o.toggle.caption, o.toggle.title,
    o.indicator.title, o.close.label, o.close.title, o.ndi.choice, o.ndi.name, o.shortcut.action];
}

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return name === "test" || name === "node_modules" ? [] : sources(full);
    return /\.(tsx?|json)$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [full] : [];
  });
}

/** The page sources and data but the generated contract, by path inside src/, without their comments. */
function pageCode(): [string, string][] {
  const strippedComments = /("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`)|\/\/[^\n]*|\/\*[\s\S]*?\*\//g;
  return sources(SRC)
    .map((file) => [path.relative(SRC, file).split(path.sep).join("/"), file] as const)
    .filter(([rel]) => !/^bridge\/contract\w*\.ts$/.test(rel))
    .map(([rel, file]) => [rel, readFileSync(file, "utf8").replace(strippedComments, (m, text) => text ?? "")]);
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const TYPES = OUTPUT_TYPES.map((o) => escape(o.type)).join("|");
/** A type written as a string. */
const QUOTED = new RegExp(`(["'\`])(?:${TYPES})\\1`, "g");
/** A type written as an object's key. */
const KEY = new RegExp(`(?<![\\w.?$])(${TYPES})\\s*:(?!:)`, "g");

const counts = (entries: Record<string, { count: number }>) => Object.fromEntries(Object.entries(entries).map(([f, e]) => [f, e.count]));

describe("the output windows' table", () => {
  it("has one audience projection, which an absent or unknown type names", () => {
    expect(OUTPUT_TYPES.filter((o) => o.audience)).toEqual([AUDIENCE]);
    expect(outputWindow(undefined)).toBe(AUDIENCE);
    expect(outputWindow("Stage")).toBe(AUDIENCE);
    for (const o of OUTPUT_TYPES) expect(outputWindow(o.type)).toBe(o);
  });

  it.each<[string, string]>([
    ["#projection", AUDIENCE.type],
    ...OUTPUT_TYPES.map((o): [string, string] => [`#projection?type=${o.type}`, o.type]),
    ...OUTPUT_TYPES.map((o): [string, string] => [`#projection?type=${o.type}&x=1`, o.type]),
    // The first "type=" names the window, and a longer word that begins with a type is that type.
    ...OUTPUT_TYPES.filter((o) => !o.audience).map((o): [string, string] => [`#projection?type=${o.type}x`, o.type]),
  ])("the address %s is the %s window's", (hash, type) => expect(outputTypeInAddress(hash)).toBe(type));

  it("no page writes a window's type by hand, beyond what is listed", () => {
    const found: Record<string, number> = {};
    for (const [rel, code] of pageCode()) {
      let hits = code.match(QUOTED)?.length ?? 0;
      // Two or more windows as the keys of one literal are a list of them.
      for (const line of code.split("\n")) {
        const keys = new Set([...line.matchAll(KEY)].map((m) => m[1]));
        if (keys.size > 1) hits += keys.size;
      }
      if (hits > 0) found[rel] = hits;
    }
    expect(found).toEqual(counts(LEFT_TYPES));
  });

  it("no page repeats a row's texts, beyond what is listed", () => {
    const texts = [...new Set(OUTPUT_TYPES.flatMap(rowTexts))];
    const found: Record<string, number> = {};
    for (const [rel, code] of pageCode()) {
      const hits = texts.reduce((n, t) => n + (code.match(new RegExp(`(["'\`])${escape(t)}\\1`, "g"))?.length ?? 0), 0);
      if (hits > 0) found[rel] = hits;
    }
    expect(found).toEqual(counts(LEFT_TEXTS));
  });
});
