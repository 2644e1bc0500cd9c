// The lyric lookup's page logic over a recording host: the model order, the prompts per model,
// the cache and the parsing of answers. (The chat command itself is the core's, tested there.)
import { beforeEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge/bridge";
import { FakeHost } from "../bridge/fakeHost";
import { AI_DEFAULTS, type AiSettings } from "../settings/aiSettings";
import {
  AiLyricsService,
  CACHE_KEY,
  lyricsInstructions,
  lyricsUserText,
  modelOrder,
  NO_KEY_TEXT,
  parseLlmResponse,
  type CacheEntry,
} from "./AiLyricsService";

const ANSWER = "TITLE: Amazing Grace\nARTIST: John Newton\nCATEGORY: hymn\n\nAmazing grace how sweet the sound\nThat saved a wretch like me\n\n\nI once was lost but now am found\nWas blind but now I see";

class MemoryStorage {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
}

let host: FakeHost;
let storage: MemoryStorage;
let settings: AiSettings;
let clock = 1000;
const quiet = { log: () => {}, warn: () => {}, error: () => {} };

function lookup() {
  const ipc = createIpcRenderer(host);
  return new AiLyricsService({
    bridge: () => ipc,
    settings: async () => settings,
    storage: () => storage as unknown as Storage,
    now: () => clock,
    log: quiet,
  });
}
const chats = () => host.calls.filter((c) => c.cmd === "kivo_openrouter_chat").map((c) => c.args as Record<string, unknown>);
const stored = () => JSON.parse(storage.getItem(CACHE_KEY) ?? "{}") as Record<string, CacheEntry>;

beforeEach(() => {
  host = new FakeHost();
  host.reply = () => ANSWER;
  storage = new MemoryStorage();
  settings = { key: { present: true, length: 20 }, textModel: AI_DEFAULTS.textModel, imageModel: AI_DEFAULTS.imageModel, baseURL: AI_DEFAULTS.baseURL, referer: AI_DEFAULTS.referer, lyricsModel: "perplexity/sonar" };
  clock = 1000;
});

describe("the models tried", () => {
  it.each([
    ["", ["perplexity/sonar", "perplexity/sonar-pro", "meta-llama/llama-3.1-70b-instruct"]],
    [" perplexity/sonar ", ["perplexity/sonar", "perplexity/sonar-pro", "meta-llama/llama-3.1-70b-instruct"]],
    ["perplexity/sonar-pro", ["perplexity/sonar-pro", "perplexity/sonar", "meta-llama/llama-3.1-70b-instruct"]],
    ["meta-llama/llama-3.1-70b-instruct", ["meta-llama/llama-3.1-70b-instruct", "perplexity/sonar-pro", "perplexity/sonar", "meta-llama/llama-3.1-70b-instruct"]],
  ])("setting %j", (setting, order) => expect(modelOrder(setting)).toEqual(order));

  it("folds the instructions into a perplexity prompt and gives the others a system message", async () => {
    let n = 0;
    host.reply = () => {
      n += 1;
      if (n === 1) throw "OpenRouter chat request failed";
      return n === 2 ? "   " : ANSWER;  // an empty reply moves on without being remembered
    };
    const r = await lookup().searchAndFormatLyrics("Amazing Grace", 2);
    expect(r.title).toBe("Amazing Grace");
    const instructions = lyricsInstructions(2);
    expect(instructions).toContain("2. Each slide MUST contain a maximum of 2 lines of lyrics.");
    expect(instructions).toContain("3. Separate each slide with exactly THREE newlines (\\n\\n\\n). This is critical for our slide splitting parser.");
    const user = lyricsUserText("Amazing Grace");
    expect(user.startsWith('Perform a comprehensive search to find the official, complete, and accurate lyrics of the song: "Amazing Grace".\n')).toBe(true);
    // Each asks the core to refuse an answer larger than a song's lyrics can be.
    const bound = { maxAnswerBytes: 256 * 1024 };
    expect(chats()).toEqual([
      { model: "perplexity/sonar", prompt: `${instructions}\n\n${user}`, system: null, temperature: 0.15, ...bound },
      { model: "perplexity/sonar-pro", prompt: `${instructions}\n\n${user}`, system: null, temperature: 0.15, ...bound },
      { model: "meta-llama/llama-3.1-70b-instruct", prompt: user, system: instructions, temperature: 0.15, ...bound },
    ]);
    // The page sends no key: the core takes its stored one.
    expect(chats().every((c) => !("apiKey" in c))).toBe(true);
  });

  it.each([
    ["every model rejects", () => { throw "OpenRouter chat request failed"; }, "AI search failed: OpenRouter chat request failed"],
    ["every model answers nothing", () => "", "AI search failed: AI returned an empty response."],
  ])("%s", async (_name, reply, error) => {
    host.reply = reply;
    await expect(lookup().searchAndFormatLyrics("x", 4)).rejects.toThrow(error);
    expect(chats()).toHaveLength(3);
    expect(storage.getItem(CACHE_KEY)).toBeNull();
  });

  it("asks nothing without a stored key", async () => {
    settings = { ...settings, key: { present: false, length: 0 } };
    await expect(lookup().searchAndFormatLyrics("x", 4)).rejects.toMatchObject({ message: NO_KEY_TEXT, notConfigured: true });
    expect(host.calls).toEqual([]);
  });
});

describe("the cache", () => {
  it("shares an entry across case and surrounding spaces, and hands out copies", async () => {
    const service = lookup();
    const first = await service.searchAndFormatLyrics("Amazing Grace", 4);
    const again = await service.searchAndFormatLyrics("  amazing GRACE ", 4);
    expect(chats()).toHaveLength(1);
    expect(again).toEqual(first);
    again.lyrics.push("changed");
    expect((await service.searchAndFormatLyrics("amazing grace", 4)).lyrics).toEqual(first.lyrics);
    await service.searchAndFormatLyrics("Amazing Grace", 2);
    expect(chats()).toHaveLength(2);
    expect(Object.keys(stored()).sort()).toEqual(["amazing grace_lines_2", "amazing grace_lines_4"]);
    expect(stored()["amazing grace_lines_4"]).toEqual({ query: "Amazing Grace", result: first, timestamp: 1000, linesPerSlide: 4 });
    // A new page load reads the stored cache.
    expect(await lookup().searchAndFormatLyrics("AMAZING GRACE", 2)).toEqual(await service.searchAndFormatLyrics("amazing grace", 2));
    expect(chats()).toHaveLength(2);
  });

  it.each([
    [99, 100, null],
    [100, 100, "q0_lines_4"],
  ])("with %i entries stored, a new one leaves %i and evicts %s", async (before, after, evicted) => {
    const cache: Record<string, CacheEntry> = {};
    // Stored out of order: eviction goes by the timestamp, oldest first.
    for (let i = before - 1; i >= 0; i--) cache[`q${i}_lines_4`] = { query: `q${i}`, result: parseLlmResponse("x"), timestamp: 10 + i, linesPerSlide: 4 };
    storage.setItem(CACHE_KEY, JSON.stringify(cache));
    await lookup().searchAndFormatLyrics("new song", 4);
    const keys = Object.keys(stored());
    expect(keys).toHaveLength(after);
    expect(keys).toContain("new song_lines_4");
    if (evicted) expect(keys).not.toContain(evicted);
    expect(keys).toContain("q1_lines_4");
  });
});

describe("parseLlmResponse", () => {
  it.each([
    ["the labelled form", ANSWER, { title: "Amazing Grace", artist: "John Newton", category: "hymn", lyrics: ["Amazing grace how sweet the sound\nThat saved a wretch like me", "I once was lost but now am found\nWas blind but now I see"] }],
    ["a fence with a language word", "```text\nTITLE: Fenced\nA line\n```", { title: "Fenced", artist: "Unknown Artist", category: "worship", lyrics: ["A line"] }],
    ["lower-case labels", "title: Quiet\nartist:  Someone \nOne", { title: "Quiet", artist: "Someone", category: "worship", lyrics: ["One"] }],
    ["a category outside the four ends the header", "TITLE: T\nCATEGORY: rock\nVerse", { title: "T", artist: "Unknown Artist", category: "worship", lyrics: ["Verse"] }],
    ["citation marks go", "TITLE: T\nHoly holy[1] holy [23]\nLord God", { title: "T", artist: "Unknown Artist", category: "worship", lyrics: ["Holy holy holy \nLord God"] }],
    ["one blank line splits like three", "A\nB\n\nC\n\n\n\nD", { title: "Untitled Song", artist: "Unknown Artist", category: "worship", lyrics: ["A\nB", "C", "D"] }],
    ["no labels at all", "Just words", { title: "Untitled Song", artist: "Unknown Artist", category: "worship", lyrics: ["Just words"] }],
    ["nothing after the header", "TITLE: Empty", { title: "Empty", artist: "Unknown Artist", category: "worship", lyrics: [""] }],
  ])("%s", (_name, answer, result) => expect(parseLlmResponse(answer)).toEqual(result));
});
