// Session files: the page's working data (browser-side database and local storage) staged for the
// core, which packs it with the library into one ".kivo" package, and the way back. Each operation
// answers null when its file dialog was cancelled, and runs only inside the web-view host.
import type { IpcRenderer } from "../bridge";
import { getHost } from "../bridge";
import { getKivoDB } from "../library/kivoDb";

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

/** One record of a store: its key and its value (binary parts stand in the staging folder). */
export interface StoredRecord {
  key: IDBValidKey;
  value: unknown;
}

/** A binary value written beside the records: its file below the staging folder and its type. */
interface BlobRef {
  __kivoBlob: string;
  type: string;
}

/** The page's working data as the package carries it. */
export interface PageData {
  /** `writeBlob` stores a binary value below the staging folder. */
  collect(writeBlob: (relPath: string, bytes: Uint8Array) => Promise<void>): Promise<{
    indexeddb: Record<string, StoredRecord[]>;
    localstorage: Record<string, string>;
  }>;
  /** `readBlob` reads one back from the extracted package. */
  restore(indexeddb: unknown, localstorage: unknown, readBlob: (relPath: string) => Promise<Uint8Array>): Promise<void>;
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

const isBlobRef = (v: unknown): v is BlobRef =>
  !!v && typeof v === "object" && typeof (v as BlobRef).__kivoBlob === "string";

function idb<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Every store of the browser-side database (binary values as files) and every local-storage key. */
export const browserPageData: PageData = {
  async collect(writeBlob) {
    const db = await getKivoDB();
    const indexeddb: Record<string, StoredRecord[]> = {};
    let blobs = 0;
    const out = async (v: unknown): Promise<unknown> => {
      if (!(v instanceof Blob)) return v;
      const rel = `idb-blobs/${++blobs}`;
      await writeBlob(rel, new Uint8Array(await v.arrayBuffer()));
      return { __kivoBlob: rel, type: v.type } satisfies BlobRef;
    };
    for (const name of Array.from(db.raw.objectStoreNames)) {
      const read = db.raw.transaction(name, "readonly").objectStore(name);
      const [keys, values] = await Promise.all([idb(read.getAllKeys()), idb(read.getAll())]);
      const records: StoredRecord[] = [];
      for (const [i, value] of values.entries()) {
        let v = await out(value);
        if (v && typeof v === "object" && !Array.isArray(v) && !isBlobRef(v)) {
          const copy: Record<string, unknown> = { ...(v as Record<string, unknown>) };
          for (const [field, fv] of Object.entries(copy)) copy[field] = await out(fv);
          v = copy;
        }
        records.push({ key: keys[i], value: v });
      }
      indexeddb[name] = records;
    }
    const localstorage: Record<string, string> = {};
    for (let i = 0; i < window.localStorage.length; i++) {
      const key = window.localStorage.key(i);
      if (key !== null) localstorage[key] = window.localStorage.getItem(key) ?? "";
    }
    return { indexeddb, localstorage };
  },
  async restore(indexeddb, localstorage, readBlob) {
    const db = await getKivoDB();
    const known = new Set(Array.from(db.raw.objectStoreNames));
    const stores = indexeddb && typeof indexeddb === "object" ? Object.entries(indexeddb as Record<string, unknown>) : [];
    const usable = stores.filter(([name, rows]) => known.has(name) && Array.isArray(rows)) as [string, StoredRecord[]][];
    // Binary values are read back before the one transaction starts (it must not wait on them).
    const back = async (v: unknown): Promise<unknown> => (isBlobRef(v) ? new Blob([(await readBlob(v.__kivoBlob)) as BlobPart], { type: v.type }) : v);
    const prepared: [string, StoredRecord[]][] = [];
    for (const [name, rows] of usable) {
      const list: StoredRecord[] = [];
      for (const row of rows) {
        if (!row || typeof row !== "object" || !("key" in row)) continue;
        let v = await back(row.value);
        if (v && typeof v === "object" && !(v instanceof Blob) && !Array.isArray(v)) {
          const copy: Record<string, unknown> = { ...(v as Record<string, unknown>) };
          for (const [field, fv] of Object.entries(copy)) copy[field] = await back(fv);
          v = copy;
        }
        list.push({ key: row.key, value: v });
      }
      prepared.push([name, list]);
    }
    if (prepared.length) {
      // One transaction: either every store takes the package's records or none does.
      await new Promise<void>((resolve, reject) => {
        const tx = db.raw.transaction(prepared.map(([n]) => n), "readwrite");
        for (const [name, rows] of prepared) {
          const store = tx.objectStore(name);
          store.clear();
          for (const row of rows) {
            if (store.keyPath === null) store.put(row.value, row.key);
            else store.put(row.value);
          }
        }
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error ?? new Error("The session data could not be restored"));
        tx.onabort = () => reject(tx.error ?? new Error("The session data could not be restored"));
      });
    }
    if (localstorage && typeof localstorage === "object") {
      window.localStorage.clear();
      for (const [k, v] of Object.entries(localstorage as Record<string, unknown>)) {
        if (typeof v === "string") window.localStorage.setItem(k, v);
      }
    }
  },
};

export function createSessionFiles(bridge: IpcRenderer, dialogs: FileDialogs, data: PageData = browserPageData): SessionFiles {
  let current: string | null = null;

  async function writePackage(dest: string, onStart: SessionStart, onProgress: SessionProgress): Promise<string> {
    onStart();
    const staging = await bridge.invoke<string>("session:stage-begin");
    const off = bridge.on("session_export_progress", (p: { done?: number; total?: number }) => {
      if (p && typeof p.done === "number" && typeof p.total === "number" && p.total > 0) onProgress(10 + (90 * p.done) / p.total);
    });
    try {
      const { indexeddb, localstorage } = await data.collect((relPath, bytes) =>
        bridge.invoke("session:stage-write", { stagingDir: staging, relPath, buffer: bytes }).then(() => undefined),
      );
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
        const dir = result?.stagingDir ?? "";
        await data.restore(result?.indexeddb, result?.localstorage, async (relPath) => {
          const bytes = await bridge.invoke<number[] | Uint8Array>("file:read-buffer", `${dir}/${relPath}`);
          return bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes ?? []);
        });
      } finally {
        if (result?.stagingDir) bridge.invoke("session:cleanup", result.stagingDir).catch(() => {});
      }
      current = path;
      onProgress(90);
      return path;
    },
  };
}
