// The library's editors: songs and notes.
export { SongStudio, songChanged } from "./SongStudio";
export type { SongStudioProps } from "./SongStudio";
export { NoteModal } from "./NoteModal";
export type { NoteModalProps, ProjectorStyleStore } from "./NoteModal";
export { unconfiguredLyricsService, AiNotConfiguredError, LyricsNotFoundError } from "../../ai/lyricsLookup";
export type { AiLyricsService, LyricsResult } from "../../ai/lyricsLookup";
