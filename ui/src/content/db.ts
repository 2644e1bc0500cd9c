// The pages' one browser-side database: one layout for every subsystem's stores, one connection
// per page shared by every service (library, settings, Bible, media, voice), and the small
// promise API the services use.

export const KIVO_DB_NAME = "KivoWorshipDB";
export const KIVO_DB_VERSION = 17;

export type StoreName = string;

export interface StoreLayout {
  name: StoreName;
  /** The key path; none for a store whose keys are given apart from the records. */
  keyPath?: string | string[];
  /** Non-unique, single-entry indexes: name and key path. */
  indexes?: readonly (readonly [string, string | string[]])[];
}

/** Every store of the database, in the order the upgrade visits them. */
export const KIVO_STORES: readonly StoreLayout[] = [
  { name: "bookmarks", keyPath: "id" },
  { name: "bibleVersions", keyPath: "id" },
  {
    name: "bibleVerses",
    keyPath: "id",
    indexes: [
      ["by_version", "version"],
      ["by_version_book", ["version", "book"]],
      ["by_version_book_chapter", ["version", "book", "chapter"]],
    ],
  },
  { name: "mediaItems", keyPath: "id" },
  { name: "mediaData" },
  { name: "presentations", keyPath: "id" },
  { name: "presentationSlides", keyPath: ["presentationId", "slideIndex"], indexes: [["by_presentation", "presentationId"]] },
  { name: "notes", keyPath: "id" },
  { name: "songs", keyPath: "id" },
  { name: "settings" },
  {
    name: "bibleEmbeddings",
    keyPath: "id",
    // by_version_model counts and reads the vectors of one model: those of two models never meet.
    indexes: [
      ["by_version", "version"],
      ["by_version_model", ["version", "model"]],
    ],
  },
  { name: "savedOverlays", keyPath: "id" },
];

export const KIVO_STORE_NAMES: readonly StoreName[] = KIVO_STORES.map((s) => s.name);

/** The stores a session package carries, in the order it carries them (the Bible stores stay out). */
export const SESSION_STORE_NAMES: readonly StoreName[] = [
  "bookmarks", "notes", "songs", "presentations", "presentationSlides", "mediaItems", "mediaData", "settings", "savedOverlays",
];

/** Where the database module writes its few lines: the web view's developer console by default. */
export interface DbConsole {
  info(message: string): void;
  warn(message: string): void;
}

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
  getAll<T = unknown>(): Promise<T[]>;
  clear(): Promise<void>;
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

/** The little of the database the settings records use. */
export type PageDb = Pick<KivoDB, "get" | "put">;

export interface KivoDB {
  raw: IDBDatabase;
  get<T = unknown>(store: StoreName, key: IDBValidKey): Promise<T | undefined>;
  getAll<T = unknown>(store: StoreName): Promise<T[]>;
  put(store: StoreName, value: unknown, key?: IDBValidKey): Promise<IDBValidKey>;
  delete(store: StoreName, key: IDBValidKey): Promise<void>;
  clear(store: StoreName): Promise<void>;
  getAllKeys(store: StoreName): Promise<IDBValidKey[]>;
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
    getAll: <T>() => request(() => store.getAll()) as Promise<T[]>,
    clear: () => request(() => store.clear()).then(() => undefined),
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
    clear: (store) => run(store, "readwrite", (s) => s.clear()).then(() => undefined),
    getAllKeys: (store) => run(store, "readonly", (s) => s.getAllKeys()),
    getAllFromIndex: <T>(store: StoreName, index: string, key: IDBValidKey | IDBKeyRange) =>
      run(store, "readonly", (s) => s.index(index).getAll(key)) as Promise<T[]>,
    countFromIndex: (store, index, key) => run(store, "readonly", (s) => s.index(index).count(key)),
    transaction: (stores, mode = "readonly") => wrapTransaction(db.transaction(stores, mode)),
    close: () => db.close(),
  };
}

/**
 * Brings any older database to the layout: creates each missing store with its indexes, and the
 * missing indexes of stores that exist. Existing stores and records are never altered or emptied.
 */
export function upgradeKivoDB(db: IDBDatabase, tx: IDBTransaction | null): void {
  for (const layout of KIVO_STORES) {
    const indexes = layout.indexes ?? [];
    if (!db.objectStoreNames.contains(layout.name)) {
      const store = db.createObjectStore(layout.name, layout.keyPath === undefined ? undefined : { keyPath: layout.keyPath });
      for (const [index, path] of indexes) store.createIndex(index, path, { unique: false });
      continue;
    }
    if (!tx || indexes.length === 0) continue;
    const store = tx.objectStore(layout.name);
    for (const [index, path] of indexes) {
      if (!store.indexNames.contains(index)) store.createIndex(index, path, { unique: false });
    }
  }
}

export interface OpenOptions {
  factory?: IDBFactory;
  name?: string;
  log?: DbConsole;
  /** Another page asked for a newer layout: this connection has been closed. */
  onClosedForUpgrade?: () => void;
}

/** Opens a database of this layout; the caller owns the result. */
export function openKivoDB(factory: IDBFactory | OpenOptions = indexedDB, name = KIVO_DB_NAME): Promise<KivoDB> {
  const o: OpenOptions = "open" in factory ? { factory: factory as IDBFactory, name } : (factory as OpenOptions);
  const log = o.log ?? console;
  const dbName = o.name ?? KIVO_DB_NAME;
  return new Promise((resolve, reject) => {
    let req: IDBOpenDBRequest;
    try {
      req = (o.factory ?? indexedDB).open(dbName, KIVO_DB_VERSION);
    } catch (e) {
      reject(e);
      return;
    }
    req.onupgradeneeded = (e) => {
      log.info(`[Database] Upgrading from v${e.oldVersion} to v${e.newVersion ?? KIVO_DB_VERSION}`);
      upgradeKivoDB(req.result, req.transaction);
    };
    req.onsuccess = () => {
      const db = req.result;
      db.onversionchange = () => {
        log.warn("[Database] This tab is blocking an upgrade in another tab. Closing connection...");
        db.close();
        o.onClosedForUpgrade?.();
      };
      resolve(wrapDb(db));
    };
    req.onerror = () => reject(req.error ?? new Error(`Could not open ${dbName}`));
    // The request stays pending until the older connections of other pages close.
    req.onblocked = () => log.warn("[Database] Upgrade blocked by another tab/window. Please close other instances.");
  });
}

let shared: Promise<KivoDB> | null = null;

/**
 * The page's browser-side database, opened once and shared by every service of the page. A failed
 * open is tried again by the next call (its callers all hear the failure), and a connection closed
 * for another page's upgrade is opened anew by the next call.
 */
export function getKivoDB(): Promise<KivoDB> {
  if (!shared) {
    const mine: Promise<KivoDB> = openKivoDB({
      onClosedForUpgrade: () => {
        if (shared === mine) shared = null;
      },
    });
    shared = mine;
    mine.catch(() => {
      if (shared === mine) shared = null;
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
