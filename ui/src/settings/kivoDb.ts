// The browser-side database of the pages, as the settings records need it: the shared
// connection of the library code, replaceable for tests (setKivoDbOpener).
import { getKivoDB, openKivoDB } from "../library/kivoDb";

export interface KivoDb {
  get(store: string, key: IDBValidKey): Promise<unknown>;
  put(store: string, value: unknown, key?: IDBValidKey): Promise<unknown>;
}

/** Opens the shared database anew (the library's opener, with its stores and indexes). */
export function openDefaultKivoDb(): Promise<KivoDb> {
  return openKivoDB(indexedDB);
}

// By default the page's one shared connection, the same the Bible code uses.
let opener: () => Promise<KivoDb> = getKivoDB;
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
