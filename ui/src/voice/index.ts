// The voice features: the text rules and their way to the screen (spoken commands, the local reading
// of references, version names, the auto-projection), and speech recognition (the cloud providers
// and the transcription service).
export * from "./types";
export * from "./spokenCommands";
export * from "./versionNames";
export * from "./bookNames";
export { BOOK_VERSE_COUNTS } from "./bookVerseCounts";
export * from "./referenceParser";
export * from "./autoProjection";
export { createVoiceProjection, voiceConsoleFor } from "./consoleLink";
export type { VoiceProjectionSetup } from "./consoleLink";
export * from "./speechProvider";
export * from "./speechAccess";
export { DeepgramProvider } from "./DeepgramProvider";
export { AssemblyAIProvider } from "./AssemblyAIProvider";
export { TranscriptionService, SPEECH_PROVIDERS, CITATION_TAIL } from "./TranscriptionService";
export type { ProviderRow, ProviderSetup, ServiceTranscriptHandler } from "./TranscriptionService";
