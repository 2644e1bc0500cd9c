// What the voice hub does with every transcript the transcription service delivers: spoken
// commands first, then the detection tracks, then the last-resort semantic check, and the
// detections on to the auto-projection. Also the hub's paraphrase switch and the state of the
// verse index (preparing, indexing progress, the notice when the model is not installed).
import type { LiveLogger } from "../../live/services";
import type { DetectionParser } from "./detectionTracks";
import { fixSecondMishearing } from "../../bible/spokenSecond";
import type { CommandSettings } from "./spokenCommands";
import type { TranscriptProcessor } from "./transcriptProcessor";
import type { DetectedScripture } from "../types";

export const PARAPHRASE_KEY = "kivo_voice_paraphrase_enabled";
export const TRANSCRIPT_LIMIT = 100;

export interface TranscriptFlags {
  isFinal: boolean;
  isWindow: boolean;
}

export interface DetectionSnapshot {
  paraphraseEnabled: boolean;
  /** The final transcript lines, oldest first (the last 100). */
  transcripts: readonly string[];
  /** The interim line that is neither final nor a window. */
  liveLine: string;
}

/** The passage a context is set from. */
export interface PassageLike {
  book?: string;
  chapter?: number;
  verse?: number;
  version?: string;
}

export interface DispatchOptions {
  parser: Pick<DetectionParser, "parseScripture" | "parseNarrativeWindow" | "setContext" | "getContextBook">;
  processor: Pick<TranscriptProcessor, "shouldParseTranscript" | "lastSemanticResult">;
  commands: { matchVoiceCommand(text: string, settings: CommandSettings): boolean };
  projection: { triggerDetection(detection: DetectedScripture, isWindow?: boolean): Promise<void> | void };
  /** The console's voice settings (spoken commands, Auto Sync). */
  settings: () => CommandSettings;
  /** The passage on screen, else the newest history entry. */
  passage: () => PassageLike | null | undefined;
  /** The Bible service's default installed version. */
  defaultVersion: () => Promise<string>;
  /** Non-blank speech was heard (the session's idle watch). */
  onSpeech?: () => void;
  storage?: Pick<Storage, "getItem" | "setItem"> | null;
  logger: LiveLogger;
}

const defaultStorage = (): Pick<Storage, "getItem" | "setItem"> | null => {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
};

export class TranscriptDispatch {
  private state: DetectionSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly storage: Pick<Storage, "getItem" | "setItem"> | null;

  constructor(private readonly options: DispatchOptions) {
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
    let stored: string | null = null;
    try {
      stored = this.storage?.getItem(PARAPHRASE_KEY) ?? null;
    } catch {
      stored = null;
    }
    this.state = { paraphraseEnabled: stored === "true", transcripts: [], liveLine: "" };
  }

  getSnapshot(): DetectionSnapshot {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private patch(p: Partial<DetectionSnapshot>): void {
    this.state = { ...this.state, ...p };
    for (const l of [...this.listeners]) l();
  }

  /** The hub's "AI Paraphrase" switch; turning it on parses the last sentence once more. */
  async setParaphraseEnabled(enabled: boolean): Promise<void> {
    try {
      this.storage?.setItem(PARAPHRASE_KEY, enabled ? "true" : "false");
    } catch {
      // kept for this run only
    }
    if (this.state.paraphraseEnabled !== enabled) this.patch({ paraphraseEnabled: enabled });
    const last = this.state.transcripts[this.state.transcripts.length - 1];
    if (enabled && last) await this.detectFinal(last);
  }

  /** Forgets the transcript (a hard stop of the voice session). */
  clearTranscript(): void {
    this.patch({ transcripts: [], liveLine: "" });
  }

  private setContextFromScreen(): void {
    const p = this.options.passage();
    if (p?.book && p.chapter !== undefined) this.options.parser.setContext({ book: p.book, chapter: p.chapter, verse: p.verse, version: p.version });
  }

  async handleTranscript(raw: string, flags: TranscriptFlags): Promise<void> {
    const { logger, commands } = this.options;
    const text = fixSecondMishearing(String(raw ?? ""));
    if (text.trim()) this.options.onSpeech?.();
    if ((flags.isFinal || flags.isWindow) && commands.matchVoiceCommand(text, this.options.settings())) {
      logger.info("[VOICE-DEBUG] 📢 voice command matched — detection skipped");
      return;
    }
    if (flags.isFinal) {
      const t = text.trim();
      if (!t) return;
      this.patch({ transcripts: [...this.state.transcripts, t].slice(-TRANSCRIPT_LIMIT), liveLine: "" });
      this.setContextFromScreen();
      await this.detectFinal(t);
      return;
    }
    if (flags.isWindow) {
      this.setContextFromScreen();
      const { parser, projection } = this.options;
      const paraphrase = this.state.paraphraseEnabled;
      const local = await parser.parseScripture(text, false, paraphrase);
      if (local?.book) {
        await projection.triggerDetection(local, true);
        return;
      }
      if (!paraphrase) return;
      const window = await parser.parseNarrativeWindow(text);
      if (window) await projection.triggerDetection(window, true);
      return;
    }
    if (this.state.liveLine !== text) this.patch({ liveLine: text });
  }

  /** The tracks on one final sentence, then the last-resort semantic check. */
  private async detectFinal(t: string): Promise<void> {
    const { parser, processor, projection } = this.options;
    const paraphrase = this.state.paraphraseEnabled;
    const found = await parser.parseScripture(t, true, paraphrase);
    if (found) {
      await projection.triggerDetection(found, false);
      return;
    }
    if (!paraphrase) return;
    const version = await this.options.defaultVersion();
    if (!(await processor.shouldParseTranscript(t, version, parser.getContextBook()))) return;
    const match = processor.lastSemanticResult;
    if (!match) return;
    await projection.triggerDetection(
      { book: match.book, chapter: match.chapter, verse: match.verse, confidence: match.score ?? 0.8, version, text: "", track: 4, rawQuote: t },
      false,
    );
  }
}
