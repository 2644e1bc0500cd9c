// The one way the pages read and write their settings records: the database through the
// command bridge first, the browser-side store as fallback and first-load source.

import { ipc, type IpcRenderer } from "../bridge";
import { toast } from "../core/Toaster";
import { readKeyStatus, storeKey, type KeyName } from "./aiSettings";
import { emptyActiveBackground } from "./defaults";
import { getKivoDB, type PageDb } from "../content/db";
import { mergeAppSettings, mergeProjectorStyle } from "./merge";
import type { ActiveBackground, AppSettings, ProjectorStyle } from "./types";

const TAG = "[SettingsService]";
const STORE = "settings";
/** Keys whose last database write failed: their browser-side copy is the newer one. */
export const UNSYNCED_KEY = "kivo_settings_unsynced";
export const TOUR_KEY = "kivo_tour_completed";

export interface SettingsDeps {
  bridge: () => IpcRenderer | undefined;
  db: () => Promise<PageDb>;
  /** Tells the operator that a save did not reach the database. */
  notifySaveFailed: (what: string, error: unknown) => void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
/** Fields where an earlier version kept keys in "app_general", and the store's name for each. */
const KEY_FIELDS: readonly { field: string; name: (record: Rec) => KeyName }[] = [
  { field: "aiApiKey", name: () => "ai" },
  { field: "sttApiKey", name: (r) => (r.sttEngine === "assemblyai" ? "assemblyai" : "deepgram") },
];
const holdsKeys = (v: unknown): v is Rec =>
  isRec(v) && KEY_FIELDS.some(({ field }) => typeof v[field] === "string" && (v[field] as string).trim() !== "");
/** A copy for the settings table: a key it still holds goes to the key store by the move, not through the table. */
const withoutKeys = (v: unknown): unknown =>
  holdsKeys(v) ? { ...v, ...Object.fromEntries(KEY_FIELDS.map(({ field }) => [field, ""])) } : v;

function readUnsynced(): string[] {
  try {
    const v = JSON.parse(window.localStorage.getItem(UNSYNCED_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((k) => typeof k === "string") : [];
  } catch {
    return [];
  }
}

function markUnsynced(key: string, unsynced: boolean): void {
  try {
    const keys = new Set(readUnsynced());
    if (unsynced) keys.add(key);
    else keys.delete(key);
    if (keys.size) window.localStorage.setItem(UNSYNCED_KEY, JSON.stringify([...keys]));
    else window.localStorage.removeItem(UNSYNCED_KEY);
  } catch {
    // Without localStorage the database copy is all there is.
  }
}

export class SettingsService {
  constructor(private deps: SettingsDeps) {}

  private async core(): Promise<IpcRenderer> {
    const bridge = this.deps.bridge();
    if (!bridge) throw new Error("Command bridge unavailable");
    return bridge;
  }

  private async loadRecord(key: string, what: string): Promise<unknown> {
    let value: unknown = undefined;
    const pending = readUnsynced().includes(key);
    if (!pending) {
      try {
        const text = await (await this.core()).settings_get({ key });
        if (typeof text === "string" && text !== "") value = JSON.parse(text);
      } catch (e) {
        console.error(`${TAG} Failed to load ${what} from SQLite:`, e);
        value = undefined;
      }
    }
    if (value === undefined || value === null) {
      const db = await this.deps.db();
      const local = await db.get(STORE, key);
      if (local !== undefined && local !== null) {
        value = local;
        try {
          await (await this.core()).settings_set({ key, value: JSON.stringify(withoutKeys(local)) });
          if (pending) markUnsynced(key, false);
        } catch (e) {
          console.error(`${TAG} Failed to sync ${what} from IndexedDB to SQLite:`, e);
        }
      } else if (pending) {
        // Nothing newer in the browser-side store after all: read the database.
        markUnsynced(key, false);
        return this.loadRecord(key, what);
      }
    }
    return value ?? undefined;
  }

  private async saveRecord(key: string, what: string, record: unknown): Promise<void> {
    const db = await this.deps.db();
    await db.put(STORE, record, key);
    try {
      await (await this.core()).settings_set({ key, value: JSON.stringify(record) });
      markUnsynced(key, false);
    } catch (e) {
      console.error(`${TAG} Failed to save ${what} to SQLite:`, e);
      // The browser-side copy is newer than the table's; the next load takes it and copies it up.
      markUnsynced(key, true);
      this.deps.notifySaveFailed(what, e);
    }
  }

  async getProjectorSettings(): Promise<ProjectorStyle> {
    return mergeProjectorStyle(await this.loadRecord("projector_style", "projector style"));
  }

  saveProjectorSettings(style: ProjectorStyle): Promise<void> {
    return this.saveRecord("projector_style", "projector style", style);
  }

  async getAppSettings(): Promise<AppSettings> {
    const record = await this.loadRecord("app_general", "app settings");
    return mergeAppSettings(await this.moveKeysOut(record));
  }

  /**
   * Keys an earlier version kept in "app_general" (the database's copy or the browser store's)
   * go to the core's key store, unless it holds one of that name already, and are blanked in
   * both copies. A key is blanked only once the store holds a key of its name.
   */
  private async moveKeysOut(record: unknown): Promise<unknown> {
    let local: unknown;
    try {
      local = await (await this.deps.db()).get(STORE, "app_general");
    } catch {
      local = undefined;
    }
    const holders = [record, local].filter(holdsKeys);
    const bridge = this.deps.bridge();
    if (holders.length === 0 || !bridge) return record;
    let status;
    try {
      status = await readKeyStatus(() => bridge);
    } catch (e) {
      console.error(`${TAG} Failed to read the key store; keys stay in the settings for now:`, errorText(e));
      return record;
    }
    const held = new Set<KeyName>(Object.entries(status).filter(([, s]) => s.present).map(([n]) => n as KeyName));
    for (const holder of holders) {
      for (const { field, name } of KEY_FIELDS) {
        const value = typeof holder[field] === "string" ? (holder[field] as string).trim() : "";
        if (!value) continue;
        const target = name(holder);
        if (!held.has(target)) {
          try {
            await storeKey(target, value, () => bridge);
            held.add(target);
          } catch (e) {
            console.error(`${TAG} Failed to move a key to the key store:`, errorText(e));
            continue;
          }
        }
        holder[field] = "";
      }
    }
    if (isRec(local) && holders.includes(local)) {
      try {
        await (await this.deps.db()).put(STORE, local, "app_general");
      } catch (e) {
        console.error(`${TAG} Failed to blank the moved keys in IndexedDB:`, errorText(e));
      }
    }
    if (isRec(record) && holders.includes(record)) await this.saveRecord("app_general", "app settings", record);
    return record;
  }

  saveAppSettings(settings: AppSettings): Promise<void> {
    return this.saveRecord("app_general", "app settings", settings);
  }

  async getActiveBackground(): Promise<ActiveBackground> {
    const v = await this.loadRecord("active_background", "active background");
    return typeof v === "object" && v !== null ? (v as ActiveBackground) : emptyActiveBackground();
  }

  saveActiveBackground(background: ActiveBackground): Promise<void> {
    return this.saveRecord("active_background", "active background", background);
  }

  async isTourCompleted(): Promise<boolean> {
    try {
      if (window.localStorage.getItem(TOUR_KEY) === "true") return true;
    } catch {
      // Go on with the other places.
    }
    let done = false;
    try {
      const v = await (await this.core()).settings_get({ key: "tour_completed" });
      done = v === "true" || v === '"true"';
    } catch (e) {
      console.error(`${TAG} Failed to load tour_completed from SQLite:`, e);
    }
    if (!done) {
      try {
        const v = await (await this.deps.db()).get(STORE, "tour_completed");
        done = v === true || v === "true";
      } catch (e) {
        console.error(`${TAG} Failed to load tour_completed from IndexedDB:`, e);
      }
    }
    if (done) {
      try {
        window.localStorage.setItem(TOUR_KEY, "true");
      } catch {
        // The other places still hold it.
      }
    }
    return done;
  }

  async setTourCompleted(): Promise<void> {
    try {
      window.localStorage.setItem(TOUR_KEY, "true");
    } catch {
      // The other places still get it.
    }
    try {
      await (await this.deps.db()).put(STORE, true, "tour_completed");
    } catch (e) {
      console.error(`${TAG} Failed to save tour_completed to IndexedDB:`, e);
    }
    try {
      await (await this.core()).settings_set({ key: "tour_completed", value: "true" });
    } catch (e) {
      console.error(`${TAG} Failed to save tour_completed to SQLite:`, e);
    }
  }
}

export const settingsService = new SettingsService({
  bridge: ipc,
  db: getKivoDB,
  notifySaveFailed: (what, error) =>
    toast.error(`Could not save the ${what} to the database`, {
      description: `${errorText(error)} — the change is kept on this computer and saved again at the next start.`,
    }),
});
