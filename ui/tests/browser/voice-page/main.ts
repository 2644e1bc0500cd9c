// A console page with the live model on the page's real services (Bible data from the core, the
// projection broker) and the voice projection path, which the browser test drives directly.
import { ensureBridge } from "../../../src/bridge";
import { BIBLE_BOOKS } from "../../../src/bible/books";
import { pageServices, type PageSettings } from "../../../src/console/pageServices";
import { createLiveModel } from "../../../src/live/model";
import { openBroadcastChannel, PROJECTION_CHANNEL } from "../../../src/output/protocol";
import { defaultAppSettings } from "../../../src/settings/defaults";
import { BOOK_VERSE_COUNTS } from "../../../src/bible/bookVerseCounts";
import { createVoiceProjection } from "../../../src/voice/consoleLink";
import { AICommandParser } from "../../../src/voice/detection/referenceParser";
import type { DetectedScripture } from "../../../src/voice/types";

declare global {
  interface Window {
    __voice?: unknown;
  }
}

async function start() {
  const bridge = ensureBridge();
  let app: Record<string, unknown> = { ...defaultAppSettings(), voiceAutoSync: true };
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
  const parser = new AICommandParser({ logger: services.logger });
  const { projection } = createVoiceProjection({ model, parser });
  // The operator picks a verse in the console's list.
  document.getElementById("operator-click")!.addEventListener("click", () => void model.selectPreviewItem("KJV:Psalms:23:1", 1));
  const channel = openBroadcastChannel(PROJECTION_CHANNEL);
  window.__voice = {
    model,
    projection,
    detect: (d: DetectedScripture, isWindow = false) => projection.triggerDetection(d, isWindow),
    /** A frame after everything sent so far, on the same channel. */
    marker: (id: string) => channel?.postMessage({ type: "CMD", data: { type: "TEST_MARKER", action: "NONE", payload: { id } } }),
    books: BIBLE_BOOKS.map((b) => [b.name, b.chapters]),
    counts: BOOK_VERSE_COUNTS,
    ready: true,
  };
}

void start();
