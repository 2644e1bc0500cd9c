// The settings dialog's categories and the operator's order of them.

export interface CategoryInfo {
  id: string;
  label: string;
}

export const SETTINGS_CATEGORIES: readonly CategoryInfo[] = [
  { id: "general", label: "General" },
  { id: "display", label: "Display" },
  { id: "network", label: "Network" },
  { id: "ndi", label: "Broadcast (NDI)" },
  { id: "lowerthird", label: "Lower Third" },
  { id: "voice_tuning", label: "Voice Tuning" },
  { id: "offline_transcription", label: "Voice Controls" },
  { id: "shortcuts", label: "Shortcuts" },
];

export const CATEGORY_ORDER_KEY = "kivo_settings_category_order";

const DEFAULT_IDS = SETTINGS_CATEGORIES.map((c) => c.id);

/** Known ids in the saved order, unknown ones dropped, missing ones appended in default order. */
export function resolveCategoryOrder(saved: unknown): string[] {
  if (!Array.isArray(saved)) return [...DEFAULT_IDS];
  const order: string[] = [];
  for (const id of saved) if (DEFAULT_IDS.includes(id) && !order.includes(id)) order.push(id);
  for (const id of DEFAULT_IDS) if (!order.includes(id)) order.push(id);
  return order;
}

export function loadCategoryOrder(): string[] {
  try {
    const text = window.localStorage.getItem(CATEGORY_ORDER_KEY);
    return resolveCategoryOrder(text ? JSON.parse(text) : null);
  } catch {
    return [...DEFAULT_IDS];
  }
}

export function saveCategoryOrder(order: string[]): void {
  try {
    window.localStorage.setItem(CATEGORY_ORDER_KEY, JSON.stringify(order));
  } catch {
    // The order is kept for this run only.
  }
}
