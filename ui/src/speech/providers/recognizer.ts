// The page's two calls to the offline recognizer in the core: its status, and one utterance.
import type { CommandReply, IpcRenderer } from "../../bridge";

/** The reply of the status check. */
export type WhisperStatus = CommandReply<"kivo_whisper_check">;

/** The reply of a transcription: `error` is null on success, and `text` is then the transcript. */
export type TranscriptionResult = CommandReply<"kivo_whisper_transcribe">;

export function checkRecognizer(bridge: Pick<IpcRenderer, "kivo_whisper_check">): Promise<WhisperStatus | null | undefined> {
  return bridge.kivo_whisper_check();
}

/**
 * Sends one complete WAV file to the recognizer. The bytes go as the bridge sends bytes (the
 * command reads `audioBuffer` as bytes); this is the one place that decides their form.
 */
export function transcribeWav(bridge: Pick<IpcRenderer, "kivo_whisper_transcribe">, wav: Uint8Array): Promise<TranscriptionResult | null | undefined> {
  return bridge.kivo_whisper_transcribe({ audioBuffer: wav });
}
