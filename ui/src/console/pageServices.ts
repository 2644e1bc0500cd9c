// The services the console's live model runs on: the page's own library,
// media, Bible and settings services, the output windows through the core, and the page's log,
// toasts and local storage.
import type { IpcRenderer } from "../bridge";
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
