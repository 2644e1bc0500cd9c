import { describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import { MemoryLogger } from "../../live/test/services";
import { defaultVoiceCommands } from "../../settings/defaults";
import { CITATION_SYSTEM_TEXT } from "./detectionPrompts";
import { DetectionParser, SESSION_CACHE_LIMIT, type DetectionAI, type DetectionChatOptions, type SemanticIndex, type SemanticMatch } from "./detectionTracks";
import { standInVector } from "./semantic/testing/standInEmbedder";
import { SpokenCommands, type VoiceAction } from "./spokenCommands";
import { TranscriptDispatch } from "./transcriptDispatch";
import { TranscriptProcessor } from "./transcriptProcessor";
import type { DetectedScripture } from "../types";

type Track = "citation" | "narrative";

interface Call {
  track: Track;
  text: string;
  options: DetectionChatOptions;
  answer(reply: string): void;
}

const abortError = () => Object.assign(new Error("Request was aborted."), { name: "AbortError" });

/** The AI service's chat: answers given up front come at once, the others when the test says. */
class FakeAI implements DetectionAI {
  hasClient = true;
  readonly calls: Call[] = [];
  readonly replies: Partial<Record<Track, string>> = {};
  /** Answers even after its request was aborted (a reply already on its way). */
  ignoresAbort = false;

  chat(text: string, options: DetectionChatOptions): Promise<string> {
    const track: Track = options.system === CITATION_SYSTEM_TEXT ? "citation" : "narrative";
    if (!this.hasClient) return Promise.reject(new Error("[AIService] API Client not initialized. Verify API Key."));
    return new Promise<string>((resolve, reject) => {
      this.calls.push({ track, text, options, answer: resolve });
      options.signal?.addEventListener("abort", () => {
        if (!this.ignoresAbort) reject(abortError());
      });
      const ready = this.replies[track];
      if (ready !== undefined) resolve(ready);
    });
  }

  of(track: Track): Call[] {
    return this.calls.filter((c) => c.track === track);
  }
}

class FakeIndex implements SemanticIndex {
  isReady = true;
  matches: (SemanticMatch & { score: number })[] = [];
  embedded: string[] = [];
  async resolveIndexedVersion(version: string) {
    return this.matches.length > 0 ? version : undefined;
  }
  async embed(text: string) {
    this.embedded.push(text);
    return standInVector(text);
  }
  async findMatches(_q: Float32Array, _v: string, threshold = 0.6, limit = 10, book?: string) {
    return this.matches.filter((m) => m.score >= threshold && (!book || m.book === book)).slice(0, limit);
  }
}

const json = (v: unknown) => JSON.stringify(v);

function setup() {
  const clock = new ManualClock(1_000_000);
  const logger = new MemoryLogger();
  const ai = new FakeAI();
  const index = new FakeIndex();
  index.isReady = false;
  const parser = new DetectionParser({ logger, ai, index, now: () => clock.now(), timers: clock, defaultVersion: async () => "KJV" });
  return { clock, logger, ai, index, parser };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const ref = (d: DetectedScripture | null) => (d ? (d.command ?? `${d.book} ${d.chapter}:${d.verse}`) : null);

// No book is named and Track 1 finds nothing, but "chapter" is a citation signal.
const CITING = "that passage in the doctor's gospel chapter two about the temple";
// No citation signal at all: only Track 3 (and the semantic fast path) may answer.
const QUOTING = "the lord is my shepherd and I shall lack nothing";

describe("the arbitration of the model tracks", () => {
  it("takes a Track 2 answer of 0.9 without waiting for Track 3", async () => {
    const { ai, parser } = setup();
    ai.replies.citation = json({ book: "Luke", chapter: 2, verse: 49, confidence: 0.9 });
    const result = await parser.parseScripture(CITING, true, true);
    expect(ref(result)).toBe("Luke 2:49");
    expect(result?.track).toBe(2);
    // Track 3 was asked at the same time and has not answered.
    expect(ai.of("narrative")).toHaveLength(1);
    expect(parser.getContext()).toEqual({ book: "Luke", chapter: 2, verse: 49 });
  });

  it.each([
    ["the more confident Track 3 verse", { book: "Luke", chapter: 2, verse: 49, confidence: 0.7 }, { book: "Luke", chapter: 2, verse: 46, confidence: 0.8 }, "Luke 2:46", 3],
    ["the Track 2 verse over a weaker Track 3", { book: "Luke", chapter: 2, verse: 49, confidence: 0.8 }, { book: "Luke", chapter: 2, verse: 46, confidence: 0.7 }, "Luke 2:49", 2],
    ["a Track 3 command over any Track 2 verse", { book: "Luke", chapter: 2, verse: 49, confidence: 0.8 }, { command: "clear", confidence: 0.7 }, "clear", 3],
    ["Track 3 when Track 2 finds nothing", { error: "not_found" }, { book: "Luke", chapter: 2, verse: 46, confidence: 0.66 }, "Luke 2:46", 3],
  ])("picks %s", async (_, citation, narrative, expected, track) => {
    const { ai, parser } = setup();
    ai.replies.citation = json(citation);
    ai.replies.narrative = "```json\n" + json(narrative) + "\n```";
    const result = await parser.parseScripture(CITING, true, true);
    expect(ref(result)).toBe(expected);
    expect(result?.track).toBe(track);
  });

  it("rejects a Track 3 answer below 0.6 and drops replies without numbers", async () => {
    const { ai, parser, logger } = setup();
    ai.replies.narrative = json({ book: "Psalms", chapter: 23, verse: 1, confidence: 0.55 });
    expect(await parser.parseScripture(QUOTING, true, true)).toBeNull();
    expect(logger.has("[AICommandParser] Track 3 rejected due to low confidence (0.55)")).toBe(true);
    expect(ai.of("citation")).toHaveLength(0);
    ai.replies.narrative = json({ book: "Psalms", chapter: "twenty", verse: 1, confidence: 0.9 });
    expect(await parser.parseScripture(`${QUOTING} again`, true, true)).toBeNull();
    expect(logger.has("[AICommandParser] Track 3 parsed invalid chapter/verse numbers:")).toBe(true);
  });

  it("turns a model's \"prev\" into the verse before the passage, as navigation", async () => {
    const { ai, parser } = setup();
    parser.setContext({ book: "Romans", chapter: 8, verse: 28 });
    ai.replies.citation = json({ error: "not_found" });
    ai.replies.narrative = json({ command: "prev", confidence: 0.9 });
    const result = await parser.parseScripture("take us to the verse before that once more", true, true);
    expect(result).toMatchObject({ book: "Romans", chapter: 8, verse: 27, isNavigation: true, confidence: 0.9, track: 3 });
    expect(parser.getContext()).toMatchObject({ book: "Romans", chapter: 8, verse: 27 });
  });

  it("obeys a short local step at once, and keeps a step inside a longer sentence as the fallback", async () => {
    const { ai, parser } = setup();
    parser.setContext({ book: "John", chapter: 3, verse: 16 });
    expect(ref(await parser.parseScripture("read the next verse", true, true))).toBe("John 3:17");
    expect(ai.calls).toHaveLength(0);

    parser.setContext({ book: "John", chapter: 3, verse: 16 });
    ai.replies.citation = json({ error: "not_found" });
    ai.replies.narrative = json({ error: "not_found" });
    const long = await parser.parseScripture("and now church I want us to read the next verse together", true, true);
    expect(ai.calls.map((c) => c.track).sort()).toEqual(["citation", "narrative"]);
    expect(long).toMatchObject({ book: "John", chapter: 3, verse: 17, isNavigation: true, track: 1 });
  });

  it("answers from the session cache, passes a model's entry over while paraphrase is off, and never asks the models then", async () => {
    const { ai, parser, logger } = setup();
    ai.replies.narrative = json({ book: "Psalms", chapter: 23, verse: 1, confidence: 0.9 });
    expect(ref(await parser.parseScripture(QUOTING, true, true))).toBe("Psalms 23:1");
    expect(ref(await parser.parseScripture(`  ${QUOTING.toUpperCase()}!`, true, true))).toBe("Psalms 23:1");
    expect(ai.calls).toHaveLength(1);
    expect(logger.has("[AICommandParser] Cache HIT: Psalms 23:1")).toBe(true);
    expect(await parser.parseScripture(QUOTING, true, false)).toBeNull();
    expect(logger.has("[AICommandParser] Cache entry bypassed (Track 3 cached but paraphrase disabled)")).toBe(true);
    expect(await parser.parseScripture("for god so loved the world", true, false)).toBeNull();
    expect(ai.calls).toHaveLength(1);
  });

  it("empties the whole cache at the 501st entry", async () => {
    const { parser, logger } = setup();
    for (let i = 0; i < SESSION_CACHE_LIMIT; i++) await parser.parseScripture(`Genesis ${1 + Math.floor(i / 10)}:${1 + (i % 10)}`, false, false);
    expect(parser.sessionCache.size).toBe(500);
    expect(logger.has("Session cache cleared due to size limit")).toBe(false);
    await parser.parseScripture("Exodus 3:14", false, false);
    expect(logger.has("[AICommandParser] Session cache cleared due to size limit (500)")).toBe(true);
    expect([...parser.sessionCache.keys()]).toEqual(["exodus 314"]);
  });

  it("aborts a superseded request, discards its late answer and logs no failure", async () => {
    const { ai, parser, logger } = setup();
    const first = parser.parseScripture(QUOTING, true, true);
    await settle();
    const second = parser.parseScripture("he restores my soul and leads me beside still waters", true, true);
    await settle();
    expect(ai.calls[0].options.signal?.aborted).toBe(true);
    expect(await first).toBeNull();
    ai.calls[1].answer(json({ book: "Psalms", chapter: 23, verse: 3, confidence: 0.9 }));
    expect(ref(await second)).toBe("Psalms 23:3");

    // A reply already on its way when the request was aborted is thrown away.
    ai.ignoresAbort = true;
    const stale = parser.parseScripture("goodness and mercy all the days of my life", true, true);
    await settle();
    const fresh = parser.parseScripture("I will dwell in the house of the lord for ever", true, true);
    await settle();
    ai.calls[2].answer(json({ book: "Psalms", chapter: 23, verse: 6, confidence: 0.9 }));
    expect(await stale).toBeNull();
    expect(parser.sessionCache.has("goodness and mercy all the days of my life")).toBe(false);
    ai.calls[3].answer(json({ error: "not_found" }));
    expect(await fresh).toBeNull();
    expect(logger.lines.filter((l) => /failed after/.test(l.message))).toEqual([]);
  });

  it("answers nothing from the models without a key; the local parse still works", async () => {
    const { ai, parser, logger } = setup();
    ai.hasClient = false;
    expect(parser.isClientReady()).toBe(false);
    expect(await parser.parseScripture(CITING, true, true)).toBeNull();
    expect(logger.has("Track 2 failed after")).toBe(true);
    expect(ref(await parser.parseScripture("John 3:16", true, true))).toBe("John 3:16");
  });

  it("gives up on a model that does not answer in time", async () => {
    const { clock, parser, logger } = setup();
    const pending = parser.parseScripture(QUOTING, true, true);
    await settle();
    clock.advance(5000);
    expect(await pending).toBeNull();
    expect(logger.has(/Track 3 failed after 5000ms: Error: Track 3 timeout after 5000ms/)).toBe(true);
  });
});

describe("the semantic fast path and the window track", () => {
  it("takes a clear quotation from the verse vectors without a model call", async () => {
    const { ai, index, parser, logger } = setup();
    index.isReady = true;
    index.matches = [{ book: "John", chapter: 3, verse: 16, score: 0.8 }];
    const result = await parser.parseScripture("for god so loved the world", true, true);
    expect(result).toMatchObject({ book: "John", chapter: 3, verse: 16, track: 4, confidence: 0.8, version: "KJV" });
    expect(ai.calls).toHaveLength(0);
    expect(logger.has("FAST-PATH: Local semantic match accepted (80%)")).toBe(true);
  });

  it("asks the window model only for six words or more, at most once in 4 s", async () => {
    const { ai, clock, parser } = setup();
    ai.replies.narrative = json({ error: "not_found" });
    expect(await parser.parseNarrativeWindow("the lord is my shepherd")).toBeNull();
    expect(ai.calls).toHaveLength(0);
    await parser.parseNarrativeWindow("the lord is my shepherd I");
    clock.advance(2000);
    await parser.parseNarrativeWindow("the lord is my shepherd I shall");
    expect(ai.calls).toHaveLength(1);
    expect(ai.calls[0].text).toBe('Partial quote fragment: "the lord is my shepherd I"');
    clock.advance(2500);
    ai.replies.narrative = json({ book: "Psalms", chapter: 23, verse: 1, confidence: 0.8 });
    const hit = await parser.parseNarrativeWindow("the lord is my shepherd I shall not");
    expect(hit).toMatchObject({ book: "Psalms", chapter: 23, verse: 1, isWindowDetection: true, track: 3 });
    expect(ai.calls).toHaveLength(2);
  });
});

describe("the transcript dispatch", () => {
  function hub(options: { paraphrase?: boolean } = {}) {
    const t = setup();
    const detections: { d: DetectedScripture; isWindow: boolean }[] = [];
    const actions: VoiceAction[] = [];
    const commands = new SpokenCommands({ logger: t.logger, now: () => t.clock.now(), run: (a) => void actions.push(a) });
    const processor = new TranscriptProcessor({ index: t.index, logger: t.logger });
    const storage = new Map<string, string>();
    const dispatch = new TranscriptDispatch({
      parser: t.parser,
      processor,
      commands,
      projection: { triggerDetection: (d, isWindow = false) => void detections.push({ d, isWindow }) },
      settings: () => ({ voiceCommands: defaultVoiceCommands(), voiceAutoSync: true }),
      passage: () => null,
      defaultVersion: async () => "NKJV",
      storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
      logger: t.logger,
    });
    if (options.paraphrase) void dispatch.setParaphraseEnabled(true);
    return { ...t, detections, actions, dispatch, processor, storage };
  }
  const final = { isFinal: true, isWindow: false };

  it("tries the spoken commands, then the tracks, then the last-resort semantic check", async () => {
    const h = hub({ paraphrase: true });
    h.ai.hasClient = false;
    await h.dispatch.handleTranscript("next verse", final);
    expect(h.actions).toEqual(["next"]);
    expect(h.detections).toEqual([]);
    expect(h.dispatch.getSnapshot().transcripts).toEqual([]);

    await h.dispatch.handleTranscript("John 3:16", final);
    expect(h.detections.map((x) => [ref(x.d), x.d.track, x.isWindow])).toEqual([["John 3:16", 1, false]]);

    // Under the fast path's 0.72 but over the last resort's 0.6.
    h.index.isReady = true;
    h.index.matches = [{ book: "John", chapter: 3, verse: 16, score: 0.65 }];
    await h.dispatch.handleTranscript("for god so loved the whole world", final);
    expect(h.detections[1].d).toMatchObject({ book: "John", chapter: 3, verse: 16, confidence: 0.65, version: "NKJV", track: 4, text: "" });
    expect(h.dispatch.getSnapshot().transcripts).toEqual(["John 3:16", "for god so loved the whole world"]);
    expect(h.logger.lines.map((l) => l.message).filter((m) => /EVALUATING|Track 1 \(|command triggered/.test(m))).toEqual([
      '[VoiceModeHub] Voice command triggered: "next verse" -> action: next',
      "[AICommandParser] Track 1 (full): John 3:16",
      "[TranscriptProcessor] EVALUATING: for god so loved the whole world",
    ]);
  });

  it("keeps the models and the semantic check out while paraphrase is off, and parses the last sentence again when it is turned on", async () => {
    const h = hub();
    h.index.isReady = true;
    h.index.matches = [{ book: "John", chapter: 3, verse: 16, score: 0.8 }];
    await h.dispatch.handleTranscript("for god so loved the world", final);
    expect(h.detections).toEqual([]);
    expect(h.ai.calls).toHaveLength(0);
    expect(h.index.embedded).toEqual([]);
    let heard = 0;
    h.dispatch.subscribe(() => heard++);
    await h.dispatch.setParaphraseEnabled(true);
    expect(h.storage.get("kivo_voice_paraphrase_enabled")).toBe("true");
    expect(heard).toBe(1);
    expect(h.detections.map((x) => [ref(x.d), x.d.track])).toEqual([["John 3:16", 4]]);
  });

  it("sends windows through the local parse, then the window track; other interim text only updates the live line", async () => {
    const h = hub({ paraphrase: true });
    h.ai.replies.narrative = json({ book: "Psalms", chapter: 23, verse: 1, confidence: 0.8 });
    await h.dispatch.handleTranscript("turn with me to Romans 8:28", { isFinal: false, isWindow: true });
    await h.dispatch.handleTranscript("the lord is my shepherd I shall", { isFinal: false, isWindow: true });
    expect(h.detections.map((x) => [ref(x.d), x.d.track, x.isWindow])).toEqual([
      ["Romans 8:28", 1, true],
      ["Psalms 23:1", 3, true],
    ]);
    await h.dispatch.handleTranscript("the lord is", { isFinal: false, isWindow: false });
    expect(h.dispatch.getSnapshot().liveLine).toBe("the lord is");
    expect(h.detections).toHaveLength(2);
  });
});
