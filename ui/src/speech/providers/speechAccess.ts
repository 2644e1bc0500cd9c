// What the speech providers need from the core, asked for at connect time: the addresses of the
// services' sockets (settings with test overrides, checked by the core) and the secret of a
// connection. The Deepgram provider gets the stored key itself, which it keeps in memory only; the
// AssemblyAI provider gets a short-lived streaming token that the core mints with the stored key.
// Neither secret is ever logged: log lines give its length.

import { ipc, type IpcRenderer } from "../../bridge";
import type { StoredKey } from "../../settings/aiSettings";

/** Where a provider gets the secret of one connection. */
export interface SpeechCredential {
  /** A key is stored (hasSupport). */
  readonly present: boolean;
  /** The secret, or null when none is stored. */
  obtain(): Promise<string | null>;
}

/** Answers the socket address the provider connects to. */
export type SpeechEndpoint = () => Promise<string>;

export type SpeechAddressName = "deepgramListenUrl" | "assemblyAiStreamingUrl";

type Bridge = () => IpcRenderer | undefined;

function bridgeOf(bridge: Bridge): IpcRenderer {
  const b = bridge();
  if (!b) throw new Error("Command bridge unavailable");
  return b;
}

/** The stored Deepgram key, asked of the core when the provider connects. */
export function coreDeepgramKey(stored: StoredKey, bridge: Bridge = ipc): SpeechCredential {
  return {
    present: stored.present,
    obtain: async () => (await bridgeOf(bridge).kivo_deepgram_key<string | null>()) ?? null,
  };
}

/** A streaming token the core mints with the stored AssemblyAI key, one per connect. */
export function coreAssemblyAiToken(stored: StoredKey, bridge: Bridge = ipc): SpeechCredential {
  return {
    present: stored.present,
    obtain: async () => {
      const answer = await bridgeOf(bridge).kivo_assemblyai_token<{ token?: string }>({});
      return typeof answer?.token === "string" ? answer.token : null;
    },
  };
}

/** A secret the caller holds already (a test service's key or token). */
export function givenCredential(secret: string): SpeechCredential {
  return { present: secret.trim() !== "", obtain: async () => secret };
}

/** The address of one speech socket as the core answers it; rejects with the core's reason when it cannot be used. */
export function coreSpeechAddress(name: SpeechAddressName, bridge: Bridge = ipc): SpeechEndpoint {
  return async () => {
    const all = await bridgeOf(bridge).kivo_speech_addresses<Record<string, { url?: string; error?: string }>>();
    const entry = all?.[name];
    if (!entry?.url) throw new Error(`The core has no ${name}`);
    if (entry.error) throw new Error(entry.error);
    return entry.url;
  };
}

/** The socket address each cloud provider connects to. */
export const SPEECH_ADDRESS_OF: Readonly<Record<string, SpeechAddressName>> = {
  deepgram: "deepgramListenUrl",
  assemblyai: "assemblyAiStreamingUrl",
};

/** An address of this computer's own: localhost, 127.0.0.0/8 or ::1. */
export function isLoopbackAddress(url: string): boolean {
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  return host === "localhost" || host.endsWith(".localhost") || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host);
}

/** Whether the cloud service of `provider` answers on this computer (so it needs no network). */
export async function speechServiceOnThisComputer(provider: string, bridge: Bridge = ipc): Promise<boolean> {
  const name = SPEECH_ADDRESS_OF[provider];
  return !!name && isLoopbackAddress(await coreSpeechAddress(name, bridge)());
}
