// The voice features' text rules and their way to the screen: spoken commands, the local reading of
// references, version names, and the auto-projection the voice hub and detection tracks attach to.
export * from "./types";
export * from "./spokenCommands";
export * from "./versionNames";
export * from "./bookNames";
export { BOOK_VERSE_COUNTS } from "./bookVerseCounts";
export * from "./referenceParser";
export * from "./autoProjection";
export { createVoiceProjection, voiceConsoleFor } from "./consoleLink";
export type { VoiceProjectionSetup } from "./consoleLink";
