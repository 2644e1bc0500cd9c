// The live snapshot's starting values, and the live show this computer saved laid over them: the
// console's model and the output pages' copies start the same way.
import { loadBackgroundKeys, loadSavedLive, type SavedLiveState } from "./persistence";
import type { KeyValueStorage, LiveLogger } from "./services";
import { outputStatus } from "./outputs";
import type { LiveSnapshot } from "./types";

export const BG_FIELDS = ["liveBgImage", "liveBgVideo", "liveBgAudio", "liveBgColor"] as const;

export function initialSnapshot(): LiveSnapshot {
  return {
    isProjecting: false,
    liveItem: "",
    liveTab: "bible",
    liveSlide: 1,
    resolvedContent: null,
    isBlackout: false,
    isClear: false,
    isInstant: false,
    liveOverrideText: "",
    liveOverrides: {},
    liveBgImage: "",
    liveBgVideo: "",
    liveBgAudio: "",
    liveBgColor: "",
    liveVersion: 0,
    contentRevision: 0,
    liveGameData: null,
    speakerImageOverlayUrl: "",
    liveSpeakerTag: null,
    currentQueueItemId: null,
    mediaStatus: { currentTime: 0, duration: 0, isPlaying: false },
    liveEvents: [],
    undoDepth: 0,
    activeTab: "bookmarks",
    previewItem: "",
    previewSlide: 1,
    selectedContextId: "",
    bibleViewMode: "verse",
    previewResolvedContent: null,
    previewResolvedFor: "",
    previewOverrideText: "",
    previewOverrides: {},
    previewBgImage: "",
    previewBgVideo: "",
    previewBgAudio: "",
    previewBgColor: "",
    voicePreviewStaged: false,
    tabContexts: { bible: "Genesis|1", songs: "", notes: "", powerpoint: "" },
    appSettings: {},
    projectorStyle: {},
    themeId: "",
    voiceMode: false,
    voiceHubInBackground: true,
    settingsLoaded: false,
    outputs: outputStatus(),
  };
}

export interface RestoredLive {
  snapshot: LiveSnapshot;
  /** The saved live show, when one was projecting. */
  saved: SavedLiveState | null;
}

/**
 * The starting snapshot with the saved live show on it: its backgrounds (else the remembered
 * background keys) in stored form, and its content when it was projecting.
 */
export function restoredLive(storage: KeyValueStorage, logger: LiveLogger, storedForm: (url: string) => string): RestoredLive {
  const s = initialSnapshot();
  const live = loadSavedLive(storage, logger);
  const keys = loadBackgroundKeys(storage);
  for (const f of BG_FIELDS) s[f] = storedForm((live?.[f] as string | undefined) || keys[f] || "");
  if (live) {
    s.isProjecting = true;
    s.liveItem = live.liveItem ?? "";
    s.liveTab = live.liveTab || "bible";
    s.liveSlide = typeof live.liveSlide === "number" ? live.liveSlide : 1;
    s.resolvedContent = live.resolvedContent;
    s.isBlackout = Boolean(live.isBlackout);
    s.liveOverrideText = live.liveOverrideText ?? "";
    s.liveOverrides = live.liveOverrides ?? {};
  }
  return { snapshot: s, saved: live };
}
