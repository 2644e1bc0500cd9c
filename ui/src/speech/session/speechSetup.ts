// Whether speech recognition is set up on this computer, and if not what is missing, in the words
// the console and the voice settings show: the chosen cloud service's key in the core's store, or
// in offline mode the local recognizer and its model.
import { ipc, type IpcRenderer } from "../../bridge";
import { readKeyStatus } from "../../settings/aiSettings";
import type { AppSettings } from "../../settings/types";
import { cloudProvider } from "../providers";
import { checkRecognizer } from "../providers/recognizer";

export interface SpeechSetup {
  ready: boolean;
  /** What is missing, empty when ready. */
  reason: string;
}

export const SETUP_TEXTS = {
  noKey: (service: string) => `No ${service} key is stored: add one in Settings → Voice Controls.`,
  noRecognizer:
    "Offline mode is on, but the local speech recognizer (whisper.cpp and its model) is not installed on this computer: see Settings → Voice Controls.",
  unknown: (why: string) => `The speech setup could not be read: ${why}`,
} as const;

export async function speechSetup(app: Partial<AppSettings>, bridge: () => IpcRenderer | undefined = ipc): Promise<SpeechSetup> {
  try {
    if (app.sttOfflineMode === true) {
      const b = bridge();
      if (!b) throw new Error("Command bridge unavailable");
      const status = await checkRecognizer(b);
      return status?.ready === true ? { ready: true, reason: "" } : { ready: false, reason: SETUP_TEXTS.noRecognizer };
    }
    const provider = cloudProvider(app.sttEngine);
    const keys = await readKeyStatus(bridge);
    return keys[provider.keyName!]?.present ? { ready: true, reason: "" } : { ready: false, reason: SETUP_TEXTS.noKey(provider.label) };
  } catch (e) {
    return { ready: false, reason: SETUP_TEXTS.unknown(e instanceof Error ? e.message : String(e)) };
  }
}
