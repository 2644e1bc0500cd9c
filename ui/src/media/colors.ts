// Colour backgrounds: the presets, the operator's own colours in local storage, and the rules the
// detail panel shows them by.
import { Notices } from "../content/notices";

export interface BgColor {
  id: string;
  name: string;
  hex: string;
  isCustom?: boolean;
}

export const PRESET_BG_COLORS: readonly BgColor[] = [
  { id: "color-black", name: "Pure Black", hex: "#000000" },
  { id: "color-charcoal", name: "Charcoal Dark", hex: "#18181B" },
  { id: "color-slate", name: "Deep Slate", hex: "#1E293B" },
  { id: "color-blue", name: "Royal Blue", hex: "#1E40AF" },
  { id: "color-navy", name: "Midnight Navy", hex: "#0A1128" },
  { id: "color-purple", name: "Deep Purple", hex: "#2E1065" },
  { id: "color-crimson", name: "Crimson Wine", hex: "#4C0519" },
  { id: "color-emerald", name: "Forest Emerald", hex: "#064E3B" },
];

export const CUSTOM_COLORS_KEY = "kivo_custom_bg_colors";
export const HEX_ERROR = "Please enter a valid hex color (e.g. #1E40AF)";

export function isColorValue(value: string | undefined | null): boolean {
  return !!value && (value.startsWith("#") || value.startsWith("color:"));
}

export function loadCustomColors(storage: Storage = localStorage): BgColor[] {
  try {
    const parsed = JSON.parse(storage.getItem(CUSTOM_COLORS_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (c): c is BgColor => !!c && typeof c.id === "string" && typeof c.name === "string" && typeof c.hex === "string",
    );
  } catch {
    return [];
  }
}

/** A save of the operator's colours: the list as it was given (also when storing it failed). */
export type CustomColorsNotice = { kind: "saved"; colors: BgColor[] };

const colorNotices = new Notices<CustomColorsNotice>("CustomColors");

/** Hears every save of the operator's colours once; answers the unsubscribe. */
export function subscribeCustomColors(listener: (notice: CustomColorsNotice) => void): () => void {
  return colorNotices.subscribe(listener);
}

/** Stores the list and tells every open panel; a storage failure is logged with the caller's text. */
export function saveCustomColors(list: BgColor[], failure: string, storage: Storage = localStorage): void {
  try {
    storage.setItem(CUSTOM_COLORS_KEY, JSON.stringify(list));
  } catch (e) {
    console.warn(failure, e);
  }
  colorNotices.announce({ kind: "saved", colors: list });
}

/** A new custom colour from the form's fields, or the error text for a bad hex. */
export function makeCustomColor(hexField: string, nameField: string, now: number): BgColor | { error: string } {
  let hex = hexField.trim();
  if (!hex.startsWith("#")) hex = "#" + hex;
  if (!/^#[0-9a-fA-F]{3,8}$/.test(hex)) return { error: HEX_ERROR };
  hex = hex.toUpperCase();
  return { id: `custom-color-${now}`, name: nameField.trim() || `Color ${hex}`, hex, isCustom: true };
}

/** The colour the panel shows: the context's own, else the active background's, else black. */
export function shownColor(context: string, activeBg: string): string {
  const strip = (v: string) => {
    const bare = v.startsWith("color:") ? v.slice("color:".length) : v;
    return (bare.startsWith("#") ? bare : "#" + bare).toUpperCase();
  };
  if (isColorValue(context)) return strip(context);
  if (isColorValue(activeBg)) return strip(activeBg);
  return "#000000";
}

export function colorName(hex: string, custom: readonly BgColor[]): string {
  const found = [...PRESET_BG_COLORS, ...custom].find((c) => c.hex.toLowerCase() === hex.toLowerCase());
  return found ? found.name : hex;
}

export function hexToRgbText(hex: string): string {
  const m = /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(hex);
  if (!m) return hex;
  const digits = m[1].length === 3 ? [...m[1]].map((d) => d + d).join("") : m[1];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

export function removedColorsNotice(n: number): string {
  return `Removed ${n} custom color${n === 1 ? "" : "s"}`;
}
