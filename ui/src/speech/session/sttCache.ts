// The last cloud credentials that connected, kept in the core's key store (never in page
// storage): the provider and model, with the key as the store holds it for that provider. An
// entry an earlier version left in page storage under the same name (with the key in the clear)
// is moved into the store once and deleted; when the move fails it stays for the next start.
import { ipc, type IpcRenderer } from "../../bridge";
import { NO_KEY, type StoredKey } from "../../settings/aiSettings";
import type { CachedCredentials } from "./voiceSession";
import { CLOUD_PROVIDERS } from "../providers";

export const STT_CACHE_KEY = "kivo_stt_cache";

type Bridge = () => IpcRenderer | undefined;

function bridgeOf(bridge: Bridge): IpcRenderer {
  const b = bridge();
  if (!b) throw new Error("Command bridge unavailable");
  return b;
}

export async function readSttCache(bridge: Bridge = ipc): Promise<CachedCredentials | null> {
  const answer = await bridgeOf(bridge).kivo_stt_cache_get();
  if (!answer || typeof answer.provider !== "string") return null;
  const key: StoredKey = answer.key?.present ? { present: true, length: Number(answer.key.length) || 0 } : NO_KEY;
  return { provider: answer.provider, model: typeof answer.model === "string" ? answer.model : "", key };
}

export async function writeSttCache(entry: { provider: string; model: string }, bridge: Bridge = ipc): Promise<void> {
  await bridgeOf(bridge).kivo_stt_cache_set({ provider: entry.provider, model: entry.model });
}

/** Moves a page-storage entry of an earlier run into the store; answers whether one was moved. */
export async function moveOldSttCache(storage: Pick<Storage, "getItem" | "removeItem"> | null, bridge: Bridge = ipc): Promise<boolean> {
  let text: string | null = null;
  try {
    text = storage?.getItem(STT_CACHE_KEY) ?? null;
  } catch {
    return false;
  }
  if (text === null) return false;
  let entry: { provider?: unknown; key?: unknown; model?: unknown } | null = null;
  try {
    entry = JSON.parse(text);
  } catch {
    entry = null;
  }
  const provider = entry && typeof entry.provider === "string" ? entry.provider : "";
  if (CLOUD_PROVIDERS.some((p) => p.id === provider)) {
    const args: { provider: string; model: string; key?: string } = { provider, model: typeof entry!.model === "string" ? entry!.model : "" };
    if (typeof entry!.key === "string" && entry!.key.trim()) args.key = entry!.key.trim();
    await bridgeOf(bridge).kivo_stt_cache_set(args);
  }
  // An entry that names no cloud provider holds nothing worth keeping.
  storage?.removeItem(STT_CACHE_KEY);
  return true;
}
