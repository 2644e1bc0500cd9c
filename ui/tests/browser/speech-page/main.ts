// A console page with the Deepgram provider on the page's real bridge: the key and the listen
// address come from the core, and the microphone (Chromium's fake device) is sampled at 16 kHz
// into 16-bit chunks, as the voice capture hands them on.
import { ensureBridge } from "../../../src/bridge";
import { readKeyStatus } from "../../../src/settings/aiSettings";
import { DeepgramProvider } from "../../../src/speech/providers/deepgram";
import type { ProviderStatus } from "../../../src/speech/providers/speechProvider";

declare global {
  interface Window {
    __speech?: unknown;
  }
}

const transcripts: [string, boolean][] = [];
const statuses: ProviderStatus[] = [];
const violations: string[] = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(`${e.violatedDirective} ${e.blockedURI}`));

let provider: DeepgramProvider | null = null;
let context: AudioContext | null = null;
let chunksSent = 0;

async function start(): Promise<void> {
  const keys = await readKeyStatus();
  provider = new DeepgramProvider(keys.deepgram, (text, isFinal) => transcripts.push([text, isFinal]));
  provider.setStatusListener((s) => statuses.push(s));
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
  context = new AudioContext({ sampleRate: 16000 });
  const source = context.createMediaStreamSource(stream);
  const tap = context.createScriptProcessor(2048, 1, 1);
  tap.onaudioprocess = (e) => {
    const input = e.inputBuffer.getChannelData(0);
    const pcm = new Int16Array(input.length);
    for (let i = 0; i < input.length; i++) pcm[i] = Math.max(-32768, Math.min(32767, Math.round(input[i] * 32767)));
    provider?.sendAudio(pcm.buffer);
    chunksSent++;
  };
  source.connect(tap);
  tap.connect(context.destination);
  await provider.connect(context.sampleRate);
}

/** Opens a socket to an address the page policy does not name; answers whether the page let it through. */
function tryForeignSocket(url: string): Promise<string> {
  return new Promise((resolve) => {
    try {
      const ws = new WebSocket(url);
      ws.onopen = () => resolve("opened");
      ws.onerror = () => resolve("failed");
    } catch (e) {
      resolve(`refused: ${e instanceof Error ? e.name : String(e)}`);
    }
  });
}

ensureBridge();
window.__speech = {
  start,
  stop: async () => {
    await provider?.disconnect();
    await context?.close();
  },
  tryForeignSocket,
  transcripts,
  statuses,
  violations,
  chunks: () => chunksSent,
  ready: true,
};
