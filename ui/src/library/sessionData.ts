// The page's part of a session package: its browser-side stores and a few local-storage keys,
// written into the core's staging folder (binary values and long data URLs as files of their
// own) and read back from an unpacked package.
import type { IpcRenderer } from "../bridge";
import { getKivoDB, SESSION_STORE_NAMES, type KivoDB } from "../content/db";

/** The local-storage keys a package carries. */
export const CARRIED_KEYS = [
  "kivo_live_bg_image",
  "kivo_live_bg_video",
  "kivo_live_bg_audio",
  "kivo_saved_overlays",
  "kivo_projected_scripture",
  "kivo_detected_scriptures",
] as const;

/** Data URLs longer than this travel as files beside the dump. */
export const LONG_DATA_URL = 2048;
export const OCTET_STREAM = "application/octet-stream";
export const BLOB_FOLDER = "idb-blobs";

/** Keys (API keys) that never leave this computer in a package; the restore keeps this computer's own. */
const SECRET_FIELDS: Record<string, { key: IDBValidKey; fields: readonly string[] }[]> = {
  settings: [{ key: "app_general", fields: ["aiApiKey", "sttApiKey"] }],
};

/** One store of the dump. */
export interface DumpedStore {
  keyed: boolean;
  keys: IDBValidKey[] | null;
  values: unknown[];
}
export type Dump = Record<string, DumpedStore>;

/** How the page's files reach the core's staging folder and come back from an unpacked package. */
export interface SessionFileIO {
  write(stagingDir: string, relPath: string, content: Blob | Uint8Array | string): Promise<void>;
  read(unpackedDir: string, relPath: string): Promise<Uint8Array[]>;
}

// ---- files through the command bridge ----

/** Bytes per piece: the bridge carries files in pieces, never a whole media file at once. */
export const PIECE_BYTES = 4 << 20;

function readBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("The value could not be read"));
    reader.readAsArrayBuffer(blob);
  });
}

/** Files in pieces through `session_stage_write` and `session_read_blob`. */
export function bridgeFileIO(bridge: IpcRenderer): SessionFileIO {
  return {
    async write(stagingDir, relPath, content) {
      if (typeof content === "string" && content.length <= PIECE_BYTES) {
        await bridge.session_stage_write({ payload: { stagingDir, relPath, text: content } });
        return;
      }
      const blob =
        typeof content === "string"
          ? new Blob([content])
          : content instanceof Blob
            ? content
            : new Blob([content as BlobPart]);
      let offset = 0;
      do {
        const buffer = await readBytes(blob.slice(offset, offset + PIECE_BYTES));
        await bridge.session_stage_write({ payload: { stagingDir, relPath, buffer, append: offset > 0 } });
        offset += PIECE_BYTES;
      } while (offset < blob.size);
    },
    async read(unpackedDir, relPath) {
      const parts: Uint8Array[] = [];
      for (let offset = 0; ; ) {
        const piece = await bridge.session_read_blob({ stagingDir: unpackedDir, path: relPath, offset, length: PIECE_BYTES });
        const bytes = piece.data;
        if (bytes.length) parts.push(bytes);
        offset += bytes.length;
        if (bytes.length === 0 || offset >= piece.size) return parts;
      }
    },
  };
}

// ---- values ----

// One counter per page, never reset: with the time it keeps every file name of a package apart.
let blobCounter = 0;
function nextBlobName(extension: "bin" | "dataurl"): string {
  return `${BLOB_FOLDER}/${Date.now()}-${blobCounter++}.${extension}`;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;

/** The value with binary parts and long data URLs written out as files and replaced by placeholders. */
export async function encodeValue(value: unknown, stagingDir: string, io: SessionFileIO): Promise<unknown> {
  if (value === null || value === undefined) return value;
  if (value instanceof Blob) {
    const name = nextBlobName("bin");
    await io.write(stagingDir, name, value);
    return { __kivoBlob: name, __mime: value.type || OCTET_STREAM };
  }
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) {
    const bytes =
      value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    const name = nextBlobName("bin");
    await io.write(stagingDir, name, bytes);
    return { __kivoBlob: name, __mime: OCTET_STREAM };
  }
  if (typeof value === "string") {
    if (!value.startsWith("data:") || value.length <= LONG_DATA_URL) return value;
    const name = nextBlobName("dataurl");
    await io.write(stagingDir, name, value);
    return { __kivoDataUrl: name };
  }
  if (Array.isArray(value)) {
    const out: unknown[] = [];
    for (const item of value) out.push(await encodeValue(item, stagingDir, io));
    return out;
  }
  if (isObject(value)) {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value)) out[key] = await encodeValue(value[key], stagingDir, io);
    return out;
  }
  return value;
}

/** A placeholder's file name: only "idb-blobs/<plain name>", never a path elsewhere in the package. */
function blobPath(name: string): string {
  const plain = name.slice(BLOB_FOLDER.length + 1);
  const ok = name.startsWith(`${BLOB_FOLDER}/`) && plain !== "" && plain !== "." && plain !== ".." && !/[/\\\0]/.test(plain);
  if (!ok) throw new Error(`The session names a file outside ${BLOB_FOLDER}: ${name}`);
  return name;
}

/** The value with its placeholders replaced by blobs and strings read from the unpacked folder. */
export async function decodeValue(value: unknown, unpackedDir: string, io: SessionFileIO): Promise<unknown> {
  if (value === null || value === undefined) return value;
  if (Array.isArray(value)) {
    const out: unknown[] = [];
    for (const item of value) out.push(await decodeValue(item, unpackedDir, io));
    return out;
  }
  if (!isObject(value)) return value;
  if (typeof value.__kivoBlob === "string") {
    const parts = await io.read(unpackedDir, blobPath(value.__kivoBlob));
    const mime = typeof value.__mime === "string" && value.__mime ? value.__mime : OCTET_STREAM;
    return new Blob(parts as BlobPart[], { type: mime });
  }
  if (typeof value.__kivoDataUrl === "string") {
    const parts = await io.read(unpackedDir, blobPath(value.__kivoDataUrl));
    const decoder = new TextDecoder();
    return parts.map((p, i) => decoder.decode(p, { stream: i < parts.length - 1 })).join("");
  }
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) out[key] = await decodeValue(value[key], unpackedDir, io);
  return out;
}

/** The path with `from` at its start replaced by `to`: only where it is `from` or goes on with a separator. */
export function movePathPrefix(path: string, from: string, to: string): string {
  return path === from || path.startsWith(`${from}/`) || path.startsWith(`${from}\\`) ? to + path.slice(from.length) : path;
}

/** The value with every string in it (member names included) put through `move`. */
export function mapStrings(value: unknown, move: (s: string) => string): unknown {
  if (typeof value === "string") return move(value);
  if (Array.isArray(value)) return value.map((v) => mapStrings(v, move));
  if (isObject(value)) {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value)) out[move(key)] = mapStrings(value[key], move);
    return out;
  }
  return value;
}

/**
 * Moves paths from one library root to another: a string that is the old root, or begins with it
 * followed by a separator, begins with the new root instead. Member names are treated alike.
 */
export function rewriteRoot(value: unknown, from: string, to: string): unknown {
  return mapStrings(value, (s) => movePathPrefix(s, from, to));
}

function withoutSecrets(store: string, key: IDBValidKey | undefined, value: unknown): unknown {
  const rule = SECRET_FIELDS[store]?.find((r) => r.key === key);
  if (!rule || !isObject(value)) return value;
  const copy: Record<string, unknown> = { ...value };
  for (const field of rule.fields) if (field in copy) copy[field] = "";
  return copy;
}

function withOwnSecrets(store: string, key: IDBValidKey | undefined, value: unknown, own: unknown): unknown {
  const rule = SECRET_FIELDS[store]?.find((r) => r.key === key);
  if (!rule || !isObject(value) || !isObject(own)) return value;
  const copy: Record<string, unknown> = { ...value };
  for (const field of rule.fields) if (field in own) copy[field] = own[field];
  return copy;
}

function storeRead(db: KivoDB, name: string): Promise<{ keyed: boolean; keys: IDBValidKey[]; values: unknown[] }> {
  return new Promise((resolve, reject) => {
    const tx = db.raw.transaction(name, "readonly");
    const store = tx.objectStore(name);
    const keyed = store.keyPath !== null;
    let keys: IDBValidKey[] = [];
    let values: unknown[] = [];
    store.getAll().onsuccess = (e) => void (values = (e.target as IDBRequest<unknown[]>).result);
    // Keys are read by the same transaction, so they pair with the values position by position.
    store.getAllKeys().onsuccess = (e) => void (keys = (e.target as IDBRequest<IDBValidKey[]>).result);
    tx.oncomplete = () => resolve({ keyed, keys, values });
    tx.onerror = () => reject(tx.error ?? new Error(`The ${name} store could not be read`));
    tx.onabort = () => reject(tx.error ?? new Error(`The ${name} store could not be read`));
  });
}

/** Writes the stores and the carried keys into the staging folder; answers the record count of each store. */
export async function dumpBrowserData(
  stagingDir: string,
  io: SessionFileIO,
  onProgress: (fraction: number) => void = () => {},
  db?: KivoDB,
): Promise<Record<string, number>> {
  const kivo = db ?? (await getKivoDB());
  const dump: Dump = {};
  const counts: Record<string, number> = {};
  for (const [i, name] of SESSION_STORE_NAMES.entries()) {
    if (!kivo.raw.objectStoreNames.contains(name)) continue;
    const { keyed, keys, values } = await storeRead(kivo, name);
    const encoded: unknown[] = [];
    for (const [at, value] of values.entries())
      encoded.push(await encodeValue(withoutSecrets(name, keys[at], value), stagingDir, io));
    dump[name] = { keyed, keys: keyed ? null : keys, values: encoded };
    counts[name] = values.length;
    onProgress((i + 1) / SESSION_STORE_NAMES.length);
  }
  await io.write(stagingDir, "indexeddb.json", JSON.stringify(dump));
  const carried: Record<string, string> = {};
  for (const key of CARRIED_KEYS) {
    const v = window.localStorage.getItem(key);
    if (v !== null) carried[key] = v;
  }
  await io.write(stagingDir, "localstorage.json", JSON.stringify(carried));
  return counts;
}

/**
 * Replaces the stores with the dump's records (a store the dump lacks is left empty). Every value
 * is read back first; then all stores change in one transaction, so a failure leaves them all as
 * they were.
 */
export async function restoreBrowserData(
  dump: unknown,
  unpackedDir: string,
  io: SessionFileIO,
  onProgress: (fraction: number) => void = () => {},
  db?: KivoDB,
): Promise<void> {
  const kivo = db ?? (await getKivoDB());
  const names = SESSION_STORE_NAMES.filter((n) => kivo.raw.objectStoreNames.contains(n));
  const prepared: { name: string; rows: { key?: IDBValidKey; value: unknown }[] }[] = [];
  for (const [o, name] of SESSION_STORE_NAMES.entries()) {
    if (!names.includes(name)) continue;
    const member = isObject(dump) && isObject(dump[name]) ? (dump[name] as Partial<DumpedStore>) : null;
    const values = member && Array.isArray(member.values) ? member.values : [];
    const keys = member && member.keyed !== true && Array.isArray(member.keys) ? member.keys : null;
    const rows: { key?: IDBValidKey; value: unknown }[] = [];
    for (const [at, value] of values.entries())
      rows.push({ key: keys ? keys[at] : undefined, value: await decodeValue(value, unpackedDir, io) });
    prepared.push({ name, rows });
    onProgress((o + 1) / SESSION_STORE_NAMES.length);
  }
  // This computer's own keys stay.
  const own = new Map<string, unknown>();
  for (const [store, rules] of Object.entries(SECRET_FIELDS)) {
    if (!names.includes(store)) continue;
    for (const rule of rules) own.set(`${store}\u0000${String(rule.key)}`, await kivo.get(store, rule.key));
  }
  if (!prepared.length) return;
  await new Promise<void>((resolve, reject) => {
    const tx = kivo.raw.transaction(
      prepared.map((p) => p.name),
      "readwrite",
    );
    const failed = () => reject(tx.error ?? new Error("The session's records could not be stored"));
    tx.oncomplete = () => resolve();
    tx.onabort = failed;
    try {
      for (const { name, rows } of prepared) {
        const store = tx.objectStore(name);
        store.clear();
        for (const { key, value } of rows) {
          const kept = withOwnSecrets(name, key, value, own.get(`${name}\u0000${String(key)}`));
          if (store.keyPath === null) store.put(kept, key);
          else store.put(kept);
        }
      }
    } catch (e) {
      // A record the store refuses (no key, a bad key) undoes the whole restore.
      tx.abort();
      reject(e);
    }
  });
}
