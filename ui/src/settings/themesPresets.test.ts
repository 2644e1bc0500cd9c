import { beforeEach, describe, expect, test } from "vitest";
import { ENTER_PRESETS, EXIT_PRESETS, presetLabel } from "./animationPresets";
import { applyTheme, parseHexColour, THEME_COLOR_KEYS, THEMES } from "./themes";

const prop = (name: string) => document.documentElement.style.getPropertyValue(name);

describe("themes", () => {
  beforeEach(() => {
    document.documentElement.removeAttribute("style");
    document.documentElement.removeAttribute("data-theme");
    localStorage.clear();
  });

  test("eleven themes, default-dark first, each with exactly the nine colours", () => {
    expect(THEMES).toHaveLength(11);
    expect(THEMES[0].id).toBe("default-dark");
    for (const th of THEMES) expect(Object.keys(th.colors).sort()).toEqual([...THEME_COLOR_KEYS].sort());
  });

  test.each(THEMES.map((th) => [th.id, th]))("%s writes every variable and its channel form", (id, th) => {
    expect(applyTheme(id).id).toBe(id);
    expect(document.documentElement.getAttribute("data-theme")).toBe(id);
    expect(localStorage.getItem("kivo_theme")).toBe(id);
    for (const k of THEME_COLOR_KEYS) {
      expect(prop(`--${k}`)).toBe(th.colors[k]);
      expect(prop(`--${k}-ch`)).toBe(parseHexColour(th.colors[k]));
    }
    expect(prop("--card")).toBe(th.colors.panel);
    expect(prop("--popover")).toBe(th.colors.surface);
    expect(prop("--input")).toBe(th.colors.surface);
    expect(prop("--ring")).toBe(th.colors.primary);
    expect(prop("--text-primary")).toBe(th.colors.foreground);
    expect(prop("--secondary-foreground-ch")).toBe(parseHexColour(th.colors.foreground));
    expect(prop("--text-secondary")).toBe(th.colors["muted-foreground"]);
    expect(prop("--primary-rgb")).toBe(parseHexColour(th.colors.primary)!.split(" ").join(", "));
  });

  test("an unknown id applies and stores default-dark", () => {
    expect(applyTheme("no-such-theme").id).toBe("default-dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("default-dark");
    expect(localStorage.getItem("kivo_theme")).toBe("default-dark");
  });

  test.each([
    ["default-dark", "#000000", "#ffffff"],
    ["kivo-monochrome", "#000000", "#000000"],
    ["kivo-emerald", "#000000", "#ffffff"],
    ["kivo-crimson", "#ffffff", "#ffffff"],
    ["monokai", "#ffffff", "#ffffff"],
    ["kivo-amber", "#000000", "#000000"],
  ])("%s: text on primary %s, on accent %s", (id, onPrimary, onAccent) => {
    applyTheme(id);
    expect(prop("--primary-foreground")).toBe(onPrimary);
    expect(prop("--accent-foreground")).toBe(onAccent);
    expect(prop("--primary-foreground-ch")).toBe(onPrimary === "#000000" ? "0 0 0" : "255 255 255");
  });

  test.each([
    ["#fff", "255 255 255"],
    [" #12345678 ", "18 52 86"],
    ["#1E1E1E", "30 30 30"],
    ["123456", undefined],
    ["#12345", undefined],
    ["#ggg", undefined],
  ])("parseHexColour(%j)", (text, expected) => expect(parseHexColour(text)).toBe(expected));
});

describe("animation presets", () => {
  test("41 enter and 26 exit presets, both starting with None (Instant)", () => {
    expect(ENTER_PRESETS).toHaveLength(41);
    expect(EXIT_PRESETS).toHaveLength(26);
    expect(ENTER_PRESETS[0]).toEqual({ value: "none", label: "None (Instant)" });
    expect(EXIT_PRESETS[0]).toEqual({ value: "none", label: "None (Instant)" });
    for (const both of ["tada", "hinge"]) {
      expect(ENTER_PRESETS.some((p) => p.value === both)).toBe(true);
      expect(EXIT_PRESETS.some((p) => p.value === both)).toBe(true);
    }
    expect(ENTER_PRESETS.filter((p) => p.value.startsWith("char"))).toHaveLength(12);
    expect(new Set(ENTER_PRESETS.map((p) => p.value)).size).toBe(41);
  });

  test.each([
    ["fadeInDown", "Fade In Down"],
    ["jackInTheBox", "Jack In The Box"],
    ["shakeX", "Shake X"],
    ["scrollUpZoomTwinkleTwice", "Scroll Up Zoom Twinkle Twice"],
    ["heartBeat", "Heart Beat"],
    ["charFlip3D", "Character 3D Flip"],
    ["charFontPop", "Character Font Pop & Scale"],
    ["lightSpeedOutRight", "Light Speed Out Right"],
  ])("label of %s", (value, label) => expect(presetLabel(value)).toBe(label));
});
