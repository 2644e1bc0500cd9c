// The browser panel's rules: typed text to an address, the saved tab list, and the rectangle the
// native tab window is laid over, in the console window's logical pixels.

export interface BrowserTab {
  id: string;
  url: string;
  title: string;
  isLoading: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
  favicon?: string;
}

export interface TabsState {
  tabs: BrowserTab[];
  activeTabId: string;
}

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
  viewportHeight: number;
}

export const STORAGE_KEY = "kivo_browser_state";
export const HOME_URL = "https://duckduckgo.com/";
export const HOME_TITLE = "DuckDuckGo";
export const NEW_TAB = "New Tab";
export const SAVE_DELAY_MS = 400;
export const FIRST_SHOW_MS = 2000;
export const POLL_MS = 700;

/** The search address for a text: the home page's search form. */
export function searchUrl(text: string, home = HOME_URL): string {
  return `${home.replace(/\/+$/, "")}/?q=${encodeURIComponent(text)}`;
}

const LOCAL_HOST = /^(https?:\/\/)?localhost(:\d+)?(\/.*)?$/;
const HOST_NAME = /^(https?:\/\/)?([\da-z.-]+)\.([a-z.]{2,6})([/\w .-]*)*\/?$/;
const IPV4 = /^(https?:\/\/)?(\d{1,3}\.){3}\d{1,3}(:\d+)?(\/.*)?$/;

/** What the address bar sends for the typed text. */
export function addressFor(input: string, home = HOME_URL): string {
  const text = input.trim();
  if (text.startsWith("http://") || text.startsWith("https://")) return text;
  if (LOCAL_HOST.test(text) || text.startsWith("127.0.0.1")) return `http://${text}`;
  if (HOST_NAME.test(text) || IPV4.test(text)) return `https://${text}`;
  return searchUrl(text, home);
}

export function newTab(id: string, url: string): BrowserTab {
  return { id, url, title: NEW_TAB, isLoading: true, canGoBack: false, canGoForward: false };
}

export function defaultState(home = HOME_URL, title = HOME_TITLE): TabsState {
  return {
    tabs: [{ id: "initial", url: home, title, isLoading: false, canGoBack: false, canGoForward: false }],
    activeTabId: "initial",
  };
}

function keptUrl(url: unknown): url is string {
  if (typeof url !== "string") return false;
  const t = url.trim().toLowerCase();
  return (t.startsWith("http://") || t.startsWith("https://")) && !url.includes("[object Object]");
}

/** The saved tab list, or the default state when nothing usable is saved. */
export function restoreState(saved: string | null, home = HOME_URL, log: (msg: string, e: unknown) => void = console.error): TabsState {
  if (saved == null) return defaultState(home);
  try {
    const value = JSON.parse(saved) as { tabs?: unknown; activeTabId?: unknown };
    if (!value || typeof value !== "object" || !Array.isArray(value.tabs)) throw new TypeError("saved browser state has no tab list");
    const tabs: BrowserTab[] = [];
    for (const t of value.tabs as Array<Record<string, unknown>>) {
      if (!t || typeof t !== "object" || typeof t.id !== "string" || !keptUrl(t.url)) continue;
      const title = typeof t.title === "string" && t.title ? t.title : NEW_TAB;
      tabs.push({ id: t.id, url: t.url, title, isLoading: false, canGoBack: false, canGoForward: false });
    }
    if (tabs.length === 0) return defaultState(home);
    const active = tabs.some((t) => t.id === value.activeTabId) ? (value.activeTabId as string) : tabs[0].id;
    return { tabs, activeTabId: active };
  } catch (e) {
    log("[useBrowserTabs] Failed to load persisted state:", e);
    return defaultState(home);
  }
}

export function savedForm(s: TabsState): string {
  return JSON.stringify({ tabs: s.tabs.map(({ id, url, title }) => ({ id, url, title })), activeTabId: s.activeTabId });
}

/** The console's UI zoom, from the root element's "--ui-zoom". */
export function uiZoom(root: HTMLElement | null = typeof document === "undefined" ? null : document.documentElement): number {
  const raw = root ? parseFloat(getComputedStyle(root).getPropertyValue("--ui-zoom") || root.style.getPropertyValue("--ui-zoom")) : NaN;
  return Number.isFinite(raw) && raw > 0 ? raw : 1;
}

/** Halves go up, as Math.round does. */
export function boundsFor(rect: { x: number; y: number; width: number; height: number }, innerHeight: number, zoom: number): Bounds | null {
  if (rect.width < 1 || rect.height < 1) return null;
  return {
    x: Math.round(rect.x * zoom),
    y: Math.round(rect.y * zoom),
    width: Math.max(1, Math.round(rect.width * zoom)),
    height: Math.max(1, Math.round(rect.height * zoom)),
    viewportHeight: Math.max(1, Math.round(innerHeight * zoom)),
  };
}

export function sameBounds(a: Bounds | null, b: Bounds | null): boolean {
  return !!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height && a.viewportHeight === b.viewportHeight;
}

/** The label a tab shows in the strip. */
export function tabLabel(t: BrowserTab): string {
  if (t.isLoading) return "Loading...";
  return t.title.trim() || NEW_TAB;
}
