// The library tabs and their order, and the body panels' width limits.
// The tabs and their order rule belong to the library panel; the header row uses the same.
export { LIBRARY_TABS, PANEL_TAB_ORDER_KEY, moveTab, resolveTabOrder } from "../library/panels/tabOrder";
export type { LibraryTabRow as LibraryTab } from "../library/panels/tabOrder";

export const HEADER_TAB_ORDER_KEY = "kivo_header_tab_order";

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
