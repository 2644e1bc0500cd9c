// A console page running the page's voice session on the real bridge: the real capture (Chromium's
// fake microphone), the real providers and the connection-lost screen. The application settings
// live in a small in-page source that records what the session writes.
import { createRoot } from "react-dom/client";
import { ensureBridge } from "../../../src/bridge";
import type { AppSettings } from "../../../src/settings/types";
import { PageVoiceSession, type SettingsSource } from "../../../src/speech/session/pageSession";
import { VoiceConnectionLost } from "../../../src/voice/VoiceConnectionLost";

declare global {
  interface Window {
    __vs?: unknown;
  }
}

let app: Partial<AppSettings> = { sttEngine: "deepgram", sttModel: "nova-2", sttOfflineMode: false };
const writes: Partial<AppSettings>[] = [];
const settingsListeners = new Set<() => void>();
const settings: SettingsSource = {
  getSnapshot: () => ({ appSettings: app }),
  subscribe: (fn) => {
    settingsListeners.add(fn);
    return () => settingsListeners.delete(fn);
  },
  setSettings: (patch) => {
    app = { ...app, ...patch.appSettings };
    writes.push(patch.appSettings);
    settingsListeners.forEach((fn) => fn());
  },
};

// The page's offline event goes to the session as it comes (Playwright's setOffline raises it). The
// test host's bridge is a socket whose incoming messages Chromium holds back while offline, so the
// test goes back online for the engine check to answer, and hands the online event on itself.
const networkListeners = new Set<(online: boolean) => void>();
window.addEventListener("offline", () => networkListeners.forEach((fn) => fn(false)));
const network = {
  online: () => navigator.onLine,
  subscribe: (fn: (online: boolean) => void) => {
    networkListeners.add(fn);
    return () => networkListeners.delete(fn);
  },
};

ensureBridge();
const statuses: string[] = [];
const toasts: string[] = [];
const transcripts: [string, boolean][] = [];
const session = new PageVoiceSession({
  settings,
  onTranscript: (text, flags) => transcripts.push([text, flags.isFinal]),
  toast: { success: (m) => toasts.push(m), info: (m) => toasts.push(m) },
  network,
});
session.subscribe(() => {
  const s = session.getSnapshot().micStatus;
  if (statuses[statuses.length - 1] !== s) statuses.push(s);
});
createRoot(document.getElementById("root")!).render(<VoiceConnectionLost />);

window.__vs = {
  mic: (on: boolean) => session.setMicOn(on),
  retry: () => session.retry(),
  snapshot: () => session.getSnapshot(),
  provider: () => session.session.providerParams?.provider,
  keyPresent: () => session.session.providerParams?.key.present === true,
  backOnline: () => networkListeners.forEach((fn) => fn(true)),
  statuses,
  toasts,
  transcripts,
  writes,
  ready: true,
};
