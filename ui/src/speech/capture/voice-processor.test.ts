// The sample conversion the worklet and the script-processor path share.
import { describe, expect, it } from "vitest";
import { chunkSamples, writePcm16 } from "./voice-processor.js";

describe("writePcm16", () => {
  it("clamps, scales negative by 32768 and positive by 32767, and truncates toward zero", () => {
    const input = Float32Array.from([-1, 1, -1.5, 1.5, 0, 0.5, -0.5, 0.99999, -0.99999, 1e-5, -1e-5]);
    const out = new Int16Array(input.length);
    expect(writePcm16(input, out)).toBe(input.length);
    expect(Array.from(out)).toEqual([-32768, 32767, -32768, 32767, 0, 16383, -16384, 32766, -32767, 0, 0]);
  });

  it("fills from an offset and stops at the end of the buffer", () => {
    const out = new Int16Array(4);
    expect(writePcm16(Float32Array.from([1, 1, 1]), out, 2)).toBe(4);
    expect(Array.from(out)).toEqual([0, 0, 32767, 32767]);
  });

  it("cuts 50 ms chunks from the context's rate", () => {
    expect([16000, 48000, 44100, 22050, undefined].map(chunkSamples)).toEqual([800, 2400, 2205, 1102, 800]);
  });
});
