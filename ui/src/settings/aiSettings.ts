// The AI settings and the keys. The keys themselves live in the core's key store: a page learns
// only whether one is set and how long it is (keys_status), stores one the operator types in
// (keys_set) and clears it (keys_clear). The models and addresses are fields of "app_general".

import { ipc, type IpcRenderer } from "../bridge";

export const AI_DEFAULTS = {
  textModel: "openai/gpt-4o-mini",
  imageModel: "google/gemini-2.5-flash-image",
  baseURL: "https://openrouter.ai/api/v1",
  referer: "https://kivodex.app",
  lyricsModel: "perplexity/sonar",
} as const;

/** A name of the core's key store: "ai", or a speech provider's key name. */
export type KeyName = string;

/** What a page may know of a stored key. */
export interface StoredKey {
  present: boolean;
  length: number;
}
export const NO_KEY: StoredKey = Object.freeze({ present: false, length: 0 });
/** Every name the store reports (the AI key always among them). */
export type KeyStatus = Record<KeyName, StoredKey> & { ai: StoredKey };

/** The store's answer for every name; fails without a bridge or when the store cannot be read. */
export async function readKeyStatus(bridge: () => IpcRenderer | undefined = ipc): Promise<KeyStatus> {
  const b = bridge();
  if (!b) throw new Error("Command bridge unavailable");
  const answer = (await b.keys_status()) ?? {};
  const out: KeyStatus = { ai: NO_KEY };
  for (const [name, s] of Object.entries(answer)) out[name] = s?.present ? { present: true, length: Number(s.length) || 0 } : NO_KEY;
  return out;
}

type KeyListener = (revision: number, name: KeyName) => void;
const keyListeners = new Set<KeyListener>();
let keyRevision = 0;

/**
 * Every key this page stores or clears, announced once after the store took it: whoever uses a
 * key (the voice session's speech provider and AI tracks) reads the store's status again. A
 * replaced key may keep its length, hence the revision number.
 */
export const keyChanges = {
  get revision(): number {
    return keyRevision;
  },
  subscribe(fn: KeyListener): () => void {
    keyListeners.add(fn);
    return () => keyListeners.delete(fn);
  },
  announce(name: KeyName): void {
    keyRevision++;
    for (const fn of [...keyListeners]) fn(keyRevision, name);
  },
};

export async function storeKey(name: KeyName, value: string, bridge: () => IpcRenderer | undefined = ipc): Promise<void> {
  const b = bridge();
  if (!b) throw new Error("Command bridge unavailable");
  await b.keys_set({ name, value });
  keyChanges.announce(name);
}

export async function clearKey(name: KeyName, bridge: () => IpcRenderer | undefined = ipc): Promise<void> {
  const b = bridge();
  if (!b) throw new Error("Command bridge unavailable");
  await b.keys_clear({ name });
  keyChanges.announce(name);
}

/** The AI settings for one use: read afresh each time, so a change counts at the next request. */
export interface AiSettings {
  key: StoredKey;
  textModel: string;
  imageModel: string;
  baseURL: string;
  referer: string;
  lyricsModel: string;
}

export interface AiSettingsDeps {
  bridge?: () => IpcRenderer | undefined;
  /** Told when the key's state could not be read; the key then counts as not set. */
  onKeyReadFailure?: (error: unknown) => void;
  /** Told when the core's settings record could not be read; the defaults then stand. */
  onRecordReadFailure?: (error: unknown) => void;
}

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/**
 * The core's "app_general" record, the one source of the AI models and addresses: the core sends
 * the page client's requests only to the address it reads there, so the page must use the same.
 */
async function coreRecord(bridge: () => IpcRenderer | undefined): Promise<Record<string, unknown>> {
  const b = bridge();
  if (!b) throw new Error("Command bridge unavailable");
  const stored = await b.settings_get({ key: "app_general" });
  if (typeof stored !== "string" || stored === "") return {};
  const v: unknown = JSON.parse(stored);
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

export async function readAiSettings(deps: AiSettingsDeps = {}): Promise<AiSettings> {
  const bridge = deps.bridge ?? ipc;
  let key: StoredKey = NO_KEY;
  try {
    key = (await readKeyStatus(bridge)).ai;
  } catch (e) {
    deps.onKeyReadFailure?.(e);
  }
  let record: Record<string, unknown> = {};
  try {
    record = await coreRecord(bridge);
  } catch (e) {
    deps.onRecordReadFailure?.(e);
  }
  return {
    key,
    textModel: text(record.aiModel) || AI_DEFAULTS.textModel,
    imageModel: text(record.aiImageModel) || AI_DEFAULTS.imageModel,
    baseURL: text(record.aiBaseUrl) || AI_DEFAULTS.baseURL,
    referer: text(record.refererUrl) || AI_DEFAULTS.referer,
    lyricsModel: text(record.lyricsSearchModel) || AI_DEFAULTS.lyricsModel,
  };
}

/** Why the core would refuse this service address, or null: https, or plain http to this computer. */
export function serviceAddressProblem(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return "This is not a web address.";
  }
  if (url.protocol === "https:") return null;
  const host = url.hostname.replace(/^\[|\]$/g, "");
  const loopback = host === "localhost" || host === "::1" || /^127\.\d+\.\d+\.\d+$/.test(host);
  if (url.protocol === "http:" && loopback) return null;
  return "Use an https address (plain http only to this computer).";
}
