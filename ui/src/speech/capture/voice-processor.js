// The microphone's chunk cutter. Served as /voice-processor.js and added to the capture's audio
// context as a worklet module; the page imports the same file for the sample conversion that the
// script-processor path shares with it.

/**
 * Writes `input` as 16-bit samples into `out` from `offset` on: each sample is clamped to [-1, 1],
 * scaled by 32768 when negative and by 32767 otherwise, and truncated toward zero by the store.
 * Answers the position after the last sample written.
 * @param {Float32Array} input
 * @param {Int16Array} out
 * @param {number} offset
 * @returns {number}
 */
export function writePcm16(input, out, offset = 0) {
  let p = offset;
  for (let i = 0; i < input.length && p < out.length; i++) {
    const s = input[i] < -1 ? -1 : input[i] > 1 ? 1 : input[i];
    out[p++] = s < 0 ? s * 32768 : s * 32767;
  }
  return p;
}

/** Samples in one chunk at `sampleRate`: 50 ms, 800 at 16 kHz. */
export function chunkSamples(sampleRate) {
  return Math.floor((sampleRate || 16000) * 0.05);
}

if (typeof registerProcessor === "function" && typeof AudioWorkletProcessor === "function") {
  class VoiceProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.bufferSize = chunkSamples(options?.processorOptions?.sampleRate);
      this.buffer = new Int16Array(this.bufferSize);
      this.ptr = 0;
      // The page says "stop" when it lets the node go; the processor then ends.
      this.stopped = false;
      this.port.onmessage = (e) => {
        if (e.data === "stop") this.stopped = true;
      };
    }

    process(inputs) {
      if (this.stopped) return false;
      const channel = inputs[0] && inputs[0][0];
      if (!channel) return true;
      let i = 0;
      while (i < channel.length) {
        const take = Math.min(channel.length - i, this.bufferSize - this.ptr);
        this.ptr = writePcm16(channel.subarray(i, i + take), this.buffer, this.ptr);
        i += take;
        if (this.ptr === this.bufferSize) {
          // The buffer goes to the page as it is; the next chunk gets a fresh one.
          this.port.postMessage(this.buffer.buffer, [this.buffer.buffer]);
          this.buffer = new Int16Array(this.bufferSize);
          this.ptr = 0;
        }
      }
      return true;
    }
  }
  registerProcessor("voice-processor", VoiceProcessor);
}
