// The console's live model: what is on the outputs, what the operator prepares, and the
// content records both sides show.
import type { OutputType } from "../bridge/contract";
import type { ContentRecord } from "../content/audience";

// The output windows are the core's table (OUTPUT_TYPES of the contract).
export type { OutputType };

// A displayable content record is defined once, beside what the audience screen makes of it.
export type { ContentRecord };

export interface LiveEvent {
  id: string;
  time: string;
  action: string;
  detail: string;
  type: string;
}

export interface MediaStatus {
  currentTime: number;
  duration: number;
  isPlaying: boolean;
}

/** The live fields that an undo restores. */
export interface UndoEntry {
  isClear: boolean;
  isBlackout: boolean;
  liveItem: string;
  liveSlide: number;
  liveTab: string;
  liveOverrideText: string;
  resolvedContent: ContentRecord | null;
}

export type TabContexts = Record<"bible" | "songs" | "notes" | "powerpoint", string>;

export type AppSettings = Record<string, any> & {
  selectedBibleVersion?: string;
  defaultBgImage?: string;
  defaultBgVideo?: string;
  defaultBgAudio?: string;
  contentBackgrounds?: Record<string, { url: string; type: string }>;
  monitorRoles?: Record<string, string>;
  selectedMonitor?: string;
  voiceAutoSync?: boolean;
  theme?: string;
};

export type ProjectorStyle = Record<string, any>;

export interface LiveSnapshot {
  // Live side.
  isProjecting: boolean;
  liveItem: string;
  liveTab: string;
  liveSlide: number;
  resolvedContent: ContentRecord | null;
  isBlackout: boolean;
  isClear: boolean;
  isInstant: boolean;
  liveOverrideText: string;
  liveOverrides: Record<string, unknown>;
  liveBgImage: string;
  liveBgVideo: string;
  liveBgAudio: string;
  liveBgColor: string;
  liveVersion: number;
  contentRevision: number;
  liveGameData: unknown;
  speakerImageOverlayUrl: string;
  /** The speaker tag on the lower third, beside (never instead of) the live content. */
  liveSpeakerTag: ContentRecord | null;
  currentQueueItemId: string | null;
  mediaStatus: MediaStatus;
  liveEvents: LiveEvent[];
  undoDepth: number;

  // Preview and workspace side.
  activeTab: string;
  previewItem: string;
  previewSlide: number;
  selectedContextId: string;
  bibleViewMode: string;
  previewResolvedContent: ContentRecord | null;
  /** The preview item (`previewKey` of tab and id) whose lookup last ended, found or not. */
  previewResolvedFor: string;
  previewOverrideText: string;
  previewOverrides: Record<string, unknown>;
  previewBgImage: string;
  previewBgVideo: string;
  previewBgAudio: string;
  previewBgColor: string;
  voicePreviewStaged: boolean;
  tabContexts: TabContexts;

  // From the settings and the console.
  appSettings: AppSettings;
  projectorStyle: ProjectorStyle;
  themeId: string;
  voiceMode: boolean;
  voiceHubInBackground: boolean;
  settingsLoaded: boolean;
  outputs: Record<OutputType, boolean>;
}

/** One SYNC state: the whole live snapshot as the outputs and phones receive it. */
export type ProjectionSyncState = Record<string, unknown> & {
  liveItem: string;
  liveTab: string;
  liveSlide: number;
  isProjecting: boolean;
  resolvedContent: ContentRecord | null;
  syncTimestamp: number;
};
