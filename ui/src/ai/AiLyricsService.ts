// The lyric lookup: a web-searching chat model finds a song's complete lyrics from a free-text
// query and returns them cut into projection slides, with the title, artist and category. The
// requests go through the core's chat command (kivo_openrouter_chat, with the stored key); the
// models are tried in a fixed order until one answers; the 100 most recently stored results are
// kept in local storage. Log lines go to the page's console only.

import { ipc, type IpcRenderer } from "../bridge";
import type { KivoOpenrouterChatArgs } from "../bridge/contract";
import { AiNotConfiguredError, LyricsNotFoundError, type AiLyricsService as LyricsLookup, type LyricsResult } from "./lyricsLookup";
import { readAiSettings, type AiSettings } from "../settings/aiSettings";

const TAG = "[AiLyricsService]";
export const CACHE_KEY = "kivo_ai_lyrics_cache";
export const MAX_CACHE_SIZE = 100;
export const NO_KEY_TEXT = "AI lyric lookup needs an AI key: add one in Settings → AI Service";
const CATEGORIES = ["worship", "hymn", "contemporary", "gospel"];
/**
 * The most of a lookup's answer the song editor can use: the longest hymn with every verse written
 * out is a few thousand characters, and the answer's envelope (search citations included) adds
 * little. The core refuses a larger answer unread, and the lookup says so.
 */
export const LYRICS_ANSWER_BYTES = 256 * 1024;

export interface CacheEntry {
  query: string;
  result: LyricsResult;
  timestamp: number;
  linesPerSlide: number;
}

/** The models to try, in order: the setting first. */
export function modelOrder(setting: string | undefined): string[] {
  const first = setting?.trim() || "perplexity/sonar";
  const order = [first];
  if (first !== "perplexity/sonar-pro") order.push("perplexity/sonar-pro");
  if (first !== "perplexity/sonar") order.push("perplexity/sonar");
  order.push("meta-llama/llama-3.1-70b-instruct");
  return order;
}

export function cacheKey(query: string, linesPerSlide: number): string {
  return `${query.trim().toLowerCase()}_lines_${linesPerSlide}`;
}

export function lyricsInstructions(n: number): string {
  return [
    "You are an elite lyric retrieval and formatting assistant for Kivodex.",
    "Your absolute top priority is **LYRIC ACCURACY, EXTREME COMPLETENESS, AND PERFECT PRESENTATION FLOW**.",
    "",
    "Search and Verification Rules:",
    "1. Search multiple authoritative lyric databases (such as Genius, Musixmatch, AZLyrics, Hymnary for traditional hymns, or Christian lyric repositories).",
    "2. Cross-reference at least 3 distinct web results before answering.",
    "3. Retrieve the ENTIRE, COMPLETE, and OFFICIAL lyrics. Never truncate, summarize, or omit any section.",
    "4. Write out every repetition cue in full (a chorus marked to be sung twice appears twice), because projection slides need every sung word.",
    "",
    "Formatting and Slide Segmenting Rules:",
    "1. Segment the lyrics by natural musical phrasing.",
    `2. Each slide MUST contain a maximum of ${n} lines of lyrics.`,
    "3. Separate each slide with exactly THREE newlines (\\n\\n\\n). This is critical for our slide splitting parser.",
    "4. Remove all chord symbols, structural tags (such as [Verse 1] or [Chorus]), timing cues, citations, footnotes and editor comments. Never output citation numbers such as [1].",
    "5. Determine the correct Song Title and Artist Name.",
    "6. Categorize the song strictly from these four choices: worship, hymn, contemporary, gospel.",
    "",
    "Return the response STRICTLY in the following custom format without markdown code blocks:",
    "",
    "TITLE: [Song Title]",
    "ARTIST: [Artist Name]",
    "CATEGORY: [worship/hymn/contemporary/gospel]",
    "",
    `[First slide of lyrics (max ${n} lines)]`,
    "",
    "",
    "",
    `[Second slide of lyrics (max ${n} lines)]`,
  ].join("\n");
}

export function lyricsUserText(query: string): string {
  return (
    `Perform a comprehensive search to find the official, complete, and accurate lyrics of the song: "${query}".\n` +
    "Cross-reference multiple sources, resolve structural shortcuts, expand all repeating verses/choruses in full, remove any chords/tags, and format exactly according to the system instructions."
  );
}

/** The chat command's arguments for one model: perplexity models take the instructions in the prompt. */
export function chatArgs(model: string, linesPerSlide: number, query: string): KivoOpenrouterChatArgs {
  const instructions = lyricsInstructions(linesPerSlide);
  const user = lyricsUserText(query);
  const bound = { maxAnswerBytes: LYRICS_ANSWER_BYTES };
  return model.includes("perplexity/")
    ? { model, prompt: `${instructions}\n\n${user}`, system: null, temperature: 0.15, ...bound }
    : { model, prompt: user, system: instructions, temperature: 0.15, ...bound };
}

/** Reads a model's answer into a result; never fails. */
export function parseLlmResponse(answer: string): LyricsResult {
  let text = String(answer ?? "").trim();
  if (text.startsWith("```")) {
    text = text.replace(/^```[A-Za-z]*\n?/, "").replace(/\n```$/, "").trim();
  }
  const lines = text.split("\n");
  let title = "";
  let artist = "";
  let category = "";
  let lastHeader = -1;
  lines.forEach((raw, i) => {
    const line = raw.trim();
    const upper = line.toUpperCase();
    if (upper.startsWith("TITLE:")) {
      title = line.slice(6).trim();
    } else if (upper.startsWith("ARTIST:")) {
      artist = line.slice(7).trim();
    } else if (upper.startsWith("CATEGORY:")) {
      const c = line.slice(9).trim().toLowerCase();
      if (CATEGORIES.includes(c)) category = c;
    } else {
      return;
    }
    lastHeader = i;
  });
  const body = lines
    .slice(lastHeader + 1)
    .join("\n")
    .trim()
    .replace(/\[\d+\]/g, "")
    .trim();
  const slides = body
    .split(/\n{2,}/)
    .map((s) => s.trim())
    .filter((s) => s !== "");
  return {
    title: title || "Untitled Song",
    artist: artist || "Unknown Artist",
    category: category || "worship",
    lyrics: slides.length ? slides : [body],
  };
}

export interface LyricsDeps {
  bridge?: () => IpcRenderer | undefined;
  settings?: (onKeyReadFailure: (e: unknown) => void) => Promise<AiSettings>;
  storage?: () => Storage | undefined;
  now?: () => number;
  log?: Pick<Console, "log" | "warn" | "error">;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));
const copy = <T,>(v: T): T => JSON.parse(JSON.stringify(v));

export class AiLyricsService implements LyricsLookup {
  private cache: Record<string, CacheEntry> = {};
  private readonly bridge: () => IpcRenderer | undefined;
  private readonly settings: (onKeyReadFailure: (e: unknown) => void) => Promise<AiSettings>;
  private readonly storage: () => Storage | undefined;
  private readonly now: () => number;
  private readonly log: Pick<Console, "log" | "warn" | "error">;

  constructor(deps: LyricsDeps = {}) {
    this.bridge = deps.bridge ?? ipc;
    this.settings = deps.settings ?? ((onKeyReadFailure) => readAiSettings({ onKeyReadFailure }));
    this.storage = deps.storage ?? (() => (typeof window === "undefined" ? undefined : window.localStorage));
    this.now = deps.now ?? Date.now;
    this.log = deps.log ?? console;
    try {
      const text = this.storage()?.getItem(CACHE_KEY);
      const v = text ? JSON.parse(text) : {};
      if (v && typeof v === "object" && !Array.isArray(v)) this.cache = v;
    } catch (e) {
      this.log.warn(`${TAG} Failed to load cache from localStorage:`, e);
    }
  }

  async searchAndFormatLyrics(query: string, linesPerSlide = 4): Promise<LyricsResult> {
    const key = cacheKey(query, linesPerSlide);
    const hit = this.cache[key];
    if (hit?.result) {
      this.log.log(`${TAG} Cache hit for query: "${query.trim()}" with linesPerSlide: ${linesPerSlide}`);
      return copy(hit.result);
    }
    const settings = await this.settings((e) => this.log.warn(`${TAG} Failed to load key from settings:`, e));
    if (!settings.key.present) throw new AiNotConfiguredError(NO_KEY_TEXT);
    try {
      const bridge = this.bridge();
      if (!bridge) throw new Error("Command bridge unavailable");
      let answer = "";
      let rejection: unknown = null;
      for (const model of modelOrder(settings.lyricsModel)) {
        try {
          const reply = await bridge.kivo_openrouter_chat(chatArgs(model, linesPerSlide, query));
          if (typeof reply === "string" && reply.trim() !== "") {
            answer = reply;
            break;
          }
        } catch (e) {
          rejection = e;
        }
      }
      if (!answer) throw rejection ?? new LyricsNotFoundError("AI returned an empty response.");
      const result = parseLlmResponse(answer);
      this.cache[key] = { query: query.trim(), result: copy(result), timestamp: this.now(), linesPerSlide };
      this.save();
      return result;
    } catch (e) {
      this.log.error(`${TAG} Sonar Search failed:`, e);
      const text = `AI search failed: ${errorText(e)}`;
      throw e instanceof LyricsNotFoundError ? new LyricsNotFoundError(text) : new Error(text);
    }
  }

  private save(): void {
    const entries = Object.entries(this.cache);
    if (entries.length > MAX_CACHE_SIZE) {
      entries.sort(([, a], [, b]) => (a.timestamp ?? 0) - (b.timestamp ?? 0));
      for (const [k] of entries.slice(0, entries.length - MAX_CACHE_SIZE)) delete this.cache[k];
    }
    try {
      this.storage()?.setItem(CACHE_KEY, JSON.stringify(this.cache));
    } catch (e) {
      this.log.warn(`${TAG} Failed to save cache to localStorage:`, e);
    }
  }
}

/** The page's one lookup, with its cache loaded once per page. */
let shared: AiLyricsService | null = null;
export function aiLyricsService(): AiLyricsService {
  shared ??= new AiLyricsService();
  return shared;
}
