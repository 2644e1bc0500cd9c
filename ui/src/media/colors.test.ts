import { beforeEach, describe, expect, test } from "vitest";
import {
  colorName,
  CUSTOM_COLORS_KEY,
  hexToRgbText,
  HEX_ERROR,
  loadCustomColors,
  makeCustomColor,
  removedColorsNotice,
  saveCustomColors,
  subscribeCustomColors,
  shownColor,
} from "./colors";

beforeEach(() => localStorage.clear());

describe("hex validation", () => {
  test.each([
    ["1e40af", "", { id: "custom-color-7", name: "Color #1E40AF", hex: "#1E40AF", isCustom: true }],
    ["  #abc ", " Warm ", { id: "custom-color-7", name: "Warm", hex: "#ABC", isCustom: true }],
    ["#12345", "", { id: "custom-color-7", name: "Color #12345", hex: "#12345", isCustom: true }],
    ["#12345678", "n", { id: "custom-color-7", name: "n", hex: "#12345678", isCustom: true }],
    ["#12", "", { error: HEX_ERROR }],
    ["#12G45F", "", { error: HEX_ERROR }],
    ["#123456789", "", { error: HEX_ERROR }],
    ["", "", { error: HEX_ERROR }],
  ])("makeCustomColor(%j, %j)", (hex, name, want) => {
    expect(makeCustomColor(hex, name, 7)).toEqual(want);
  });

  test.each([
    ["#abc", "rgb(170, 187, 204)"],
    ["#1E40AF", "rgb(30, 64, 175)"],
    ["#12345", "#12345"],
    ["nope", "nope"],
  ])("hexToRgbText %s", (hex, want) => expect(hexToRgbText(hex)).toBe(want));
});

describe("shown colour and its name", () => {
  test.each([
    ["color:#0a1128", "", "#0A1128", "Midnight Navy"],
    ["#1e40af", "", "#1E40AF", "Royal Blue"],
    ["media-id", "color:#abcdef", "#ABCDEF", "#ABCDEF"],
    ["media-id", "/lib/a.png", "#000000", "Pure Black"],
    ["", "#ff0000", "#FF0000", "Mine"],
  ])("context %s, active %s", (ctx, active, hex, name) => {
    expect(shownColor(ctx, active)).toBe(hex);
    expect(colorName(hex, [{ id: "c", name: "Mine", hex: "#ff0000", isCustom: true }])).toBe(name);
  });
});

describe("custom colour list", () => {
  test("entries without string fields and unreadable values are dropped; each save is announced", () => {
    localStorage.setItem(CUSTOM_COLORS_KEY, "{oops");
    expect(loadCustomColors()).toEqual([]);
    localStorage.setItem(CUSTOM_COLORS_KEY, JSON.stringify([{ id: "a", name: "A", hex: "#000" }, { id: 3, name: "B", hex: "#111" }, null]));
    expect(loadCustomColors().map((c) => c.id)).toEqual(["a"]);

    const heard: unknown[] = [];
    const off = subscribeCustomColors((n) => heard.push(n));
    const one = makeCustomColor("#abc", "", 1) as { id: string };
    const two = makeCustomColor("#abc", "", 2) as { id: string };
    saveCustomColors([one, two] as never, "warn");
    off();
    expect(heard).toEqual([{ kind: "saved", colors: [one, two] }]);
    expect(loadCustomColors().map((c) => [c.id, c.hex])).toEqual([
      ["custom-color-1", "#ABC"],
      ["custom-color-2", "#ABC"],
    ]);
  });

  test.each([[1, "Removed 1 custom color"], [3, "Removed 3 custom colors"]])("notice for %i", (n, text) =>
    expect(removedColorsNotice(n)).toBe(text),
  );
});
