// Types of the worklet module's page-side exports.
export function writePcm16(input: Float32Array, out: Int16Array, offset?: number): number;
export function chunkSamples(sampleRate: number | undefined): number;
