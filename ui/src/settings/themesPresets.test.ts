import { beforeEach, describe, expect, test } from "vitest";
import { ENTER_PRESETS, EXIT_PRESETS, presetLabel } from "./animationPresets";
import { applyTheme, parseHexColour, THEME_COLOR_KEYS, THEMES, themeProperties } from "./themes";

const prop = (name: string) => document.documentElement.style.getPropertyValue(name);

describe("themes", () => {
  beforeEach(() => {
    document.documentElement.removeAttribute("style");
    document.documentElement.removeAttribute("data-theme");
    localStorage.clear();
  });

  test("ids are unique, the fallback comes first, and every colour is a full hex colour", () => {
    expect(new Set(THEMES.map((th) => th.id)).size).toBe(THEMES.length);
    expect(THEMES[0].id).toBe("default-dark");
    for (const th of THEMES) {
      expect(Object.keys(th.colors).sort()).toEqual([...THEME_COLOR_KEYS].sort());
      // A colour that does not parse leaves its channel property unset and the page half-coloured.
      for (const k of THEME_COLOR_KEYS) expect(th.colors[k], `${th.id} ${k}`).toMatch(/^#[0-9a-f]{6}$/);
    }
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

// WCAG contrast ratio of two "#rrggbb" colours.
function contrast(a: string, b: string): number {
  const lum = (hex: string) => {
    const [r, g, bl] = parseHexColour(hex)!.split(" ").map((c) => {
      const v = Number(c) / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// `top` laid over `base` at `alpha`, as the tinted rows and tabs paint it.
function over(base: string, top: string, alpha: number): string {
  const b = parseHexColour(base)!.split(" ").map(Number);
  const t = parseHexColour(top)!.split(" ").map(Number);
  return "#" + b.map((c, i) => Math.round(c + (t[i] - c) * alpha).toString(16).padStart(2, "0")).join("");
}

// What the stylesheet writes on what: body text and labels need 4.5:1, the primary colour used
// for highlights, active tabs and button fills 3:1.
const PAIRS: [string, (p: Record<string, string>) => [string, string], number][] = [
  ["text on the page", (p) => [p["--foreground"], p["--background"]], 4.5],
  ["text on panels", (p) => [p["--foreground"], p["--panel"]], 4.5],
  ["text on cards and popovers", (p) => [p["--foreground"], p["--surface"]], 4.5],
  ["text on a selected row", (p) => [p["--foreground"], over(p["--panel"], p["--primary"], 0.12)], 4.5],
  ["labels on the page", (p) => [p["--muted-foreground"], p["--background"]], 4.5],
  ["labels on panels", (p) => [p["--muted-foreground"], p["--panel"]], 4.5],
  ["labels on cards", (p) => [p["--muted-foreground"], p["--surface"]], 4.5],
  ["highlights on panels", (p) => [p["--primary"], p["--panel"]], 3],
  ["highlights on cards", (p) => [p["--primary"], p["--surface"]], 3],
  ["the active header tab", (p) => [p["--primary"], over(p["--background"], p["--primary"], 0.12)], 3],
  ["text on primary buttons", (p) => [p["--primary-foreground"], p["--primary"]], 3],
];

describe("every theme keeps its text readable", () => {
  test.each(THEMES.map((th) => [th.id, th]))("%s", (_id, th) => {
    const props = themeProperties(th);
    const failing = PAIRS.flatMap(([what, pick, min]) => {
      const [fg, bg] = pick(props);
      const ratio = contrast(fg, bg);
      return ratio < min ? [`${what}: ${fg} on ${bg} is ${ratio.toFixed(2)}:1, needs ${min}:1`] : [];
    });
    expect(failing).toEqual([]);
  });
});

describe("animation presets", () => {
  test.each([
    ["enter", ENTER_PRESETS],
    ["exit", EXIT_PRESETS],
  ] as const)("every %s preset can be told apart in the picker, None (Instant) first", (_kind, list) => {
    expect(list[0]).toEqual({ value: "none", label: "None (Instant)" });
    expect(new Set(list.map((p) => p.value)).size).toBe(list.length);
    expect(new Set(list.map((p) => p.label)).size).toBe(list.length);
    for (const p of list) expect(p.label.trim(), p.value).not.toBe("");
    for (const both of ["tada", "hinge"]) expect(list.some((p) => p.value === both)).toBe(true);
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
