// The order of the library panel's tabs (the tabs themselves are rows of the library's kinds).
import { LIBRARY_TABS } from "../kinds";

export { LIBRARY_TABS } from "../kinds";
export type { LibraryTabRow } from "../kinds";

export const DEFAULT_TAB_ORDER: readonly string[] = LIBRARY_TABS.map((t) => t.id);
export const PANEL_TAB_ORDER_KEY = "kivo_panel_tab_order";

/**
 * A saved tab order made whole: the order from the settings (else the one under `key` in browser
 * storage), known ids in their order without repeats, then every missing tab in the default order.
 */
export function resolveTabOrder(
  fromSettings: readonly unknown[] | null | undefined,
  storage: Pick<Storage, "getItem"> | null | undefined,
  key: string,
): string[] {
  let source: readonly unknown[] = fromSettings && fromSettings.length ? fromSettings : [];
  if (source.length === 0) {
    try {
      const stored = JSON.parse(storage?.getItem(key) ?? "null");
      if (Array.isArray(stored)) source = stored;
    } catch {
      // An unreadable stored order counts as none.
    }
  }
  const out: string[] = [];
  for (const id of source) if (typeof id === "string" && DEFAULT_TAB_ORDER.includes(id) && !out.includes(id)) out.push(id);
  for (const id of DEFAULT_TAB_ORDER) if (!out.includes(id)) out.push(id);
  return out;
}

/** `moved` takes the place of `target`. */
export function moveTab(order: readonly string[], moved: string, target: string): string[] {
  const from = order.indexOf(moved);
  const to = order.indexOf(target);
  if (from < 0 || to < 0 || from === to) return [...order];
  const next = [...order];
  next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
