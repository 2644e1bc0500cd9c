import type { Plugin } from "vite";
/** Where the worklet module's source lives. */
export const VOICE_WORKLET_SOURCE: string;
/** Emits the worklet module as voice-processor.js at the root of the build. */
export function voiceWorklet(): Plugin;
