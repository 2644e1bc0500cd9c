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
export { DetectionParser, cacheKey, cleanJSON } from "./detectionTracks";
export type { DetectionAI, DetectionChatOptions, SemanticIndex, SemanticMatch } from "./detectionTracks";
export { TranscriptProcessor } from "./transcriptProcessor";
export { TranscriptDispatch, PARAPHRASE_KEY } from "./transcriptDispatch";
export type { DetectionSnapshot, TranscriptFlags } from "./transcriptDispatch";
export { VoiceDetection, pageVectorDb } from "./detectionSetup";
export type { VoiceDetectionSetup, VoiceDetectionSnapshot } from "./detectionSetup";
export { MODEL_NOT_INSTALLED, EMBEDDING_MODEL_ID } from "./semantic/embedder";
export type { IndexStatus } from "./semantic/indexStatus";
