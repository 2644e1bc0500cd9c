// The page's own browser database for tests that reach it (the verse index asks it whether a version
// is indexed). Imported first, before any module opens it.
import { IDBFactory } from "fake-indexeddb";

(globalThis as { indexedDB?: IDBFactory }).indexedDB ??= new IDBFactory();
