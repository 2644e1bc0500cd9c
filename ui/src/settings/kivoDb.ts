// The browser-side database of the pages, as the settings records need it. The library
// subsystem may install its own opener (setKivoDbOpener); until then this one opens the
// shared database and creates the stores it knows of.

export interface KivoDb {
  get(store: string, key: IDBValidKey): Promise<unknown>;
  put(store: string, value: unknown, key?: IDBValidKey): Promise<void>;
}

export const KIVO_DB_NAME = "KivoWorshipDB";
export const KIVO_DB_VERSION = 16;

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("IndexedDB request failed"));
  });
}

function wrap(db: IDBDatabase): KivoDb {
  return {
    async get(store, key) {
      return request(db.transaction(store, "readonly").objectStore(store).get(key));
    },
    async put(store, value, key) {
      const tx = db.transaction(store, "readwrite");
      const done = new Promise<void>((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error ?? new Error("IndexedDB write failed"));
        tx.onabort = () => reject(tx.error ?? new Error("IndexedDB write aborted"));
      });
      tx.objectStore(store).put(value, key);
      await done;
    },
  };
}

export function openDefaultKivoDb(): Promise<KivoDb> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === "undefined") {
      reject(new Error("IndexedDB is not available"));
      return;
    }
    const req = indexedDB.open(KIVO_DB_NAME, KIVO_DB_VERSION);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains("settings")) db.createObjectStore("settings");
      if (!db.objectStoreNames.contains("bibleVersions")) db.createObjectStore("bibleVersions", { keyPath: "id" });
      if (!db.objectStoreNames.contains("bibleVerses")) {
        const verses = db.createObjectStore("bibleVerses", { keyPath: "id" });
        verses.createIndex("by_version", "version");
        verses.createIndex("by_version_book", ["version", "book"]);
        verses.createIndex("by_version_book_chapter", ["version", "book", "chapter"]);
      }
    };
    req.onsuccess = () => resolve(wrap(req.result));
    req.onerror = () => reject(req.error ?? new Error("Could not open the browser-side database"));
    req.onblocked = () => reject(new Error("The browser-side database is blocked by another page"));
  });
}

let opener: () => Promise<KivoDb> = openDefaultKivoDb;
let shared: Promise<KivoDb> | null = null;

/** Opens the database once per page and shares it; a failed open is tried again next time. */
export function getKivoDb(): Promise<KivoDb> {
  if (!shared) {
    shared = opener();
    shared.catch(() => {
      shared = null;
    });
  }
  return shared;
}

export function setKivoDbOpener(open: () => Promise<KivoDb>): void {
  opener = open;
  shared = null;
}
