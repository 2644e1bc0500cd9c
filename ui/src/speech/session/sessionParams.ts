// Which speech provider, key and model a voice session runs with, from what the console root hands
// over, the application settings, the key store's status and the last credentials that connected.
import { NO_KEY, type KeyStatus, type StoredKey } from "../../settings/aiSettings";
import { cloudProvider, LOCAL_PROVIDER } from "../providers";

export const DEFAULT_AUTO_STOP_MINUTES = 1;

/** A provider row's id (providers/index.ts). */
export type SpeechProviderType = string;

/** What the console root hands to the hub; every field may be missing. Keys are what the core's store reports of them. */
export interface VoiceServiceConfig {
  sttEngine?: string;
  sttApiKey?: StoredKey;
  sttModel?: string;
  sttSilenceGate?: boolean;
  sttSilenceGateHangoverMs?: number;
  sttSilenceThreshold?: number;
  sttAutoStopMinutes?: number;
  aiApiKey?: StoredKey;
  aiModel?: string;
  aiBaseUrl?: string;
  refererUrl?: string;
  /** A provider's own key and model fields, as its row's `configFields` names them ("deepgramApiKey"). */
  [providerField: string]: unknown;
}

/** The application settings the session reads. */
export interface VoiceSessionSettings {
  sttOfflineMode?: boolean;
  sttEngine?: string;
  sttModel?: string;
}

/** The last cloud credentials that connected, as the core's key store keeps them. */
export interface CachedCredentials {
  provider: string;
  model: string;
  key: StoredKey;
}

/** A stored key as the session compares it: `revision` moves when the key is replaced. */
export type SessionKey = StoredKey & { revision?: number };

export interface ProviderParams {
  provider: SpeechProviderType;
  key: SessionKey;
  model: string;
  gate: boolean;
  hangoverMs?: number;
  threshold?: number;
}

export interface SessionInputs {
  config: VoiceServiceConfig | null;
  settings: VoiceSessionSettings;
  /** The key store's status (the settings' key fields live there); `revision` per name. */
  keys: Partial<KeyStatus>;
  /** How often each stored key was replaced this run, by its store name: a new key of the same length still counts as new. */
  keyRevisions?: Readonly<Record<string, number>>;
  cache: CachedCredentials | null;
}

/** A key the store holds. */
export const presentKey = (k: StoredKey | undefined | null): k is StoredKey => !!k && k.present === true;
/** A string setting, trimmed; anything else is empty. */
export const trimmedText = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** The provider, key, model and gate for these inputs. */
export function resolveProviderParams(inputs: SessionInputs): ProviderParams {
  const { config, settings, keys, cache } = inputs;
  const c = config ?? {};
  const engine = trimmedText(c.sttEngine);
  const cloud = cloudProvider(engine);
  const row = settings.sttOfflineMode ? LOCAL_PROVIDER : cloud;
  const provider: SpeechProviderType = row.id;
  // The settings' key field lives in the key store, under the settings' speech engine for the
  // local recognizer, under the provider's own name otherwise.
  const storeName = row.keyName ?? cloudProvider(settings.sttEngine).keyName!;
  const cached = cache && (row === LOCAL_PROVIDER || cache.provider === provider) ? cache : null;
  const specific = row.configFields ? (c[row.configFields.key] as StoredKey | undefined) : undefined;
  const found = [specific, c.sttApiKey, keys[storeName], cached?.key].find(presentKey);
  const key: SessionKey = found ? { present: true, length: found.length, revision: inputs.keyRevisions?.[storeName] ?? 0 } : NO_KEY;
  const specificModel = row.configFields ? trimmedText(c[row.configFields.model]) : "";
  const configModel = engine === provider ? trimmedText(c.sttModel) : "";
  const model = specificModel || configModel || trimmedText(settings.sttModel) || trimmedText(cached?.model) || "";
  return {
    provider,
    key,
    model,
    gate: c.sttSilenceGate === true,
    hangoverMs: c.sttSilenceGateHangoverMs,
    threshold: c.sttSilenceThreshold,
  };
}

/** Idle minutes before voice mode pauses: 1 to 60, else the default. */
export function idleMinutes(config: VoiceServiceConfig | null): number {
  const m = config?.sttAutoStopMinutes;
  if (typeof m !== "number" || !Number.isFinite(m) || m <= 0) return DEFAULT_AUTO_STOP_MINUTES;
  return Math.min(60, Math.max(1, m));
}

export const sameParams = (a: ProviderParams | null, b: ProviderParams | null): boolean =>
  JSON.stringify(a) === JSON.stringify(b);

