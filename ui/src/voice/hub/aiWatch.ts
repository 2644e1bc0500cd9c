// How the AI of the paraphrase detection is really doing, for the hub's "AI Paraphrase" control:
// every chat call the detection tracks make passes through here, and the watch remembers whether
// the service answered in time, failed (and why, in words), or kept the detection waiting past
// the time it waits. An aborted call (a newer sentence took over) is no evidence either way.
import type { Clock, TimerId } from "../../core/clock";
import type { LiveLogger } from "../../live/services";
import { aiFailureText, NO_AI_KEY_TEXT } from "../../ai/aiFailure";
import type { StoredKey } from "../../settings/aiSettings";
import { CITATION_TIMEOUT_MS, isAbortError, type DetectionAI, type DetectionChatOptions } from "../detection/detectionTracks";

export type AiWatchState =
  /** A key is stored and nothing says the service fails (it answered in time, or was not asked yet). */
  | { kind: "ready" }
  /** No AI key is stored: the model tracks answer nothing. */
  | { kind: "no-key"; reason: string }
  /** The last request failed, or kept the detection waiting past its limit. */
  | { kind: "failing"; reason: string };

const seconds = (ms: number) => `${Math.round(ms / 100) / 10} s`;

export class AiWatch {
  private state: AiWatchState = { kind: "no-key", reason: NO_AI_KEY_TEXT };
  private readonly listeners = new Set<() => void>();
  private inFlight = 0;
  /** When the oldest request still unanswered was made; null while nothing waits. */
  private waitingSince: number | null = null;
  private stallTimer: TimerId | null = null;
  private keySignature = "";

  constructor(
    private readonly clock: Pick<Clock, "now" | "setTimeout" | "clearTimeout">,
    private readonly logger?: Pick<LiveLogger, "warn" | "info">,
    /** How long the detection waits for an answer. */
    private readonly limitMs = CITATION_TIMEOUT_MS,
  ) {}

  getSnapshot = (): AiWatchState => this.state;

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  private set(next: AiWatchState): void {
    const same = next.kind === this.state.kind && ("reason" in next ? next.reason : "") === ("reason" in this.state ? this.state.reason : "");
    if (same) return;
    this.state = next;
    if (next.kind === "failing") this.logger?.warn(`[VoiceModeHub] AI paraphrase failing: ${next.reason}`);
    else if (next.kind === "ready") this.logger?.info("[VoiceModeHub] AI paraphrase answering");
    for (const fn of [...this.listeners]) fn();
  }

  /** The key's state as the session hands it over; a new key starts with a clean slate. */
  setKey(key: StoredKey, revision = 0): void {
    const signature = JSON.stringify([key.present, key.length, revision]);
    if (signature === this.keySignature) return;
    this.keySignature = signature;
    this.set(key.present ? { kind: "ready" } : { kind: "no-key", reason: NO_AI_KEY_TEXT });
  }

  /** The detection's AI, its every call watched. */
  wrap(ai: DetectionAI): DetectionAI {
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const watch = this;
    return {
      get hasClient() {
        return ai.hasClient;
      },
      updateConfig: ai.updateConfig ? (partial) => ai.updateConfig!(partial) : undefined,
      chat: (text: string, options: DetectionChatOptions) => watch.watchCall(() => ai.chat(text, options), options.signal),
    };
  }

  private async watchCall(call: () => Promise<string>, signal: AbortSignal | undefined): Promise<string> {
    const started = this.clock.now();
    this.inFlight++;
    if (this.waitingSince === null) {
      this.waitingSince = started;
      this.stallTimer = this.clock.setTimeout(() => this.stalled(), this.limitMs);
    }
    try {
      const answer = await call();
      this.settle();
      const took = this.clock.now() - started;
      if (took > this.limitMs) this.set({ kind: "failing", reason: `The AI service took ${seconds(took)} to answer; detection waits ${seconds(this.limitMs)}` });
      else this.set({ kind: "ready" });
      return answer;
    } catch (e) {
      if (signal?.aborted || isAbortError(e)) {
        // Superseded by a newer request: that one goes on waiting from when this one began.
        if (--this.inFlight === 0) this.clearWait();
      } else {
        this.settle();
        const reason = aiFailureText(e);
        this.set(reason === NO_AI_KEY_TEXT ? { kind: "no-key", reason } : { kind: "failing", reason });
      }
      throw e;
    }
  }

  /** A call ended with an answer or a failure: the ones still in flight wait from now. */
  private settle(): void {
    this.inFlight = Math.max(0, this.inFlight - 1);
    this.clearWait();
    if (this.inFlight > 0) {
      this.waitingSince = this.clock.now();
      this.stallTimer = this.clock.setTimeout(() => this.stalled(), this.limitMs);
    }
  }

  private clearWait(): void {
    this.waitingSince = null;
    this.clock.clearTimeout(this.stallTimer);
    this.stallTimer = null;
  }

  private stalled(): void {
    this.stallTimer = null;
    if (this.waitingSince === null) return;
    this.set({ kind: "failing", reason: `The AI service did not answer within ${seconds(this.limitMs)}` });
  }
}
