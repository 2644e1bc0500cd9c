// The library tabs and their order, and the body panels' width limits.
export interface LibraryTab {
  id: string;
  label: string;
  short: string;
}

export const LIBRARY_TABS: readonly LibraryTab[] = [
  { id: "bookmarks", label: "Bookmarks", short: "Bookmark" },
  { id: "bible", label: "Bible", short: "Bible" },
  { id: "notes", label: "Notes", short: "Notes" },
  { id: "media", label: "Backgrounds", short: "Background" },
  { id: "media_player", label: "Media Player", short: "Media" },
  { id: "powerpoint", label: "Slides", short: "Slides" },
  { id: "songs", label: "Lyrics", short: "Lyrics" },
  { id: "games", label: "Games", short: "Games" },
  { id: "overlays", label: "Overlays", short: "Overlays" },
  { id: "browser", label: "Browser", short: "Browser" },
];

export const HEADER_TAB_ORDER_KEY = "kivo_header_tab_order";
export const PANEL_TAB_ORDER_KEY = "kivo_panel_tab_order";

function readStoredList(storage: Pick<Storage, "getItem"> | undefined, key: string): unknown[] {
  try {
    const v = JSON.parse(storage?.getItem(key) ?? "null");
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

/** Known ids in the stored order (settings first, else local storage), then the missing ones. */
export function resolveTabOrder(
  fromSettings: readonly unknown[] | undefined,
  storage: Pick<Storage, "getItem"> | undefined,
  key: string,
): string[] {
  const known = LIBRARY_TABS.map((t) => t.id);
  const source = fromSettings && fromSettings.length ? fromSettings : readStoredList(storage, key);
  const out: string[] = [];
  for (const id of source) {
    if (typeof id === "string" && known.includes(id) && !out.includes(id)) out.push(id);
  }
  for (const id of known) if (!out.includes(id)) out.push(id);
  return out;
}

/** Moves `moved` to the place of `target`. */
export function moveTab(order: readonly string[], moved: string, target: string): string[] {
  const from = order.indexOf(moved);
  const to = order.indexOf(target);
  if (from < 0 || to < 0 || from === to) return [...order];
  const next = [...order];
  next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

export type PanelName = "left" | "sub" | "right";

export function panelLimits(width: number): Record<PanelName, { min: number; max: number }> {
  const r = Math.round;
  return {
    left: { min: r(Math.min(250, 0.18 * width)), max: r(Math.min(500, 0.24 * width)) },
    sub: { min: r(Math.min(200, 0.14 * width)), max: r(Math.min(400, 0.2 * width)) },
    right: { min: r(Math.min(250, 0.16 * width)), max: r(Math.min(400, 0.2 * width)) },
  };
}

export function clampWidth(value: number, limit: { min: number; max: number }): number {
  return Math.min(limit.max, Math.max(limit.min, value));
}
