// The microphone capture's worklet module, ui/src/speech/capture/voice-processor.js, is a file of every
// build of the console page: it lands at the root of the output as voice-processor.js, so the
// capture adds it from the app origin as /voice-processor.js.
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";

export const VOICE_WORKLET_SOURCE = fileURLToPath(new URL("./src/speech/capture/voice-processor.js", import.meta.url));

export function voiceWorklet() {
  return {
    name: "kivo-voice-worklet",
    async generateBundle() {
      this.addWatchFile(VOICE_WORKLET_SOURCE);
      this.emitFile({ type: "asset", fileName: "voice-processor.js", source: await readFile(VOICE_WORKLET_SOURCE, "utf8") });
    },
  };
}
