// Session files: the page's working data (browser-side database and local storage) staged for the
// core, which packs it with the library into one ".kivo" package, and the way back. Each operation
// answers null when its file dialog was cancelled, and runs only inside the web-view host.
import type { IpcRenderer } from "../bridge";
import { getHost } from "../bridge";
import { getKivoDB } from "../bible/kivoDb";

export type SessionStart = () => void;
export type SessionProgress = (percent: number) => void;

export interface SessionFiles {
  /** Writes to the current session file when one is known, else asks where. */
  save(onStart: SessionStart, onProgress: SessionProgress): Promise<string | null>;
  /** Always asks where. */
  exportTo(onStart: SessionStart, onProgress: SessionProgress): Promise<string | null>;
  /** Asks for a package and imports it; the page is reloaded afterwards. */
  open(onStart: SessionStart, onProgress: SessionProgress): Promise<string | null>;
}

/** The host's file dialogs: a chosen path, or null when cancelled. */
export interface FileDialogs {
  save(options: Record<string, unknown>): Promise<string | null>;
  open(options: Record<string, unknown>): Promise<string | null>;
}

/** The page's working data as the package carries it. */
export interface PageData {
  collect(): Promise<{ indexeddb: Record<string, unknown[]>; localstorage: Record<string, string> }>;
  restore(indexeddb: unknown, localstorage: unknown): Promise<void>;
}

const FILTERS = [{ name: "Kivo Session", extensions: ["kivo"] }];

/** True when the page runs inside the web-view host. */
export function insideHost(): boolean {
  return !!getHost();
}

/** The host's own dialogs; none outside the host. */
export function hostDialogs(): FileDialogs | null {
  const dialog = (getHost() as unknown as { dialog?: FileDialogs } | undefined)?.dialog;
  if (!dialog) return null;
  return {
    save: async (o) => ((await dialog.save(o)) as string | null) || null,
    open: async (o) => ((await dialog.open(o)) as string | null) || null,
  };
}

/** Every store of the browser-side database and every local-storage key. */
export const browserPageData: PageData = {
  async collect() {
    const db = await getKivoDB();
    const indexeddb: Record<string, unknown[]> = {};
    for (const name of Array.from(db.raw.objectStoreNames)) indexeddb[name] = await db.getAll(name);
    const localstorage: Record<string, string> = {};
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (key !== null) localstorage[key] = window.localStorage.getItem(key) ?? "";
    }
    return { indexeddb, localstorage };
  },
  async restore(indexeddb, localstorage) {
    const db = await getKivoDB();
    const known = new Set(Array.from(db.raw.objectStoreNames));
    const stores = indexeddb && typeof indexeddb === "object" ? Object.entries(indexeddb as Record<string, unknown>) : [];
    const usable = stores.filter(([name, rows]) => known.has(name) && Array.isArray(rows)) as [string, unknown[]][];
    if (usable.length) {
      // One transaction: either every store takes the package's records or none does.
      const tx = db.transaction(usable.map(([n]) => n), "readwrite");
      for (const [name, rows] of usable) {
        const store = tx.objectStore(name);
        for (const key of await allKeys(db, name)) void store.delete(key);
        for (const row of rows) void store.put(row);
      }
      await tx.done;
    }
    if (localstorage && typeof localstorage === "object") {
      window.localStorage.clear();
      for (const [k, v] of Object.entries(localstorage as Record<string, unknown>)) {
        if (typeof v === "string") window.localStorage.setItem(k, v);
      }
    }
  },
};

function allKeys(db: Awaited<ReturnType<typeof getKivoDB>>, store: string): Promise<IDBValidKey[]> {
  return new Promise((resolve, reject) => {
    const req = db.raw.transaction(store, "readonly").objectStore(store).getAllKeys();
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export function createSessionFiles(bridge: IpcRenderer, dialogs: FileDialogs, data: PageData = browserPageData): SessionFiles {
  let current: string | null = null;

  async function writePackage(dest: string, onStart: SessionStart, onProgress: SessionProgress): Promise<string> {
    onStart();
    const staging = await bridge.invoke<string>("session:stage-begin");
    const off = bridge.on("session_export_progress", (p: { done?: number; total?: number }) => {
      if (p && typeof p.done === "number" && typeof p.total === "number" && p.total > 0) onProgress(10 + (90 * p.done) / p.total);
    });
    try {
      const { indexeddb, localstorage } = await data.collect();
      await bridge.invoke("session:stage-write", { stagingDir: staging, relPath: "indexeddb.json", text: JSON.stringify(indexeddb) });
      await bridge.invoke("session:stage-write", { stagingDir: staging, relPath: "localstorage.json", text: JSON.stringify(localstorage) });
      onProgress(10);
      const written = await bridge.invoke<string>("session:export", { dest, stagingDir: staging, meta: {} });
      return written || dest;
    } finally {
      off();
      bridge.invoke("session:cleanup", staging).catch(() => {});
    }
  }

  return {
    async save(onStart, onProgress) {
      const dest = current ?? (await dialogs.save({ title: "Save Kivo Session", filters: FILTERS }));
      if (!dest) return null;
      current = await writePackage(dest, onStart, onProgress);
      return current;
    },
    async exportTo(onStart, onProgress) {
      const dest = await dialogs.save({ title: "Export Kivo Session", filters: FILTERS });
      if (!dest) return null;
      return writePackage(dest, onStart, onProgress);
    },
    async open(onStart, onProgress) {
      const path = await dialogs.open({ title: "Open Kivo Session", filters: FILTERS, multiple: false });
      if (!path) return null;
      onStart();
      const result = await bridge.invoke<{ stagingDir?: string; indexeddb?: unknown; localstorage?: unknown }>("session:import", { path });
      onProgress(60);
      try {
        await data.restore(result?.indexeddb, result?.localstorage);
      } finally {
        if (result?.stagingDir) bridge.invoke("session:cleanup", result.stagingDir).catch(() => {});
      }
      current = path;
      onProgress(90);
      return path;
    },
  };
}
