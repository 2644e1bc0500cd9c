// The voice features: the text rules and their way to the screen (spoken commands, the local reading
// of references, the detection tracks, the auto-projection). Speech recognition lives in speech/,
// book and version names in bible/.
export * from "./types";
export * from "./detection/spokenCommands";
export * from "./detection/referenceParser";
export * from "./autoProjection";
export { createVoiceProjection, voiceConsoleFor } from "./consoleLink";
export type { VoiceProjectionSetup } from "./consoleLink";
export { DetectionParser, cacheKey, cleanJSON } from "./detection/detectionTracks";
export type { DetectionAI, DetectionChatOptions, SemanticIndex, SemanticMatch } from "./detection/detectionTracks";
export { TranscriptProcessor } from "./detection/transcriptProcessor";
export { TranscriptDispatch, PARAPHRASE_KEY } from "./detection/transcriptDispatch";
export type { DetectionSnapshot, TranscriptFlags } from "./detection/transcriptDispatch";
export { VoiceDetection, pageVectorDb } from "./detection/detectionSetup";
export type { VoiceDetectionSetup, VoiceDetectionSnapshot } from "./detection/detectionSetup";
export { MODEL_NOT_INSTALLED, EMBEDDING_MODEL_ID } from "./detection/semantic/embedder";
export type { IndexStatus } from "./detection/semantic/indexStatus";
