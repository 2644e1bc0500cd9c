// The Bible cloud store: the catalogue of downloadable versions, their install state, and the
// download / download-all / uninstall actions. One instance serves the whole page; views
// subscribe to its state and attach it while they are mounted.
import { EVENTS } from "../../bridge";
import { pageBridge, type BibleBridge, type BridgeProvider } from "../bridge";
import { bibleService as defaultBibleService, type BibleNotice, type InstalledAction } from "../bibleService";
import { consoleCommands } from "../../core/consoleCommands";
import type { BibleVersion } from "../types";

export const STORE_TAG = "[BibleStore]";

export interface CatalogEntry {
  id: string;
  name: string;
  size: number;
  is_installed: boolean;
  is_core: boolean;
  [key: string]: unknown;
}

export interface BulkProgress {
  current: number;
  total: number;
}

export interface BibleStoreState {
  catalogEntries: CatalogEntry[];
  catalogLoading: boolean;
  searchText: string;
  downloadingId: string | null;
  uninstallingId: string | null;
  downloadingAll: boolean;
  bulkProgress: BulkProgress;
  /** The text of the last failed download or uninstall, shown to the operator; null when none. */
  lastError: string | null;
}

export type { InstalledAction };
export type InstalledChangedDetail = Omit<BibleNotice, "kind">;

interface VersionsSource {
  clearVersionsCache(): void;
  getVersions(): Promise<BibleVersion[]>;
  installedChanged(change: InstalledChangedDetail): void;
}

export interface BibleCloudStoreOptions {
  bridge?: BridgeProvider;
  bibleService?: VersionsSource;
  /** Tells the operator about a failed download or uninstall. */
  notifyError?: (title: string, message: string) => void;
}

function flag(v: unknown): boolean {
  return Boolean(v);
}

function present(v: unknown): boolean {
  return v !== undefined && v !== null;
}

/** One catalogue item as the store keeps it: every member of the reply plus the two flags. */
export function normalizeCatalogEntry(raw: unknown): CatalogEntry {
  const item = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const installed = present(item.is_installed) ? item.is_installed : item.isInstalled;
  const core = present(item.is_core) ? item.is_core : present(item.is_default) ? item.is_default : item.isDefault;
  return {
    ...item,
    id: String(item.id ?? ""),
    name: String(item.name ?? ""),
    size: typeof item.size === "number" ? item.size : Number(item.size) || 0,
    is_installed: flag(installed),
    is_core: flag(core),
  };
}

/** "{size / MiB with one decimal} MB". */
export function sizeLabel(size: number): string {
  const n = Number.isFinite(size) ? size : 0;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

export function filterEntries(entries: CatalogEntry[], searchText: string): CatalogEntry[] {
  const q = searchText.toLowerCase();
  if (!q) return entries;
  return entries.filter((e) => e.name.toLowerCase().includes(q) || e.id.toLowerCase().includes(q));
}

export function installedCountLabel(entries: CatalogEntry[]): string {
  return `${entries.filter((e) => e.is_installed).length} of ${entries.length} Installed`;
}

export interface ButtonState {
  label: string;
  disabled: boolean;
}

export function bulkButtonState(s: BibleStoreState): ButtonState {
  const all = s.catalogEntries.length > 0 && s.catalogEntries.every((e) => e.is_installed);
  let label = "Download All";
  if (all) label = "All Bibles Installed";
  else if (s.downloadingAll) label = `Downloading All (${s.bulkProgress.current}/${s.bulkProgress.total || "..."})`;
  return { label, disabled: s.downloadingAll || s.catalogLoading || all };
}

export type RowAction =
  | { kind: "deleting" }
  | { kind: "installed"; canUninstall: boolean; uninstallDisabled: boolean; uninstallTitle: string }
  | { kind: "download"; label: string; disabled: boolean };

/** What the right side of a catalogue row shows. */
export function rowAction(entry: CatalogEntry, s: BibleStoreState): RowAction {
  if (s.uninstallingId === entry.id) return { kind: "deleting" };
  if (entry.is_installed) {
    return {
      kind: "installed",
      canUninstall: !entry.is_core,
      uninstallDisabled: s.uninstallingId !== null,
      uninstallTitle: `Uninstall ${entry.id}`,
    };
  }
  const busy = s.downloadingId === entry.id || s.downloadingAll;
  return { kind: "download", label: busy ? "Downloading..." : "Download", disabled: busy || s.uninstallingId !== null };
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  return String(e);
}

const INITIAL: BibleStoreState = {
  catalogEntries: [],
  catalogLoading: false,
  searchText: "",
  downloadingId: null,
  uninstallingId: null,
  downloadingAll: false,
  bulkProgress: { current: 0, total: 0 },
  lastError: null,
};

export class BibleCloudStore {
  private state: BibleStoreState = INITIAL;
  private readonly listeners = new Set<(s: BibleStoreState) => void>();
  private readonly bridgeProvider: BridgeProvider;
  private readonly service: VersionsSource;
  private readonly notifyError: (title: string, message: string) => void;
  private attachCount = 0;
  private detachBridge: (() => void)[] = [];

  constructor(options: BibleCloudStoreOptions = {}) {
    this.bridgeProvider = options.bridge ?? pageBridge;
    this.service = options.bibleService ?? defaultBibleService;
    this.notifyError = options.notifyError ?? (() => {});
  }

  getState(): BibleStoreState {
    return this.state;
  }

  subscribe(listener: (s: BibleStoreState) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private set(patch: Partial<BibleStoreState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l(this.state);
  }

  setSearchText(text: string): void {
    this.set({ searchText: text });
  }

  clearError(): void {
    if (this.state.lastError !== null) this.set({ lastError: null });
  }

  private bridge(): BibleBridge {
    const b = this.bridgeProvider();
    if (!b) throw new Error("The desktop host is not available");
    return b;
  }

  /** Listens to the core's catalogue and bulk-progress events while a view is mounted. */
  attach(): () => void {
    this.attachCount += 1;
    if (this.attachCount === 1) {
      const b = this.bridgeProvider();
      if (b?.on) {
        this.detachBridge.push(b.on(EVENTS.bible_cloud_update, () => void this.loadCatalog()));
        this.detachBridge.push(
          b.on(EVENTS.bible_download_all_progress, (progress: unknown) => {
            const payload = progress as Partial<BulkProgress> | null;
            if (!payload || typeof payload.current !== "number") return;
            const total = typeof payload.total === "number" ? payload.total : 0;
            this.set({ bulkProgress: { current: payload.current, total } });
          }),
        );
      }
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.attachCount -= 1;
      if (this.attachCount === 0) {
        const d = this.detachBridge;
        this.detachBridge = [];
        d.forEach((f) => f());
      }
    };
  }

  async loadCatalog(): Promise<void> {
    this.set({ catalogLoading: true });
    try {
      const reply = await this.bridge().bible_get_cloud_catalog();
      if (Array.isArray(reply)) this.set({ catalogEntries: reply.map(normalizeCatalogEntry) });
    } catch (e) {
      console.error(`${STORE_TAG} Failed to load cloud catalog:`, e);
    } finally {
      this.set({ catalogLoading: false });
    }
  }

  private async refreshAfterChange(action: InstalledAction, id?: string): Promise<void> {
    await this.loadCatalog();
    this.service.clearVersionsCache();
    let versions: BibleVersion[] = [];
    try {
      versions = await this.service.getVersions();
    } catch (e) {
      console.error(`${STORE_TAG} Failed to read the installed versions:`, e);
    }
    const detail: InstalledChangedDetail = id === undefined ? { action, versions } : { id, action, versions };
    this.service.installedChanged(detail);
  }

  private fail(logText: string, title: string, e: unknown): void {
    console.error(`${STORE_TAG} ${logText}`, e);
    const message = errorText(e);
    this.set({ lastError: `${title}: ${message}` });
    this.notifyError(title, message);
  }

  async download(id: string): Promise<void> {
    this.set({ downloadingId: id, lastError: null });
    try {
      await this.bridge().bible_download_version({ id });
      await this.refreshAfterChange("installed", id);
    } catch (e) {
      this.fail(`Failed to download ${id}:`, `Could not download ${id}`, e);
    } finally {
      // Only the last started download is marked; an older one finishing leaves it alone.
      if (this.state.downloadingId === id) this.set({ downloadingId: null });
    }
  }

  async downloadAll(): Promise<void> {
    this.set({ downloadingAll: true, lastError: null });
    try {
      await this.bridge().bible_download_all();
      await this.refreshAfterChange("installed-all");
    } catch (e) {
      this.fail("Failed to download all bibles:", "Could not download all Bibles", e);
    } finally {
      this.set({ downloadingAll: false, bulkProgress: { current: 0, total: 0 } });
    }
  }

  async uninstall(id: string): Promise<void> {
    this.set({ uninstallingId: id, lastError: null });
    try {
      await this.bridge().bible_uninstall_version({ id });
      await this.refreshAfterChange("uninstalled", id);
    } catch (e) {
      this.fail(`Failed to uninstall ${id}:`, `Could not uninstall ${id}`, e);
    } finally {
      this.set({ uninstallingId: null });
    }
  }
}

let instance: BibleCloudStore | null = null;

/** The page's one Bible store. */
export function getBibleCloudStore(): BibleCloudStore {
  if (!instance) instance = new BibleCloudStore({ notifyError: (title, message) => pageToast(title, message) });
  return instance;
}

function pageToast(title: string, message: string): void {
  void import("../../core/Toaster").then(
    ({ toast }) => toast.error(title, { description: message }),
    () => {},
  );
}

/** Asks the console to open the Bible store. */
export function openBibleDownloads(): void {
  consoleCommands.request({ kind: "open-bible-downloads" });
}
