// The pages' own browser-side database, with the small promise API the Bible code uses.

export const KIVO_DB_NAME = "KivoWorshipDB";
export const KIVO_DB_VERSION = 16;

export type StoreName = string;

export interface KivoCursor<T = unknown> {
  value: T;
  primaryKey: IDBValidKey;
  delete(): Promise<void>;
  continue(): Promise<KivoCursor<T> | null>;
}

export interface KivoTxIndex {
  openCursor<T = unknown>(key?: IDBValidKey | IDBKeyRange | null): Promise<KivoCursor<T> | null>;
  getAllKeys(key?: IDBValidKey | IDBKeyRange | null): Promise<IDBValidKey[]>;
}

export interface KivoTxStore {
  put(value: unknown, key?: IDBValidKey): Promise<IDBValidKey>;
  delete(key: IDBValidKey | IDBKeyRange): Promise<void>;
  get<T = unknown>(key: IDBValidKey): Promise<T | undefined>;
  index(name: string): KivoTxIndex;
}

export interface KivoTransaction {
  store: KivoTxStore;
  objectStore(name: StoreName): KivoTxStore;
  /** Resolves when the transaction commits; rejects when it aborts. */
  done: Promise<void>;
  /** Abandons the transaction: nothing of it is written and `done` rejects. */
  abort(): void;
  /** Deletes every record whose index value equals the key, inside this transaction. */
  deleteByIndex(store: StoreName, index: string, key: IDBValidKey): Promise<number>;
}

export interface KivoDB {
  raw: IDBDatabase;
  get<T = unknown>(store: StoreName, key: IDBValidKey): Promise<T | undefined>;
  getAll<T = unknown>(store: StoreName): Promise<T[]>;
  put(store: StoreName, value: unknown, key?: IDBValidKey): Promise<IDBValidKey>;
  delete(store: StoreName, key: IDBValidKey): Promise<void>;
  getAllFromIndex<T = unknown>(store: StoreName, index: string, key: IDBValidKey | IDBKeyRange): Promise<T[]>;
  countFromIndex(store: StoreName, index: string, key: IDBValidKey | IDBKeyRange): Promise<number>;
  transaction(stores: StoreName | StoreName[], mode?: IDBTransactionMode): KivoTransaction;
  close(): void;
}

function request<T>(make: IDBRequest<T> | (() => IDBRequest<T>)): Promise<T> {
  return new Promise((resolve, reject) => {
    let req: IDBRequest<T>;
    try {
      req = typeof make === "function" ? make() : make;
    } catch (e) {
      // A request the store refuses at once (a bad key, a closed transaction) rejects like any other.
      reject(e);
      return;
    }
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error("IndexedDB request failed"));
  });
}

function wrapCursor<T>(req: IDBRequest<IDBCursorWithValue | null>): Promise<KivoCursor<T> | null> {
  return new Promise((resolve, reject) => {
    req.onerror = () => reject(req.error ?? new Error("IndexedDB cursor failed"));
    req.onsuccess = () => {
      const cursor = req.result;
      if (!cursor) return resolve(null);
      resolve({
        value: cursor.value as T,
        primaryKey: cursor.primaryKey,
        delete: () => request(() => cursor.delete()).then(() => undefined),
        continue: () => {
          // The next success event of the same request carries the moved cursor.
          const next = wrapCursor<T>(req);
          cursor.continue();
          return next;
        },
      });
    };
  });
}

function wrapStore(store: IDBObjectStore): KivoTxStore {
  return {
    put: (value, key) => request(() => (key === undefined ? store.put(value) : store.put(value, key))),
    delete: (key) => request(() => store.delete(key)).then(() => undefined),
    get: <T>(key: IDBValidKey) => request(() => store.get(key)) as Promise<T | undefined>,
    index: (name) => {
      const index = store.index(name);
      return {
        openCursor: <T>(key?: IDBValidKey | IDBKeyRange | null) => wrapCursor<T>(index.openCursor(key ?? null)),
        getAllKeys: (key?: IDBValidKey | IDBKeyRange | null) => request(() => index.getAllKeys(key ?? null)),
      };
    },
  };
}

function wrapTransaction(tx: IDBTransaction): KivoTransaction {
  const done = new Promise<void>((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error ?? new Error("IndexedDB transaction aborted"));
    tx.onerror = () => {
      // the abort event that follows carries the outcome
    };
  });
  // Keep an unobserved abort from surfacing as an unhandled rejection; callers await `done`.
  done.catch(() => undefined);
  return {
    store: wrapStore(tx.objectStore(tx.objectStoreNames[0])),
    objectStore: (name) => wrapStore(tx.objectStore(name)),
    done,
    abort: () => tx.abort(),
    deleteByIndex: (storeName, indexName, key) =>
      new Promise<number>((resolve, reject) => {
        // Plain callbacks, so the transaction never waits on a promise turn between requests.
        const req = tx.objectStore(storeName).index(indexName).openKeyCursor(key);
        const store = tx.objectStore(storeName);
        let count = 0;
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const cursor = req.result;
          if (!cursor) return resolve(count);
          store.delete(cursor.primaryKey);
          count++;
          cursor.continue();
        };
      }),
  };
}

function wrapDb(db: IDBDatabase): KivoDB {
  const run = <T>(store: StoreName, mode: IDBTransactionMode, fn: (s: IDBObjectStore) => IDBRequest<T>) => {
    return request(() => fn(db.transaction(store, mode).objectStore(store)));
  };
  return {
    raw: db,
    get: <T>(store: StoreName, key: IDBValidKey) => run(store, "readonly", (s) => s.get(key)) as Promise<T | undefined>,
    getAll: <T>(store: StoreName) => run(store, "readonly", (s) => s.getAll()) as Promise<T[]>,
    put: (store, value, key) => run(store, "readwrite", (s) => (key === undefined ? s.put(value) : s.put(value, key))),
    delete: (store, key) => run(store, "readwrite", (s) => s.delete(key)).then(() => undefined),
    getAllFromIndex: <T>(store: StoreName, index: string, key: IDBValidKey | IDBKeyRange) =>
      run(store, "readonly", (s) => s.index(index).getAll(key)) as Promise<T[]>,
    countFromIndex: (store, index, key) => run(store, "readonly", (s) => s.index(index).count(key)),
    transaction: (stores, mode = "readonly") => wrapTransaction(db.transaction(stores, mode)),
    close: () => db.close(),
  };
}

/** Creates the stores of the layout that are missing, with their indexes, in one fixed order. */
export function upgradeKivoDB(db: IDBDatabase): void {
  const make = (name: string, options?: IDBObjectStoreParameters, indexes: [string, string | string[]][] = []) => {
    if (db.objectStoreNames.contains(name)) return;
    const store = db.createObjectStore(name, options);
    for (const [index, path] of indexes) store.createIndex(index, path, { unique: false });
  };
  make("bookmarks", { keyPath: "id" });
  make("bibleVersions", { keyPath: "id" });
  make("bibleVerses", { keyPath: "id" }, [
    ["by_version", "version"],
    ["by_version_book", ["version", "book"]],
    ["by_version_book_chapter", ["version", "book", "chapter"]],
  ]);
  make("mediaItems", { keyPath: "id" });
  make("mediaData");
  make("presentations", { keyPath: "id" });
  make("presentationSlides", { keyPath: ["presentationId", "slideIndex"] }, [["by_presentation", "presentationId"]]);
  make("notes", { keyPath: "id" });
  make("songs", { keyPath: "id" });
  make("settings");
  make("bibleEmbeddings", { keyPath: "id" }, [["by_version", "version"]]);
  make("savedOverlays", { keyPath: "id" });
}

/** Opens a database of this layout; the caller owns the result. */
export function openKivoDB(factory: IDBFactory = indexedDB, name = KIVO_DB_NAME): Promise<KivoDB> {
  return new Promise((resolve, reject) => {
    let req: IDBOpenDBRequest;
    try {
      req = factory.open(name, KIVO_DB_VERSION);
    } catch (e) {
      reject(e);
      return;
    }
    req.onupgradeneeded = () => upgradeKivoDB(req.result);
    req.onsuccess = () => resolve(wrapDb(req.result));
    req.onerror = () => reject(req.error ?? new Error(`Could not open ${name}`));
    req.onblocked = () => {
      // an older connection in another window is closing; success follows
    };
  });
}

let shared: Promise<KivoDB> | null = null;

/** The page's browser-side database, opened once and shared. */
export function getKivoDB(): Promise<KivoDB> {
  if (!shared) {
    shared = openKivoDB().catch((e) => {
      shared = null;
      throw e;
    });
  }
  return shared;
}

/** Closes the shared database so the next `getKivoDB` opens it again. */
export async function closeKivoDB(): Promise<void> {
  const current = shared;
  shared = null;
  if (current) (await current.catch(() => null))?.close();
}
