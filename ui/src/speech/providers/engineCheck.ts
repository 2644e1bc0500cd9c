// Checking the offline recognizer from the pages: the Voice Controls panel and the connection-lost
// screen ask the same question of the core and differ only in how a failure reads.
import type { IpcRenderer } from "../../bridge";
import { checkRecognizer, type WhisperStatus } from "./recognizer";

export const ENGINE_CHECK_TEXTS = {
  noResponse: "No response from engine check.",
  failed: "Engine check failed.",
} as const;

const notReady = (error: string): WhisperStatus => ({
  ready: false,
  cliPath: null,
  modelPath: null,
  cliExists: false,
  modelExists: false,
  error,
});

/** The panel's check: the core's reply as it is (null when none), or a not-ready status naming the failure. */
export async function checkEngine(bridge: IpcRenderer | undefined): Promise<WhisperStatus | null> {
  try {
    if (!bridge) throw new Error("Command bridge unavailable");
    return (await checkRecognizer(bridge)) ?? null;
  } catch (e) {
    return notReady(e instanceof Error ? e.message : String(e));
  }
}

/** The connection-lost screen's check: a missing reply and a thrown non-error have their own texts. */
export async function checkEngineStrict(bridge: IpcRenderer | undefined): Promise<WhisperStatus> {
  try {
    if (!bridge) throw new Error("Command bridge unavailable");
    const status = await checkRecognizer(bridge);
    return status ?? notReady(ENGINE_CHECK_TEXTS.noResponse);
  } catch (e) {
    return notReady(e instanceof Error ? e.message : ENGINE_CHECK_TEXTS.failed);
  }
}
