// What survives a reload: the live projection, the operator's workspace and the live backgrounds.
import { checkContent } from "../content/liveContent";
import type { KeyValueStorage, LiveLogger } from "./services";
import type { ContentRecord, LiveSnapshot } from "./types";

export const LIVE_STATE_KEY = "kivo_live_projection_state";
export const WORKSPACE_KEY = "kivo_operator_workspace_state";
export const BG_KEYS = {
  liveBgImage: "kivo_live_bg_image",
  liveBgVideo: "kivo_live_bg_video",
  liveBgAudio: "kivo_live_bg_audio",
  liveBgColor: "kivo_live_bg_color",
} as const;
export const WORKSPACE_MAX_AGE_MS = 86_400_000;

export interface SavedLiveState {
  isProjecting: true;
  liveItem: string;
  liveTab: string;
  liveSlide: number;
  resolvedContent: ContentRecord;
  liveOverrideText?: string;
  liveOverrides?: Record<string, unknown>;
  styleSettings?: Record<string, unknown>;
  liveBgImage?: string;
  liveBgVideo?: string;
  liveBgAudio?: string;
  liveBgColor?: string;
  isBlackout?: boolean;
  isClear?: false;
  timestamp: number;
}

export interface SavedWorkspace {
  activeTab: string;
  selectedContextId: string;
  currentSlide: number;
  currentItem: string;
  bibleViewMode: string;
  timestamp: number;
}

/** The saved live state, only when it was projecting content and not cleared. */
export function loadSavedLive(storage: KeyValueStorage, logger: LiveLogger): SavedLiveState | null {
  let raw: string | null = null;
  try {
    raw = storage.getItem(LIVE_STATE_KEY);
    if (!raw) return null;
    const saved = JSON.parse(raw);
    if (!saved || typeof saved !== "object") return null;
    if (saved.isProjecting !== true || !saved.resolvedContent || saved.isClear) return null;
    // A record that no longer fits its kind (saved by an older build, or damaged) is not put back live.
    const content = checkContent(saved.resolvedContent);
    if (!content.ok) {
      logger.warn("[App] The saved live projection's content does not fit its kind and is not restored:", content.why);
      return null;
    }
    return saved as SavedLiveState;
  } catch (e) {
    if (raw) logger.warn("[App] Failed to parse saved live projection state:", String(e));
    return null;
  }
}

/** The saved workspace, only when it is less than a day old. */
export function loadWorkspace(storage: KeyValueStorage, logger: LiveLogger, now: number): SavedWorkspace | null {
  let raw: string | null = null;
  try {
    raw = storage.getItem(WORKSPACE_KEY);
    if (!raw) return null;
    const saved = JSON.parse(raw);
    if (!saved || typeof saved !== "object" || typeof saved.timestamp !== "number") return null;
    if (now - saved.timestamp >= WORKSPACE_MAX_AGE_MS) return null;
    return saved as SavedWorkspace;
  } catch (e) {
    if (raw) logger.warn("[App] Failed to parse saved operator workspace state:", String(e));
    return null;
  }
}

export function saveLive(storage: KeyValueStorage, logger: LiveLogger, s: LiveSnapshot, now: number): void {
  try {
    if (s.isProjecting && s.resolvedContent && !s.isClear) {
      const saved: SavedLiveState = {
        isProjecting: true,
        liveItem: s.liveItem,
        liveTab: s.liveTab,
        liveSlide: s.liveSlide,
        resolvedContent: s.resolvedContent,
        liveOverrideText: s.liveOverrideText,
        liveOverrides: s.liveOverrides,
        styleSettings: s.projectorStyle,
        liveBgImage: s.liveBgImage,
        liveBgVideo: s.liveBgVideo,
        liveBgAudio: s.liveBgAudio,
        liveBgColor: s.liveBgColor,
        isBlackout: s.isBlackout,
        isClear: false,
        timestamp: now,
      };
      storage.setItem(LIVE_STATE_KEY, JSON.stringify(saved));
    } else if (s.isClear || (!s.isProjecting && !s.liveItem)) {
      storage.removeItem(LIVE_STATE_KEY);
    }
  } catch (e) {
    logger.warn("[App] Failed to persist live projection context:", String(e));
  }
}

export function saveWorkspace(storage: KeyValueStorage, logger: LiveLogger, s: LiveSnapshot, now: number): void {
  try {
    const saved: SavedWorkspace = {
      activeTab: s.activeTab,
      selectedContextId: s.selectedContextId,
      currentSlide: s.previewSlide,
      currentItem: s.previewItem,
      bibleViewMode: s.bibleViewMode,
      timestamp: now,
    };
    storage.setItem(WORKSPACE_KEY, JSON.stringify(saved));
  } catch (e) {
    logger.warn("[App] Failed to persist operator workspace:", String(e));
  }
}

export function saveBackgroundKeys(storage: KeyValueStorage, logger: LiveLogger, s: LiveSnapshot): void {
  try {
    for (const [field, key] of Object.entries(BG_KEYS)) storage.setItem(key, s[field as keyof typeof BG_KEYS] ?? "");
  } catch (e) {
    logger.warn("[App] Failed to persist live background:", String(e));
  }
}

export function loadBackgroundKeys(storage: KeyValueStorage): Record<keyof typeof BG_KEYS, string> {
  const read = (k: string) => {
    try {
      return storage.getItem(k) ?? "";
    } catch {
      return "";
    }
  };
  return {
    liveBgImage: read(BG_KEYS.liveBgImage),
    liveBgVideo: read(BG_KEYS.liveBgVideo),
    liveBgAudio: read(BG_KEYS.liveBgAudio),
    liveBgColor: read(BG_KEYS.liveBgColor),
  };
}
