// The console's live model: state, content resolution, show controls, keyboard and phone content.
export { LiveModel, createLiveModel, UNDO_LIMIT, LIVE_EVENT_LIMIT, OPERATOR_PRIORITY_MS, VOICE_LATCH_MS } from "./model";
export type { LiveModelOptions } from "./model";
export { normalizeForCompare, songLyrics, withVersion } from "./resolve";
export { CONTENT_KINDS, kindFor, resolveContent, reResolveLive } from "./kinds";
export type { ContentKind, Resolution } from "./kinds";
export { buildSyncState } from "./syncState";
export { handleConsoleKey, attachConsoleKeyboard, isDialogOpen, isTextField } from "./keyboard";
export {
  phoneCommandHandlers,
  projectSong,
  projectText,
  projectMedia,
  projectItem,
  projectScripture,
  stageDetectedVerse,
  acceptedLocalPath,
  localMediaUrl,
  REMOTE_DRAFT,
} from "./phone";
export type { PhoneOptions, DetectedVerse } from "./phone";
export { projectVoicePayload } from "./voice";
export type { VerseProjector, VoiceProjectionPayload } from "./voice";
export * from "./persistence";
export * from "./services";
export * from "./types";
export { useLiveFields, useLiveState, useLiveValue } from "./useLive";
