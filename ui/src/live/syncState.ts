// The whole live state as one SYNC message carries it to the outputs and the phones, built from a
// snapshot of the console's live model. Pure: the same snapshot and time give the same state.
import { contentTypeRow } from "../content/contentTypes";
import { selectedVersion } from "./resolve";
import type { LiveSnapshot, ProjectionSyncState } from "./types";

const DEFAULT_BACKGROUNDS = ["defaultBgImage", "defaultBgVideo", "defaultBgAudio"] as const;

/**
 * The full state of the snapshot at `now`, or null while nothing has ever gone live. Heavy data
 * stays out: slide pictures and overlay graphics are carried as the references the library keeps
 * (addresses or "indexeddb://" keys), which the outputs resolve and cache.
 */
export function buildSyncState(s: LiveSnapshot, now: number): ProjectionSyncState | null {
  if (!s.liveTab && !s.isProjecting && !s.resolvedContent) return null;
  // Media goes out by the console's own address: the outputs load it as the console does, and the
  // phone server turns a local file's address into its own media address for the phones.
  const content = s.resolvedContent;
  const app = s.appSettings;
  const sync: ProjectionSyncState = {
    isProjecting: s.isProjecting,
    liveItem: s.liveItem,
    liveTab: s.liveTab,
    liveSlide: s.liveSlide,
    resolvedContent: content,
    isBlackout: s.isBlackout,
    isClear: s.isClear,
    isInstant: s.isInstant,
    liveOverrideText: s.liveOverrideText,
    liveOverrides: s.liveOverrides,
    liveBgImage: s.liveBgImage,
    liveBgVideo: s.liveBgVideo,
    liveBgAudio: s.liveBgAudio,
    liveBgColor: s.liveBgColor,
    liveVersion: s.liveVersion,
    liveGameData: s.liveGameData,
    speakerImageOverlayUrl: s.speakerImageOverlayUrl,
    liveSpeakerTag: s.liveSpeakerTag,
    defaultBgImage: app.defaultBgImage ?? "",
    defaultBgVideo: app.defaultBgVideo ?? "",
    defaultBgAudio: app.defaultBgAudio ?? "",
    contentBackgrounds: app.contentBackgrounds ?? {},
    selectedBibleVersion: selectedVersion(s),
    styleSettings: s.projectorStyle,
    theme: s.themeId,
    position: s.mediaStatus.currentTime,
    duration: s.mediaStatus.duration,
    isPlaying: s.mediaStatus.isPlaying,
    queueItemId: s.currentQueueItemId,
    isVoiceEnabled: s.voiceMode,
    syncTimestamp: now,
    previewTab: s.activeTab,
    previewItem: s.previewItem,
    previewSlide: s.previewSlide,
    previewResolvedContent: previewAsShown(s.previewResolvedContent),
  };
  // Before the settings are read an empty default is not known to be empty: it is left out, so
  // that outputs keep the backgrounds they already show.
  if (!s.settingsLoaded) {
    for (const k of DEFAULT_BACKGROUNDS) if (!sync[k]) delete sync[k];
    if (Object.keys(sync.contentBackgrounds as object).length === 0) delete sync.contentBackgrounds;
  }
  return sync;
}

type Preview = LiveSnapshot["previewResolvedContent"];

/** Whether the outputs draw a content by its members; a type without a row they draw by its type alone. */
const drawnByMembers = (content: NonNullable<Preview>) => !!contentTypeRow(content.type);

/**
 * The preview content as the outputs see it. A content type that no surface draws by its members
 * (a speaker tag being typed: the stage display shows only that something is previewed, of which
 * type) goes out by its type alone, so that no copy of a text that is no longer sent goes out with
 * a later state (the stage would show it, stale).
 */
export function previewAsShown(content: Preview): Preview {
  if (!content || drawnByMembers(content)) return content;
  return { type: content.type };
}

/** Whether two preview contents look the same to the outputs: a change of a tag's text is nothing new to them. */
export function sameAsShown(a: Preview, b: Preview): boolean {
  if (a === b) return true;
  if (!a || !b || drawnByMembers(a) || drawnByMembers(b)) return false;
  return a.type === b.type;
}
