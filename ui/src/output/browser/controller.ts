// The browser panel's state and its talk with the core: the tab list and its saving, one window
// creation per tab, the tab events, and keeping the active tab's window over the viewport.
import {
  addressFor, boundsFor, defaultState, FIRST_SHOW_MS, HOME_URL, newTab, restoreState, sameBounds, SAVE_DELAY_MS,
  savedForm, STORAGE_KEY, type Bounds, type BrowserTab, type TabsState,
} from "./tabs";
import { EVENTS, type CoreCommands, type EventName } from "../../bridge";

/** What the panel uses of the command bridge. */
export type BrowserBridge = Pick<
  CoreCommands,
  | "browser_create" | "browser_load_url" | "browser_destroy" | "browser_show" | "browser_resize" | "browser_hide"
  | "browser_reload" | "browser_go_back" | "browser_go_forward"
> & { on(event: EventName, listener: (payload: unknown) => void): () => void };

export interface ControllerOptions {
  bridge: BrowserBridge;
  storage?: Pick<Storage, "getItem" | "setItem">;
  home?: string;
  now?: () => number;
  onUrlChange?: (url: string) => void;
  onSelectItem?: (id: string) => void;
}

type Subscriber = () => void;

export class BrowserController {
  state: TabsState;
  address = "";
  private readonly created = new Map<string, Promise<void>>();
  private readonly ready = new Set<string>();
  private shownId: string | null = null;
  private lastBounds: (Bounds & { id: string }) | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private showTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly subs = new Set<Subscriber>();
  private readonly offs: Array<() => void> = [];
  private readonly home: string;
  private lastReported = "";
  /** Measures the viewport; null when there is nothing to place. */
  measure: () => Bounds | null = () => null;

  constructor(private readonly o: ControllerOptions) {
    this.home = o.home ?? HOME_URL;
    let saved: string | null = null;
    try {
      saved = o.storage?.getItem(STORAGE_KEY) ?? null;
    } catch (e) {
      console.error("[useBrowserTabs] Failed to load persisted state:", e);
    }
    this.state = saved == null ? defaultState(this.home) : restoreState(saved, this.home);
    this.address = this.active()?.url ?? this.home;
  }

  subscribe(fn: Subscriber): () => void {
    this.subs.add(fn);
    return () => this.subs.delete(fn);
  }

  active(): BrowserTab | undefined {
    return this.state.tabs.find((t) => t.id === this.state.activeTabId) ?? this.state.tabs[0];
  }

  /** The panel is on screen: windows for every tab, the events, the first placement. */
  mount(): void {
    for (const t of this.state.tabs) void this.ensure(t);
    const b = this.o.bridge;
    this.offs.push(
      b.on(EVENTS.browser_navigated, (p) => this.onNavigated(p as { id: string; url: string; canGoBack: boolean; canGoForward: boolean })),
      b.on(EVENTS.browser_title, (p) => {
        const { id, title } = p as { id: string; title: string };
        this.patch(id, { title: (title ?? "").trim() || "New Tab" }, false);
      }),
      b.on(EVENTS.browser_loading, (p) => {
        const { id, isLoading } = p as { id: string; isLoading: boolean };
        this.patch(id, { isLoading: !!isLoading }, false);
      }),
      b.on(EVENTS.browser_favicon, (p) => {
        const { id, favicon } = p as { id: string; favicon: string };
        this.patch(id, { favicon }, false);
      }),
      b.on(EVENTS.browser_new_window, (p) => this.newTab(typeof (p as { url?: unknown })?.url === "string" ? (p as { url: string }).url : undefined)),
    );
    this.activeChanged();
  }

  unmount(): void {
    for (const off of this.offs.splice(0)) off();
    if (this.showTimer) clearTimeout(this.showTimer);
    this.showTimer = null;
    this.flushSave();
    this.hide();
  }

  // ------------------------------------------------------------ tabs

  /** Asks for the tab's window once; a failed creation is forgotten so the next use retries. */
  ensure(tab: BrowserTab): Promise<void> {
    const known = this.created.get(tab.id);
    if (known) return known;
    const p = this.o.bridge
      .browser_create({ id: tab.id, url: tab.url })
      .then(() => {
        this.ready.add(tab.id);
      })
      .catch((e) => {
        console.error("[useBrowserTabs] browser:create failed:", e);
        if (this.created.get(tab.id) === p) this.created.delete(tab.id);
      });
    this.created.set(tab.id, p);
    return p;
  }

  select(id: string): void {
    const tab = this.state.tabs.find((t) => t.id === id);
    if (!tab) return;
    void this.ensure(tab);
    this.setState({ ...this.state, activeTabId: id });
  }

  newTab(url?: string): void {
    const id = String((this.o.now ?? Date.now)());
    const tab = newTab(id, url ?? this.home);
    void this.ensure(tab);
    this.setState({ tabs: [...this.state.tabs, tab], activeTabId: id });
  }

  close(id: string): void {
    const tabs = this.state.tabs;
    const at = tabs.findIndex((t) => t.id === id);
    if (at < 0) return;
    if (tabs.length === 1) {
      this.o.bridge.browser_load_url({ id, url: this.home }).catch(() => {});
      return;
    }
    const rest = tabs.filter((t) => t.id !== id);
    this.o.bridge.browser_destroy({ id }).catch(() => {});
    this.created.delete(id);
    this.ready.delete(id);
    let active = this.state.activeTabId;
    if (active === id) {
      const next = rest[Math.max(0, at - 1)];
      void this.ensure(next);
      active = next.id;
    }
    this.setState({ tabs: rest, activeTabId: active });
  }

  /** Enter in the address bar. */
  submit(text = this.address): void {
    const tab = this.active();
    if (!text || !tab) return;
    this.o.bridge.browser_load_url({ id: tab.id, url: addressFor(text, this.home) }).catch(() => {});
  }

  command(name: "browser_reload" | "browser_go_back" | "browser_go_forward"): void {
    const tab = this.active();
    if (tab) this.o.bridge[name]({ id: tab.id }).catch(() => {});
  }

  setAddress(text: string): void {
    this.address = text;
    this.notify();
  }

  // ------------------------------------------------------------ placement

  show(): void {
    const b = this.measure();
    const tab = this.active();
    if (!b || !tab) return;
    this.shownId = tab.id;
    this.lastBounds = { ...b, id: tab.id };
    this.o.bridge.browser_show({ id: tab.id, ...b }).catch(() => {});
  }

  follow(): void {
    const b = this.measure();
    const tab = this.active();
    if (!b || !tab) return;
    if (this.shownId !== tab.id) return this.show();
    if (this.lastBounds?.id === tab.id && sameBounds(this.lastBounds, b)) return;
    this.lastBounds = { ...b, id: tab.id };
    this.o.bridge.browser_resize({ id: tab.id, ...b }).catch(() => {});
  }

  /** The page was hidden: forget the placement, hide the windows. */
  hide(): void {
    this.shownId = null;
    this.lastBounds = null;
    this.o.bridge.browser_hide().catch(() => {});
  }

  // ------------------------------------------------------------ internals

  private onNavigated(p: { id: string; url: string; canGoBack: boolean; canGoForward: boolean }): void {
    if (!this.state.tabs.some((t) => t.id === p.id)) return;
    const isActive = p.id === this.active()?.id;
    // Text typed but not entered gives way to the address the tab reports, even an unchanged one.
    if (isActive) this.address = p.url;
    this.patch(p.id, { url: p.url, canGoBack: !!p.canGoBack, canGoForward: !!p.canGoForward }, false);
    if (isActive) this.o.onSelectItem?.(`browser:${p.url}`);
  }

  private patch(id: string, change: Partial<BrowserTab>, save: boolean): void {
    if (!this.state.tabs.some((t) => t.id === id)) return;
    const tabs = this.state.tabs.map((t) => (t.id === id ? { ...t, ...change } : t));
    this.setState({ ...this.state, tabs }, save || "url" in change || "title" in change);
  }

  private setState(next: TabsState, save = true): void {
    const before = this.active();
    this.state = next;
    const after = this.active();
    if (save) this.scheduleSave();
    if (after && (after.id !== before?.id || after.url !== before?.url)) {
      this.address = after.url;
      if (after.url !== this.lastReported) {
        this.lastReported = after.url;
        this.o.onUrlChange?.(after.url);
      }
    }
    if (after && after.id !== before?.id) this.activeChanged();
    this.notify();
  }

  /** The active tab changed: show it once its window is ready, or after the fallback wait. */
  private activeChanged(): void {
    const tab = this.active();
    if (!tab) return;
    if (this.showTimer) clearTimeout(this.showTimer);
    const id = tab.id;
    this.showTimer = setTimeout(() => {
      this.showTimer = null;
      if (this.active()?.id === id) this.show();
    }, FIRST_SHOW_MS);
    const pending = this.created.get(id);
    void (pending ?? Promise.resolve()).then(() => {
      if (this.active()?.id !== id) return;
      if (this.showTimer) clearTimeout(this.showTimer);
      this.showTimer = null;
      this.show();
    });
  }

  private scheduleSave(): void {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.flushSave(), SAVE_DELAY_MS);
  }

  private flushSave(): void {
    if (!this.saveTimer) return;
    clearTimeout(this.saveTimer);
    this.saveTimer = null;
    try {
      this.o.storage?.setItem(STORAGE_KEY, savedForm(this.state));
    } catch (e) {
      console.error("[useBrowserTabs] persist failed:", e);
    }
  }

  private notify(): void {
    for (const fn of this.subs) fn();
  }
}

/** The viewport element's rectangle as bounds, with the console's UI zoom. */
export function measureElement(el: HTMLElement | null, zoom: () => number): Bounds | null {
  if (!el || (typeof document !== "undefined" && document.visibilityState === "hidden")) return null;
  const r = el.getBoundingClientRect();
  return boundsFor({ x: r.x, y: r.y, width: r.width, height: r.height }, window.innerHeight, zoom());
}
