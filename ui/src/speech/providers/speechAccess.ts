// What the speech providers need from the core, asked for at connect time: the addresses of the
// services' sockets (settings with test overrides, checked by the core) and the secret of a
// connection, which each provider's row says how to get (a stored key handed over, or a short-lived
// token the core mints with it). No secret is ever logged: log lines give its length.

import { ipc, type IpcRenderer } from "../../bridge";
import type { StoredKey } from "../../settings/aiSettings";
import type { SpeechCredential } from "./speechProvider";

export type { SpeechCredential } from "./speechProvider";

/** Answers the socket address the provider connects to. */
export type SpeechEndpoint = () => Promise<string>;

export type Bridge = () => IpcRenderer | undefined;

export function bridgeOf(bridge: Bridge): IpcRenderer {
  const b = bridge();
  if (!b) throw new Error("Command bridge unavailable");
  return b;
}

/** A provider's key argument: the stored key's presence (its secret asked of the core at connect), a credential, or a secret held already. */
export type ProviderKey = StoredKey | SpeechCredential | string;

/** The credential of a key argument; `fromStore` gets the secret of a stored key. */
export function credentialOf(key: ProviderKey, fromStore: (stored: StoredKey) => SpeechCredential): SpeechCredential {
  if (typeof key === "string") return givenCredential(key);
  if ("obtain" in key) return key;
  return fromStore(key);
}

/** A secret the caller holds already (a test service's key or token). */
export function givenCredential(secret: string): SpeechCredential {
  return { present: secret.trim() !== "", obtain: async () => secret };
}

/** The address of one speech socket as the core answers it; rejects with the core's reason when it cannot be used. */
export function coreSpeechAddress(name: string, bridge: Bridge = ipc): SpeechEndpoint {
  return async () => {
    const all = await bridgeOf(bridge).kivo_speech_addresses();
    const entry = new Map(Object.entries(all ?? {})).get(name);
    if (!entry?.url) throw new Error(`The core has no ${name}`);
    if (entry.error) throw new Error(entry.error);
    return entry.url;
  };
}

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
