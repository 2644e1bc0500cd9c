// A console page with the live model on the page's real services (Bible data from the core, the
// projection broker) and the voice projection path, which the browser test drives directly. Beside
// it the hub's detection (its transcript dispatch, spoken commands and tracks, with no AI key) and
// the page's voice session on the local recognizer, wired as the console wires them: what the
// microphone hears goes through the detection to the projection.
import { ensureBridge } from "../../../src/bridge";
import { BIBLE_BOOKS } from "../../../src/bible/books";
import { pageServices, type PageSettings } from "../../../src/console/pageServices";
import { createLiveModel } from "../../../src/live/model";
import { openBroadcastChannel, PROJECTION_CHANNEL } from "../../../src/output/protocol";
import { defaultAppSettings } from "../../../src/settings/defaults";
import { BOOK_VERSE_COUNTS } from "../../../src/bible/bookVerseCounts";
import { createVoiceProjection } from "../../../src/voice/consoleLink";
import { PageVoiceSession } from "../../../src/speech/session/pageSession";
import { VoiceDetection } from "../../../src/voice/detection/detectionSetup";
import { SpokenCommands } from "../../../src/voice/detection/spokenCommands";
import type { DetectedScripture } from "../../../src/voice/types";

declare global {
  interface Window {
    __voice?: unknown;
  }
}

async function start() {
  const bridge = ensureBridge();
  let app: Record<string, unknown> = { ...defaultAppSettings(), voiceAutoSync: true, sttOfflineMode: true };
  const settings: PageSettings = {
    getAppSettings: async () => app,
    saveAppSettings: async (s) => void (app = s),
    getProjectorSettings: async () => ({}),
    saveProjectorSettings: async () => {},
    saveActiveBackground: async () => {},
  };
  const services = pageServices(bridge, settings);
  const model = createLiveModel(services);
  await model.loadSettings();
  model.setSettings({ voiceMode: true });
  const logger = services.logger;
  let detection: VoiceDetection | null = null;
  const parser = { setContext: (c: Parameters<VoiceDetection["parser"]["setContext"]>[0]) => detection?.parser.setContext(c) };
  const { projection, router } = createVoiceProjection({ model, parser });
  const commands = new SpokenCommands({ logger, now: () => model.now(), run: (a) => void projection.runVoiceAction(a) });
  const noAI = { hasClient: false, chat: () => Promise.reject(new Error("no AI key in this page")) };
  detection = new VoiceDetection({ ai: noAI, projection, router, commands, settings: () => model.getSnapshot().appSettings, logger, storage: null });
  // Each transcript the session delivers, and each once the detection has done with it.
  const heard: { text: string; isFinal: boolean; handled: boolean }[] = [];
  const hear = (text: string, flags = { isFinal: true, isWindow: false }) => {
    const entry = { text, isFinal: flags.isFinal, handled: false };
    heard.push(entry);
    return detection!.handleTranscript(text, flags).then(() => void (entry.handled = true));
  };
  const session = new PageVoiceSession({ settings: model, onTranscript: (text, flags) => void hear(text, flags), logger });
  // The operator picks a verse in the console's list.
  document.getElementById("operator-click")!.addEventListener("click", () => void model.selectPreviewItem("KJV:Psalms:23:1", 1));
  const channel = openBroadcastChannel(PROJECTION_CHANNEL);
  window.__voice = {
    model,
    projection,
    detect: (d: DetectedScripture, isWindow = false) => projection.triggerDetection(d, isWindow),
    /** A sentence as the speech provider delivers it, through the detection. */
    hear,
    heard,
    /** The microphone of the voice session, and its state. */
    mic: (on: boolean) => session.setMicOn(on),
    session: () => session.getSnapshot(),
    /** A frame after everything sent so far, on the same channel. */
    marker: (id: string) => channel?.postMessage({ type: "CMD", data: { type: "TEST_MARKER", action: "NONE", payload: { id } } }),
    books: BIBLE_BOOKS.map((b) => [b.name, b.chapters]),
    counts: BOOK_VERSE_COUNTS,
    ready: true,
  };
}

void start();
