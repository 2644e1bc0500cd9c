// The detection tracks beyond the local parse: the citation and narrative chat models, the model
// on sliding windows of interim speech, and the on-device semantic match, with the session cache
// and the arbitration between them.
import { CITATION_SYSTEM_TEXT, NARRATIVE_SYSTEM_TEXT } from "./detectionPrompts";
import { AICommandParser, NARRATIVE_WINDOW_COOLDOWN_MS, buildVerseRange, getWrappedNavContext, type ParserOptions } from "./referenceParser";
import type { DetectedScripture, ParserContext, VoiceCommandName } from "../types";
import { normalizeVersion } from "../../bible/versionNames";

const TAG = "[AICommandParser]";

export const SESSION_CACHE_LIMIT = 500;
export const SEMANTIC_FAST_PATH = 0.72;
export const WINDOW_SEMANTIC_FAST_PATH = 0.74;
export const CITATION_WINS_AT = 0.85;
export const NARRATIVE_FLOOR = 0.6;
export const CITATION_TIMEOUT_MS = 5000;
export const NARRATIVE_TIMEOUT_MS = 5000;
export const WINDOW_TIMEOUT_MS = 3500;
export const MIN_WINDOW_WORDS = 6;
export const STANDALONE_NAVIGATION_WORDS = 5;

/** The options of one chat call, as the AI service takes them. */
export interface DetectionChatOptions {
  system?: string;
  temperature?: number;
  maxTokens?: number;
  jsonMode?: boolean;
  signal?: AbortSignal;
}

/** What detection needs of the page's AI service. */
export interface DetectionAI {
  chat(text: string, options: DetectionChatOptions): Promise<string>;
  readonly hasClient: boolean;
  updateConfig?(partial: { key: { present: boolean; length: number } }): void;
}

/** One match of the semantic index. */
export interface SemanticMatch {
  book: string;
  chapter: number;
  verse: number;
  score?: number;
}

/** What detection needs of the semantic index. */
export interface SemanticIndex {
  readonly isReady: boolean;
  resolveIndexedVersion(version: string): Promise<string | undefined>;
  embed(text: string): Promise<Float32Array>;
  findMatches(query: Float32Array, version: string, threshold?: number, limit?: number, book?: string): Promise<SemanticMatch[]>;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

const globalTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
};

export interface DetectionOptions extends ParserOptions {
  ai: DetectionAI;
  index: SemanticIndex;
  /** The Bible service's default installed version: where no version is named. */
  defaultVersion: () => Promise<string>;
  timers?: Timers;
}

/** The session cache's key: lower case, letters, digits and single spaces only. */
export function cacheKey(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9\s]/g, "").replace(/\s+/g, " ").trim();
}

/** The content of a fenced block when there is one, then from the first "{" to the last "}". */
export function cleanJSON(reply: string): string {
  let text = reply;
  const fence = /```(?:json)?\s*([\s\S]*?)```/i.exec(text);
  if (fence) text = fence[1];
  const open = text.indexOf("{");
  const close = text.lastIndexOf("}");
  if (open >= 0 && close > open) text = text.slice(open, close + 1);
  return text.trim();
}

const CITATION_SIGNAL = new RegExp(
  "\\d|:|\\b(?:chapter|verse|first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth|" +
    "one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|" +
    "thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|next|previous|back)\\b",
  "i",
);

const COMMANDS: ReadonlySet<string> = new Set<VoiceCommandName>(["confession", "clear", "blackout", "next", "prev"]);

const wordCount = (text: string) => text.trim().split(/\s+/).filter(Boolean).length;

/** True for the abort of a superseded request, whatever client raised it. */
export function isAbortError(e: unknown): boolean {
  const err = e as { name?: unknown; message?: unknown } | null;
  if (err?.name === "AbortError" || err?.name === "APIUserAbortError") return true;
  return typeof err?.message === "string" && /\babort(?:ed|ing)?\b/i.test(err.message);
}

interface ModelReply {
  book?: unknown;
  chapter?: unknown;
  verse?: unknown;
  verseEnd?: unknown;
  version?: unknown;
  confidence?: unknown;
  command?: unknown;
  error?: unknown;
}

interface ModelCall {
  label: string;
  message: string;
  timeoutMs: number;
  signal: AbortSignal;
}

const toInt = (v: unknown) => (typeof v === "number" ? Math.trunc(v) : parseInt(String(v ?? ""), 10));
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * The scripture detector of the voice hub: the local parse of its base class first, then the
 * semantic fast path and the chat models, one model detection in flight at a time.
 */
export class DetectionParser extends AICommandParser {
  readonly sessionCache = new Map<string, DetectedScripture>();
  detectionAbort: AbortController | null = null;
  lastNarrativeWindowTime: number | null = null;
  private readonly ai: DetectionAI;
  private readonly index: SemanticIndex;
  private readonly defaultVersion: () => Promise<string>;
  private readonly timers: Timers;

  constructor(options: DetectionOptions) {
    super(options);
    this.ai = options.ai;
    this.index = options.index;
    this.defaultVersion = options.defaultVersion;
    this.timers = options.timers ?? globalTimers;
  }

  // ---- session state

  setApiKey(key: { present: boolean; length: number }): void {
    if (key.present) this.ai.updateConfig?.({ key });
  }

  isClientReady(): boolean {
    return this.ai.hasClient;
  }

  clearSessionCache(): void {
    this.sessionCache.clear();
    this.logger.info(`${TAG} Session cache cleared`);
  }

  clearSessionState(): void {
    this.sessionCache.clear();
    this.detectionAbort?.abort();
    this.detectionAbort = null;
  }

  private cacheSet(key: string, result: DetectedScripture): void {
    if (!key || result.isNavigation || result.command) return;
    if (!this.sessionCache.has(key) && this.sessionCache.size >= SESSION_CACHE_LIMIT) {
      this.sessionCache.clear();
      this.logger.info(`${TAG} Session cache cleared due to size limit (${SESSION_CACHE_LIMIT})`);
    }
    this.sessionCache.set(key, result);
  }

  /** A new model detection: the one in flight is aborted. */
  private supersedeDetection(): AbortSignal {
    this.detectionAbort?.abort();
    const controller = new AbortController();
    this.detectionAbort = controller;
    return controller.signal;
  }

  private replaceContext(next: ParserContext): void {
    this.lastContext = next;
    this.stamp();
  }

  private freshContext(): ParserContext {
    return this.expired() ? {} : this.lastContext;
  }

  // ---- the arbitration

  async parseScripture(text: string, allowModels: boolean, paraphraseEnabled: boolean): Promise<DetectedScripture | null> {
    if (!text || !text.trim()) return null;
    const key = cacheKey(text);
    const cached = this.sessionCache.get(key);
    if (cached) {
      if (cached.track >= 2 && !paraphraseEnabled) {
        this.logger.info(`${TAG} Cache entry bypassed (Track ${cached.track} cached but paraphrase disabled)`);
      } else {
        this.logger.info(`${TAG} Cache HIT: ${cached.book ? `${cached.book} ${cached.chapter}:${cached.verse}` : "(command)"}`);
        return { ...cached };
      }
    }

    const before = this.getContext();
    let fallback: DetectedScripture | null = null;
    const local = this.fastLocalParse(text);
    if (local) {
      local.rawQuote = text;
      if (local.isNavigation && allowModels) {
        if (wordCount(text) <= STANDALONE_NAVIGATION_WORDS) {
          this.logger.info(`${TAG} Track 1 standalone navigation — obeying immediately (no LLM wait)`);
          return local;
        }
        fallback = local;
      } else {
        const ctx = this.lastContext;
        if (local.book) this.replaceContext({ book: local.book, chapter: local.chapter, verse: local.verse, version: local.version ?? ctx.version });
        else if (local.version) this.replaceContext({ ...ctx, version: local.version });
        this.cacheSet(key, local);
        return local;
      }
    }

    if (!allowModels) return null;
    if (!paraphraseEnabled) {
      this.logger.info("[VOICE-DEBUG] 🚫 Tracks 2 & 3 LLM skipped — paraphrase/AI is disabled");
      return fallback;
    }

    const citation = CITATION_SIGNAL.test(text);
    if (!citation && this.index.isReady) {
      const hit = await this.matchSemantic(text, this.freshContext().version, SEMANTIC_FAST_PATH);
      if (hit && hit.confidence >= SEMANTIC_FAST_PATH) {
        this.cacheSet(key, hit);
        this.replaceContext({ book: hit.book, chapter: hit.chapter, verse: hit.verse, version: hit.version ?? this.lastContext.version });
        this.logger.info(
          `${TAG} ⚡ FAST-PATH: Local semantic match accepted (${Math.round(hit.confidence * 100)}%). Bypassing 600ms cloud LLM.`,
        );
        return hit;
      }
    }

    const signal = this.supersedeDetection();
    const citationAnswer = citation ? this.runCitationLLM(text, signal) : Promise.resolve(null);
    const narrativeAnswer = this.parseNarrative(text, signal);
    let winner: DetectedScripture | null = null;
    const t2 = await citationAnswer;
    if (t2 && t2.confidence >= CITATION_WINS_AT) winner = t2;
    else {
      const t3 = await narrativeAnswer;
      if (t2 && t3) winner = t3.command ? t3 : t3.confidence > t2.confidence ? t3 : t2;
      else winner = t2 ?? t3;
    }
    // A newer sentence took over while the models answered: this answer is stale.
    if (signal.aborted) return null;
    if (!winner) return fallback;

    // The local step kept as a fallback did not happen: the winner starts from the passage before.
    if (fallback) this.lastContext = before;
    this.cacheSet(key, winner);
    if (winner.book) {
      this.replaceContext({ book: winner.book, chapter: winner.chapter, verse: winner.verse });
      return winner;
    }
    if ((winner.command === "next" || winner.command === "prev") && before.book && before.chapter !== undefined && before.verse !== undefined) {
      const next = getWrappedNavContext(before.book, before.chapter, before.verse, winner.command === "next" ? 1 : -1);
      this.replaceContext({ ...next, version: before.version });
      return {
        ...next,
        confidence: winner.confidence ?? 0.9,
        track: winner.track ?? 4,
        isNavigation: true,
        rawQuote: text,
      };
    }
    return winner;
  }

  // ---- the model tracks

  /** Sends one model request raced against its timer; the parsed reply, or null. */
  private async askModel(call: ModelCall, system: string): Promise<ModelReply | null> {
    const started = this.now();
    let timer: unknown = null;
    try {
      const timeout = new Promise<never>((_, reject) => {
        timer = this.timers.setTimeout(() => reject(new Error(`${call.label} timeout after ${call.timeoutMs}ms`)), call.timeoutMs);
      });
      const answer = this.ai.chat(call.message, { system, temperature: 0.1, maxTokens: 120, jsonMode: true, signal: call.signal });
      answer.catch(() => undefined);
      const reply = await Promise.race([answer, timeout]);
      if (!reply) return null;
      return JSON.parse(cleanJSON(reply)) as ModelReply;
    } catch (e) {
      if (!isAbortError(e) && !call.signal.aborted) {
        const err = e as { name?: unknown; message?: unknown };
        this.logger.warn(`${TAG} ${call.label} failed after ${this.now() - started}ms: ${String(err?.name ?? "Error")}: ${String(err?.message ?? e)}`);
      }
      return null;
    } finally {
      if (timer !== null) this.timers.clearTimeout(timer);
    }
  }

  async runCitationLLM(text: string, signal: AbortSignal): Promise<DetectedScripture | null> {
    const message = `Context (last known verse): ${JSON.stringify(this.lastContext)}\nTranscript: "${text}"`;
    const reply = await this.askModel({ label: "Track 2", message, timeoutMs: CITATION_TIMEOUT_MS, signal }, CITATION_SYSTEM_TEXT);
    if (!reply || typeof reply !== "object" || reply.error !== undefined || !reply.book) return null;
    const chapter = toInt(reply.chapter);
    const verse = toInt(reply.verse);
    if (!Number.isFinite(chapter) || !Number.isFinite(verse)) {
      this.logger.warn(`${TAG} Track 2 parsed invalid chapter/verse numbers:`, { chapter: reply.chapter, verse: reply.verse });
      return null;
    }
    const result: DetectedScripture = {
      book: String(reply.book),
      chapter,
      verse,
      version: normalizeVersion(typeof reply.version === "string" ? reply.version : undefined),
      confidence: isNumber(reply.confidence) ? reply.confidence : 0.85,
      track: 2,
      rawQuote: text,
    };
    if (isNumber(reply.verseEnd) && reply.verseEnd > verse) Object.assign(result, buildVerseRange(verse, Math.trunc(reply.verseEnd)));
    this.logger.info(`${TAG} Track 2: ${result.book} ${chapter}:${verse}`);
    return result;
  }

  private contextPreamble(): string {
    const c = this.lastContext;
    if (!c.book || this.expired()) return "";
    return `Context (last known verse): ${JSON.stringify({ book: c.book, chapter: c.chapter, verse: c.verse, version: c.version })}\n`;
  }

  /** A narrative reply as a detection, or null; `label` names the track in the log. */
  private narrativeResult(reply: ModelReply | null, text: string, label: string): DetectedScripture | null {
    if (!reply || typeof reply !== "object" || reply.error !== undefined) return null;
    const command = typeof reply.command === "string" && COMMANDS.has(reply.command) ? (reply.command as VoiceCommandName) : undefined;
    const confidence = isNumber(reply.confidence) ? reply.confidence : 0.65;
    let result: DetectedScripture;
    if (command) {
      result = { command, confidence, track: 3, rawQuote: text };
    } else if (reply.book) {
      const chapter = toInt(reply.chapter);
      const verse = toInt(reply.verse);
      if (!Number.isFinite(chapter) || !Number.isFinite(verse)) {
        this.logger.warn(`${TAG} ${label} parsed invalid chapter/verse numbers:`, { chapter: reply.chapter, verse: reply.verse });
        return null;
      }
      result = {
        book: String(reply.book),
        chapter,
        verse,
        version: normalizeVersion(typeof reply.version === "string" ? reply.version : undefined),
        confidence,
        track: 3,
        rawQuote: text,
      };
    } else {
      return null;
    }
    if (confidence < NARRATIVE_FLOOR) {
      this.logger.info(`${TAG} ${label} rejected due to low confidence (${confidence})`);
      return null;
    }
    return result;
  }

  async parseNarrative(text: string, signal: AbortSignal): Promise<DetectedScripture | null> {
    if (!text || !text.trim()) return null;
    const message = `${this.contextPreamble()}Sermon transcript: "${text}"`;
    const reply = await this.askModel({ label: "Track 3", message, timeoutMs: NARRATIVE_TIMEOUT_MS, signal }, NARRATIVE_SYSTEM_TEXT);
    const result = this.narrativeResult(reply, text, "Track 3");
    if (result && !signal.aborted) {
      // Where Track 2 already won for this text, its answer stays the cached one.
      const key = cacheKey(text);
      if (!this.sessionCache.has(key)) this.cacheSet(key, result);
      this.logger.info(`${TAG} Track 3: ${result.command ?? `${result.book} ${result.chapter}:${result.verse}`}`);
    }
    return result;
  }

  async parseNarrativeWindow(text: string): Promise<DetectedScripture | null> {
    if (wordCount(text) < MIN_WINDOW_WORDS) return null;
    const key = cacheKey(text);
    const cached = this.sessionCache.get(key);
    if (cached) {
      this.logger.info(`${TAG} Track 3b cache HIT: ${cached.book ? `${cached.book} ${cached.chapter}:${cached.verse}` : "(command)"}`);
      return { ...cached };
    }
    if (this.index.isReady) {
      const hit = await this.matchSemantic(text, this.freshContext().version, WINDOW_SEMANTIC_FAST_PATH);
      if (hit && hit.confidence >= WINDOW_SEMANTIC_FAST_PATH) {
        hit.isWindowDetection = true;
        this.cacheSet(key, hit);
        return hit;
      }
    }
    const now = this.now();
    if (this.lastNarrativeWindowTime !== null && now - this.lastNarrativeWindowTime < NARRATIVE_WINDOW_COOLDOWN_MS) return null;
    this.lastNarrativeWindowTime = now;
    const signal = this.supersedeDetection();
    const message = `${this.contextPreamble()}Partial quote fragment: "${text}"`;
    const reply = await this.askModel({ label: "Track 3b", message, timeoutMs: WINDOW_TIMEOUT_MS, signal }, NARRATIVE_SYSTEM_TEXT);
    if (signal.aborted) return null;
    const result = this.narrativeResult(reply, text, "Track 3b");
    if (!result) return null;
    result.isWindowDetection = true;
    this.cacheSet(key, result);
    return result;
  }

  // ---- the semantic track

  async matchSemantic(text: string, version?: string, threshold = SEMANTIC_FAST_PATH): Promise<DetectedScripture | null> {
    if (!text || !text.trim() || !this.index.isReady) return null;
    const started = this.now();
    try {
      const asked = version || this.freshContext().version || (await this.defaultVersion());
      const indexed = await this.index.resolveIndexedVersion(asked);
      if (!indexed) return null;
      const query = await this.index.embed(text);
      const book = this.getContextBook();
      let matches = book ? await this.index.findMatches(query, indexed, threshold, 5, book) : [];
      if (matches.length === 0) matches = await this.index.findMatches(query, indexed, threshold, 5);
      const best = matches[0];
      if (!best) return null;
      const confidence = Math.min(1, best.score ?? 0.75);
      this.logger.info(
        `${TAG} Track 4 semantic match: ${best.book} ${best.chapter}:${best.verse} (${Math.round(confidence * 100)}%) in ${this.now() - started}ms`,
      );
      return { book: best.book, chapter: best.chapter, verse: best.verse, version: asked, confidence, track: 4, rawQuote: text };
    } catch (e) {
      this.logger.warn(`${TAG} Local semantic match error (${this.now() - started}ms):`, e instanceof Error ? e.message : String(e));
      return null;
    }
  }
}
