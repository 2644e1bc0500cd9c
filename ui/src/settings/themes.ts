// The colour themes and their application onto the root element's custom properties.

export type ThemeColorKey =
  | "background" | "panel" | "surface" | "border" | "foreground"
  | "primary" | "accent" | "muted" | "muted-foreground";

export interface Theme {
  id: string;
  name: string;
  colors: Record<ThemeColorKey, string>;
}

export const THEME_COLOR_KEYS: readonly ThemeColorKey[] = [
  "background", "panel", "surface", "border", "foreground", "primary", "accent", "muted", "muted-foreground",
];

const t = (id: string, name: string, c: string[]): Theme => ({
  id,
  name,
  colors: Object.fromEntries(THEME_COLOR_KEYS.map((k, i) => [k, c[i]])) as Record<ThemeColorKey, string>,
});

// Text stays readable in every theme: body text and labels at 4.5:1 or more on the page, panels and
// cards, the primary colour (highlights, active tabs, button fills) at 3:1 or more.
export const THEMES: readonly Theme[] = [
  t("default-dark", "Kivo Midnight (Default)", ["#1e1e1e", "#252526", "#2d2d30", "#2a2a2a", "#d4d4d4", "#ffffff", "#37373d", "#2a2a2a", "#9e9e9e"]),
  t("github-dark", "Kivo Carbon", ["#0d1117", "#161b22", "#21262d", "#30363d", "#c9d1d9", "#58a6ff", "#1f6feb", "#161b22", "#8b949e"]),
  t("monokai", "Kivo Neon", ["#272822", "#1e1f1c", "#35362c", "#121210", "#f8f8f2", "#f92672", "#75715e", "#49483e", "#b3ad94"]),
  t("solarized-dark", "Kivo Oceanic", ["#002b36", "#073642", "#0a3a46", "#00212b", "#b4bfbf", "#268bd2", "#2aa198", "#073642", "#93a1a1"]),
  t("one-dark-pro", "Kivo Eclipse", ["#282c34", "#21252b", "#2c313a", "#181a1f", "#abb2bf", "#61afef", "#3e4451", "#2c313c", "#9299a5"]),
  t("kivo-nebula", "Kivo Nebula", ["#13111c", "#1a1726", "#232034", "#2f2b45", "#e2e0ed", "#a78bfa", "#8b5cf6", "#1f1c2e", "#948fa8"]),
  t("kivo-emerald", "Kivo Emerald", ["#0d1412", "#131c19", "#1b2823", "#243730", "#e0ede9", "#10b981", "#059669", "#16231f", "#7d978f"]),
  t("kivo-amber", "Kivo Amber", ["#14120e", "#1c1813", "#26211a", "#362e24", "#ede6db", "#f59e0b", "#d97706", "#211d16", "#9c9080"]),
  t("kivo-velvet", "Kivo Velvet", ["#17141a", "#1f1a23", "#29232f", "#393041", "#ece6f0", "#f472b6", "#ec4899", "#231d27", "#9b8f9f"]),
  t("kivo-crimson", "Kivo Crimson", ["#140f10", "#1c1516", "#261d1f", "#382a2d", "#ede4e5", "#f43f5e", "#e11d48", "#21181a", "#9c878a"]),
  t("kivo-monochrome", "Kivo Monochrome (Black & White)", ["#000000", "#0d0d0d", "#171717", "#2a2a2a", "#ffffff", "#ffffff", "#e4e4e7", "#121212", "#a1a1aa"]),
];

export const THEME_STORAGE_KEY = "kivo_theme";

export function findTheme(id: string | null | undefined): Theme {
  return THEMES.find((th) => th.id === id) ?? THEMES[0];
}

/** "#rgb", "#rrggbb" or "#rrggbbaa" as "R G B" in decimal; undefined for anything else. */
export function parseHexColour(text: string): string | undefined {
  const s = text.trim();
  if (!s.startsWith("#")) return undefined;
  let hex = s.slice(1);
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  else if (hex.length === 8) hex = hex.slice(0, 6);
  if (!/^[0-9a-fA-F]{6}$/.test(hex)) return undefined;
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(" ");
}

function isLight(channels: string): boolean {
  const [r, g, b] = channels.split(" ").map(Number);
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.5;
}

/** Black text on a light colour, white on a dark one or one that does not parse. */
function foregroundOn(colour: string): [string, string] {
  const ch = parseHexColour(colour);
  return ch && isLight(ch) ? ["#000000", "0 0 0"] : ["#ffffff", "255 255 255"];
}

/** The properties a theme writes onto the root element, in the order they are set. */
export function themeProperties(theme: Theme): Record<string, string> {
  const p: Record<string, string> = {};
  const c = theme.colors;
  const set = (name: string, colour: string, always: boolean) => {
    const ch = parseHexColour(colour);
    if (always || ch) p[`--${name}`] = colour;
    if (ch) p[`--${name}-ch`] = ch;
  };
  for (const key of THEME_COLOR_KEYS) set(key, c[key], true);
  const primary = parseHexColour(c.primary);
  if (primary) {
    p["--primary-rgb"] = primary.split(" ").join(", ");
    set("ring", c.primary, false);
  }
  set("text-primary", c.foreground, true);
  for (const n of ["card-foreground", "popover-foreground", "secondary-foreground"]) set(n, c.foreground, false);
  set("text-secondary", c["muted-foreground"], true);
  set("card", c.panel, true);
  set("popover", c.surface, true);
  for (const n of ["secondary", "input"]) set(n, c.surface, false);
  const [pf, pfCh] = foregroundOn(c.primary);
  p["--primary-foreground"] = pf;
  p["--primary-foreground-ch"] = pfCh;
  const [af, afCh] = foregroundOn(c.accent);
  p["--accent-foreground"] = af;
  p["--accent-foreground-ch"] = afCh;
  return p;
}

/** Applies the theme with that id (the first theme for an unknown id) and returns it. */
export function applyTheme(id: string | null | undefined, doc: Document = document): Theme {
  const theme = findTheme(id);
  const root = doc.documentElement;
  root.setAttribute("data-theme", theme.id);
  for (const [name, value] of Object.entries(themeProperties(theme))) root.style.setProperty(name, value);
  try {
    doc.defaultView?.localStorage.setItem(THEME_STORAGE_KEY, theme.id);
  } catch {
    // The theme still applies; it is only not remembered.
  }
  return theme;
}

/** Text colour on the theme's primary colour: the theme's own --primary-foreground. */
export function textOnPrimary(themeId: string): string {
  return foregroundOn(findTheme(themeId).colors.primary)[0];
}
