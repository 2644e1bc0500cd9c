// Pure rules of the presentation style dialog.

export type StyleCategory = "global" | "song" | "note" | "slides" | "announcement" | "countdown";

export const STYLE_SECTION_DEFAULTS: Record<StyleCategory, string[]> = {
  global: ["typography", "color_align", "verse_ref", "stroke_shadow", "edge_effects", "transitions"],
  song: ["song_typography", "song_color_align", "song_stroke_shadow", "song_teleprompter", "song_edge_effects", "song_transitions"],
  note: ["note_typography", "note_color_align", "note_stroke_shadow", "note_edge_effects", "note_transitions"],
  slides: ["slide_info", "slide_transitions", "slide_edge_effects"],
  announcement: ["announcement_banner", "announcement_edge_effects"],
  countdown: ["countdown_setup", "countdown_appearance", "countdown_edge_effects"],
};

export const sectionOrderKey = (category: StyleCategory) => `kivo_style_sections_${category}`;

/**
 * The stored order of a category's sections: known ids in the stored order, unknown ones
 * dropped, and known sections the list lacks appended in default order, so none is hidden for good.
 */
export function resolveSectionOrder(category: StyleCategory, stored: unknown): string[] {
  const defaults = STYLE_SECTION_DEFAULTS[category];
  if (!Array.isArray(stored)) return [...defaults];
  const order: string[] = [];
  for (const id of stored) if (defaults.includes(id) && !order.includes(id)) order.push(id);
  for (const id of defaults) if (!order.includes(id)) order.push(id);
  return order;
}

export function loadSectionOrder(category: StyleCategory): string[] {
  try {
    const text = window.localStorage.getItem(sectionOrderKey(category));
    return resolveSectionOrder(category, text ? JSON.parse(text) : null);
  } catch {
    return [...STYLE_SECTION_DEFAULTS[category]];
  }
}

export function saveSectionOrder(category: StyleCategory, order: string[]): void {
  try {
    window.localStorage.setItem(sectionOrderKey(category), JSON.stringify(order));
  } catch {
    // Kept for this opening only.
  }
}

/** The sections the dialog may open on, by the category each belongs to; any other opens the global one. */
const SECTION_CATEGORIES: Readonly<Record<string, StyleCategory>> = {
  song: "song",
  teleprompter: "song",
  note: "note",
  slides: "slides",
  countdown: "countdown",
};

/** The category an opening section names. */
export function categoryForSection(section: string | undefined | null): StyleCategory {
  return section && Object.hasOwn(SECTION_CATEGORIES, section) ? SECTION_CATEGORIES[section] : "global";
}

export const previewModeFor = (category: StyleCategory) => (category === "global" ? "bible" : category);

/** Weight choices, stored as CSS font-weight values. */
export const FONT_WEIGHTS: readonly { value: string; label: string }[] = [
  { value: "normal", label: "Normal (400)" },
  { value: "500", label: "Medium (500)" },
  { value: "600", label: "Semi Bold (600)" },
  { value: "bold", label: "Bold (700)" },
  { value: "900", label: "Black (900)" },
];

const WEIGHT_NAMES: Record<string, string> = { medium: "500", semibold: "600", black: "900" };

/** A stored weight as the CSS value the outputs can render ("medium" → "500"); others kept. */
export function cssFontWeight(weight: string | undefined | null, fallback: string): string {
  if (!weight) return fallback;
  return WEIGHT_NAMES[weight] ?? weight;
}

/** Countdown duration in seconds → the minutes shown (5 when absent). */
export const durationToMinutes = (seconds: number | undefined) =>
  typeof seconds === "number" && Number.isFinite(seconds) ? Math.round(seconds / 60) : 5;
export const minutesToDuration = (minutes: number) => minutes * 60;

/** Song alignment as shown and offered: centre only while the teleprompter is on. */
export function songAlignment(hAlign: string | undefined, teleprompterOn: boolean) {
  return {
    shown: teleprompterOn ? "center" : hAlign || "center",
    disabled: teleprompterOn ? ["left", "right"] : [],
    note: teleprompterOn ? "* Center-locked for Teleprompter" : null,
  };
}

/** A typed stepper value: decimals when the step is below 1, clamped; undefined for no number. */
export function parseStepperInput(text: string, min: number, max: number, step: number): number | undefined {
  const n = step < 1 ? parseFloat(text) : parseInt(text, 10);
  if (!Number.isFinite(n)) return undefined;
  return Math.min(max, Math.max(min, n));
}

export const SYSTEM_FONTS: readonly { value: string; label: string }[] = [
  { value: "Inter, system-ui, sans-serif", label: "Inter (Default)" },
  { value: "Arial", label: "Arial" },
  { value: "Times New Roman", label: "Times New Roman" },
  { value: "Georgia", label: "Georgia" },
  { value: "Verdana", label: "Verdana" },
  { value: "Tahoma", label: "Tahoma" },
];

/** The 12-hour clock text of the simulator. */
export function simulatorClock(d: Date): string {
  const h = d.getHours() % 12 || 12;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${h}:${pad(d.getMinutes())}:${pad(d.getSeconds())} ${d.getHours() < 12 ? "AM" : "PM"}`;
}
