// The services the console's live model runs on: the page's own library,
// media, Bible and settings services, the output windows through the core, and the page's log,
// toasts and local storage; and what the voice hub runs on beside them.
import { ipc, type IpcRenderer } from "../bridge";
import { realClock } from "../core/clock";
import { PageLogger } from "../core/PageLogger";
import { toast } from "../core/Toaster";
import { bibleService } from "../bible/bibleService";
import { bookmarkService } from "../library/bookmarks";
import { noteService } from "../library/notes";
import { presentationService } from "../library/presentationService";
import { songService } from "../library/songs";
import { PageMediaStore } from "../media/pageMedia";
import type { ActiveBackground, LiveServices, OutputWindows } from "../live/services";
import { bridgeOutputWindows } from "../output/windows";
import { projectionBroker } from "../output/broker";
import { defaultAppSettings, defaultProjectorStyle } from "../settings/defaults";
import type { AppSettings, ProjectorStyle } from "../live/types";
import type { LiveModel } from "../live/model";
import { aiService } from "../ai";
import { AI_DEFAULTS } from "../settings/aiSettings";
import { pageVoiceSessionFactory } from "../speech/session/pageSession";
import { VoiceDetection } from "../voice/detection/detectionSetup";
import { SpokenCommands } from "../voice/detection/spokenCommands";
import { pageStorage } from "../voice/hub/hubRules";
import { AiWatch } from "../voice/hub/aiWatch";
import { asHubDetection, type HubDeps, type HubDetection } from "../voice/hub/types";

/** What the live model needs of the settings service. */
export interface PageSettings {
  getAppSettings(): Promise<AppSettings | null | undefined>;
  saveAppSettings(settings: AppSettings): Promise<void>;
  getProjectorSettings(): Promise<ProjectorStyle | null | undefined>;
  saveProjectorSettings(style: ProjectorStyle): Promise<void>;
  saveActiveBackground(background: ActiveBackground): Promise<void>;
}

const OUTSIDE_HOST = "Output windows are not available outside the desktop program.";

/** Output windows where the page runs without the core: every request fails and says why. */
export function unavailableOutputWindows(): OutputWindows {
  const refuse = async () => {
    throw new Error(OUTSIDE_HOST);
  };
  return { open: refuse, close: refuse, control: refuse, hideBrowser: () => {}, toggleOperatorMenu: () => {} };
}

let media: PageMediaStore | null = null;

/** The console page's services. */
export function pageServices(bridge: IpcRenderer | undefined, settings: PageSettings): LiveServices {
  media ??= new PageMediaStore();
  return {
    bible: bibleService,
    songs: songService,
    notes: noteService,
    presentations: presentationService,
    bookmarks: bookmarkService,
    media,
    settings: {
      getAppSettings: async () => (await settings.getAppSettings()) ?? defaultAppSettings(),
      saveAppSettings: (s) => settings.saveAppSettings(s),
      getProjectorSettings: async () => (await settings.getProjectorSettings()) ?? defaultProjectorStyle(),
      saveProjectorSettings: (s) => settings.saveProjectorSettings(s),
      saveActiveBackground: (bg) => settings.saveActiveBackground(bg),
    },
    outputs: bridge ? bridgeOutputWindows(bridge) : unavailableOutputWindows(),
    // Every whole state and every clear goes out through the page's projection broker.
    publisher: { syncState: (state) => void projectionBroker().syncState(state), clear: () => void projectionBroker().clear() },
    logger: PageLogger,
    notifier: {
      message: (t, d) => void toast.message(t, { description: d }),
      success: (t, d) => void toast.success(t, { description: d }),
      error: (t, d) => void toast.error(t, { description: d }),
    },
    storage: window.localStorage,
  };
}

/**
 * The voice hub's services on the console page: the page's Bible and bookmark services, page
 * storage, the real clock, toasts, the detection over the page's AI service and vector store, and
 * the page's speech session.
 */
export function pageHubDeps(model: LiveModel): HubDeps {
  const logger = model.services.logger;
  // The session configures the AI of the detection it runs beside: the key reaches the AI service
  // through the detection's parser, the model and addresses directly.
  let detection: VoiceDetection | null = null;
  // Every chat call of the AI tracks passes the watch, which tells the hub how the AI really does.
  const aiWatch = new AiWatch(realClock, logger);
  let configured = 0;
  const ai = {
    parser: {
      setApiKey: (key: Parameters<VoiceDetection["parser"]["setApiKey"]>[0]) => {
        aiWatch.setKey(key, ++configured);
        detection?.parser.setApiKey(key);
      },
    },
    service: aiService,
    defaults: { baseURL: AI_DEFAULTS.baseURL, referer: AI_DEFAULTS.referer },
  };
  return {
    bible: bibleService,
    bookmarks: bookmarkService,
    storage: pageStorage(),
    clock: realClock,
    notify: {
      success: (title, description) => void toast.success(title, description ? { description } : undefined),
      message: (title) => void toast(title),
      error: (title) => void toast.error(title),
    },
    createDetection: (projection, router): HubDetection => {
      const commands = new SpokenCommands({ logger, now: () => model.now(), run: (a) => void projection.runVoiceAction(a) });
      detection = new VoiceDetection({ ai: aiWatch.wrap(aiService), projection, router, commands, settings: () => model.getSnapshot().appSettings, logger });
      return asHubDetection(detection);
    },
    createSession: (context) => pageVoiceSessionFactory(model, { onMicChange: context.onMicChange, wipe: context.wipe, ai })(context),
    listen: (channel, listener) => ipc()?.on(channel, listener) ?? (() => {}),
    aiWatch,
  };
}
