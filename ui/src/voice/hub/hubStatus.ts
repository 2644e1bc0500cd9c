// What the hub's header and automation controls say about the microphone and the AI: only what is
// true. The microphone reads "Mic ON" only while a capture is running or starting; a start that
// failed, or never began for want of a key or a recognizer, opened no microphone and says so.
import type { AiWatchState } from "./aiWatch";
import type { HubSessionState } from "./session";

export interface MicView {
  /** The control's state line ("Mic ON" / "Mic OFF"). */
  state: string;
  /** The line under it. */
  line: string;
  badge: string;
  /** The header's status badge. */
  header: string;
}

export const MIC_TEXTS = {
  on: "Mic ON",
  off: "Mic OFF",
  starting: "Starting mic…",
  failed: "Failed — see header",
  notSetUp: "Not set up — see header",
  listening: "Listening",
  startListening: "Start Listening",
} as const;

export function micView(micOn: boolean, s: Pick<HubSessionState, "micStatus" | "starting" | "setupMissing">): MicView {
  if (!micOn) return { state: MIC_TEXTS.off, line: MIC_TEXTS.startListening, badge: "Disabled", header: "Offline" };
  if (s.starting) return { state: MIC_TEXTS.on, line: MIC_TEXTS.starting, badge: "Starting…", header: s.micStatus === "connecting" ? "Connecting…" : "Offline" };
  if (s.micStatus === "error") {
    return s.setupMissing
      ? { state: MIC_TEXTS.off, line: MIC_TEXTS.notSetUp, badge: "Not Set Up", header: "Not Set Up" }
      : { state: MIC_TEXTS.off, line: MIC_TEXTS.failed, badge: "Error", header: "Error" };
  }
  const header = s.micStatus === "active" || s.micStatus === "silent" ? "Online" : s.micStatus === "connecting" ? "Connecting…" : "Offline";
  return { state: MIC_TEXTS.on, line: MIC_TEXTS.listening, badge: "Listening", header };
}

export interface ParaphraseView {
  state: string;
  /** Why the AI does not work, in words; empty when it does or the switch is off. */
  reason: string;
  /** "off", "active", "no-key" or "failing", for the control's data attribute. */
  kind: "off" | "active" | "no-key" | "failing";
}

export function paraphraseView(on: boolean, ai: AiWatchState | null): ParaphraseView {
  if (!on) return { state: "Disabled", reason: "", kind: "off" };
  if (!ai || ai.kind === "ready") return { state: "AI Active", reason: "", kind: "active" };
  if (ai.kind === "no-key") return { state: "No AI Key", reason: ai.reason, kind: "no-key" };
  return { state: "AI Failing", reason: ai.reason, kind: "failing" };
}
