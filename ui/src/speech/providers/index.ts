// The speech providers, one row each (each in its own file): the transcription service makes its
// provider from the row, the session parameters pick the row and its key, the settings card lists
// the cloud rows' labels, models and addresses. The core keeps a matching row per cloud service
// (its key name and addresses); a test holds the two tables together.
import { assemblyai } from "./assemblyai";
import { deepgram } from "./deepgram";
import { coreSpeechAddress, isLoopbackAddress, type Bridge } from "./speechAccess";
import type { SpeechProviderRow } from "./speechProvider";
import { whispercpp } from "./whispercpp";
import { ipc } from "../../bridge";

/** Every provider; the first cloud row is the default engine. */
export const SPEECH_PROVIDERS: readonly SpeechProviderRow[] = [deepgram, assemblyai, whispercpp];

/** The providers that run in a service and need a stored key. */
export const CLOUD_PROVIDERS: readonly SpeechProviderRow[] = SPEECH_PROVIDERS.filter((p) => p.keyName !== null);

/** The engine when none (or no cloud one) is named. */
export const DEFAULT_PROVIDER: SpeechProviderRow = CLOUD_PROVIDERS[0];

/** The recognizer of offline mode. */
export const LOCAL_PROVIDER: SpeechProviderRow = SPEECH_PROVIDERS.find((p) => p.keyName === null)!;

export const providerById = (id: string | undefined): SpeechProviderRow | undefined => SPEECH_PROVIDERS.find((p) => p.id === id);

/** The cloud provider of this id, else the default one. */
export const cloudProvider = (id: string | undefined): SpeechProviderRow => CLOUD_PROVIDERS.find((p) => p.id === id) ?? DEFAULT_PROVIDER;

/** The provider runs on this computer without a key (the local recognizer). */
export const isLocalProvider = (id: string | undefined): boolean => providerById(id)?.keyName === null;

/** The socket address setting a provider connects to; none for the local recognizer. */
export const connectAddressOf = (id: string | undefined): string | undefined => providerById(id)?.settingsFields.find((f) => f.connect)?.key;

/** Whether the cloud service of `provider` answers on this computer (so it needs no network). */
export async function speechServiceOnThisComputer(provider: string, bridge: Bridge = ipc): Promise<boolean> {
  const name = connectAddressOf(provider);
  return !!name && isLoopbackAddress(await coreSpeechAddress(name, bridge)());
}
