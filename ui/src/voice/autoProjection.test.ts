import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, test } from "vitest";
import type { BibleVerse } from "../bible/types";
import { ManualClock } from "../core/clock";
import { LiveModel } from "../live/model";
import { MemoryBible, MemoryLogger } from "../live/test/services";
import { makeServices } from "../live/test/fixture";
import { ProjectionBroker, type CommandFrame } from "../output/broker";
import { defaultAppSettings } from "../settings/defaults";
import { confessionPayload, type VoiceBible } from "./autoProjection";
import { normalizeBookName } from "../bible/bookNames";
import { createVoiceProjection } from "./consoleLink";
import { DetectionParser, type SemanticIndex } from "./detection/detectionTracks";
import { AICommandParser } from "./detection/referenceParser";
import { SpokenCommands } from "./detection/spokenCommands";
import { TranscriptDispatch } from "./detection/transcriptDispatch";
import { TranscriptProcessor } from "./detection/transcriptProcessor";
import type { DetectedScripture } from "./types";

// The shipped King James text of the books these tests show.
const KJV_BOOKS = (JSON.parse(readFileSync(path.resolve(__dirname, "../../../resources/bibles/KJV.json"), "utf8")) as {
  books: Record<string, Record<string, Record<string, string>>>;
}).books;

function versesOf(version: string, books: string[]): BibleVerse[] {
  return books.flatMap((book) =>
    Object.entries(KJV_BOOKS[book]).flatMap(([c, verses]) =>
      Object.entries(verses).map(([v, text]) => ({
        id: `${version}:${book}:${c}:${v}`, version, book, chapter: Number(c), verse: Number(v), text, translation: version,
      })),
    ),
  );
}

/** The Bible as the voice path sees it: KJV installed, and an EasyEnglish copy under its installed id "EE". */
class InstalledBible extends MemoryBible implements VoiceBible {
  defaultId = "KJV";
  readonly installed = ["KJV", "EE"];
  constructor() {
    super([
      ...versesOf("KJV", ["Genesis", "Esther", "Psalms", "Mark", "John", "Romans", "1 Corinthians", "Jude", "Revelation"]),
      ...versesOf("EE", ["John"]),
    ]);
  }
  async getVersions() {
    return this.installed.map((id) => ({ id }));
  }
  async getDefaultVersion() {
    return { id: this.defaultId };
  }
  async setDefaultVersion(id: string) {
    this.defaultId = id;
  }
  async preloadVersion() {}
}

const JOHN_3_16 = KJV_BOOKS.John["3"]["16"];

async function setup(opts: { autoSync?: boolean; background?: boolean; tab?: string; selectedBibleVersion?: string } = {}) {
  const clock = new ManualClock(10_000_000);
  const bible = new InstalledBible();
  const services = makeServices();
  services.bible = bible;
  const model = new LiveModel(services, { now: () => clock.now(), timers: clock });
  await model.loadSettings();
  model.setSettings({ voiceMode: true, appSettings: { ...defaultAppSettings(), voiceAutoSync: opts.autoSync ?? true, selectedBibleVersion: opts.selectedBibleVersion ?? "KJV" } });
  if (opts.tab) model.selectTab(opts.tab);
  model.setVoiceHubInBackground(opts.background ?? false);
  await model.idle();
  // Selecting a tab is the operator's hand: start the voice tests well after it.
  clock.advance(60_000);
  const frames: CommandFrame[] = [];
  const brokerLog = new MemoryLogger();
  const broker = new ProjectionBroker({
    channel: () => ({ postMessage: (f: unknown) => void frames.push(f as CommandFrame), close() {}, onmessage: null }),
    bridge: () => undefined,
    session: () => undefined,
    local: () => undefined,
    logger: brokerLog,
    now: () => clock.now(),
  });
  const parser = new AICommandParser({ logger: services.logger, now: () => clock.now() });
  const { projection, router } = createVoiceProjection({ model, parser, bible, broker, timers: clock });
  const shown = () =>
    frames.filter((f) => f.data.type === "BIBLE").map((f) => (f.data.payload as { verse: BibleVerse & { verses?: BibleVerse[] } }).verse);
  const detect = async (d: Partial<DetectedScripture>, isWindow = false) => {
    await projection.triggerDetection({ track: 1, confidence: 0.9, ...d }, isWindow);
    await model.idle();
  };
  const logs = () => services.logger.lines.map((l) => l.message);
  /** The verse number of each state the console published live. */
  const published = () =>
    services.publisher.states.filter((s) => s.resolvedContent?.type === "bible").map((s) => (s.resolvedContent as unknown as { verse: BibleVerse }).verse.verse);
  return { clock, bible, model, services, projection, router, parser, frames, shown, published, detect, logs };
}

const john = (verse: number, more: Partial<DetectedScripture> = {}): Partial<DetectedScripture> => ({ book: "John", chapter: 3, verse, ...more });

describe("confidence gates", () => {
  test.each([
    [1, 0.9, true, true],
    [4, 0.7, true, false],
    [4, 0.7, false, true],
    [3, 0.6, false, true],
    [2, 0.64, false, false],
    [1, 0.65, false, true],
    [1, 0.74, true, false],
  ])("track %i at %f, window %s → shown %s", async (track, confidence, isWindow, expected) => {
    const t = await setup();
    await t.detect(john(16, { track, confidence }), isWindow);
    t.clock.advance(200);
    expect(t.shown().length).toBe(expected ? 1 : 0);
    expect(t.projection.getSnapshot().history.length).toBe(expected ? 1 : 0);
  });
});

describe("what reaches the screen", () => {
  test("a final detection goes out once as a live Bible display, and the console takes it over", async () => {
    const t = await setup();
    await t.detect(john(16, { confidence: 0.98 }));
    expect(t.shown()).toMatchObject([{ book: "John", chapter: 3, verse: 16, text: JOHN_3_16, version: "KJV" }]);
    expect(t.frames.find((f) => f.data.type === "BIBLE")?.data).toMatchObject({ action: "DISPLAY", priority: 2, isInstant: true });
    const s = t.model.getSnapshot();
    expect(s).toMatchObject({ liveItem: "KJV:John:3:16", liveTab: "bible", isProjecting: true, isClear: false });
    expect((s.resolvedContent?.verse as BibleVerse).text).toBe(JOHN_3_16);
    expect(t.projection.getSnapshot().projected).toMatchObject({ book: "John", verse: 16, text: JOHN_3_16 });
    expect(t.parser.getContext()).toMatchObject({ book: "John", chapter: 3, verse: 16, version: "KJV" });
  });

  test("a click 2 s before a detection keeps it off the screen; 5 s after, it is shown", async () => {
    const t = await setup();
    await t.model.quickLive("songs", "s1");
    t.clock.advance(2000);
    await t.detect(john(16));
    expect(t.shown()).toEqual([]);
    expect(t.projection.getSnapshot().history.map((e) => e.verse)).toEqual([16]);
    expect(t.logs()).toContain("[VOICE-DEBUG] 🙋 manual override active — auto-projection suppressed while operator is active");
    t.clock.advance(3000);
    await t.detect(john(17));
    expect(t.shown().map((v) => v.verse)).toEqual([17]);
  });

  test("the same detection within 4 s is handled once; the key holds the version", async () => {
    const t = await setup();
    await t.detect(john(16));
    await t.detect(john(16));
    expect(t.logs()).toContain("[VOICE-DEBUG] ⏭ dedup skip (already projected recently) | John-3-16-default");
    await t.detect(john(16, { version: "EASY" }));
    expect(t.shown().map((v) => v.version)).toEqual(["KJV", "EE"]);
    t.clock.advance(4000);
    await t.detect(john(16));
    expect(t.shown().length).toBe(3);
  });

  test("a weaker window detection is held for 5 s after a live verse", async () => {
    const t = await setup();
    await t.detect(john(16, { confidence: 0.98 }));
    t.clock.advance(3000);
    await t.detect(john(17, { confidence: 0.78 }), true);
    t.clock.advance(200);
    expect(t.shown().map((v) => v.verse)).toEqual([16]);
    expect(t.logs().some((l) => l.startsWith("[VOICE-DEBUG] 🛡 held | incoming conf=0.78 is weaker than live conf=0.98"))).toBe(true);
    await t.detect(john(18, { confidence: 0.9 }), true);
    t.clock.advance(200);
    expect(t.shown().map((v) => v.verse)).toEqual([16, 18]);
    t.clock.advance(6000);
    await t.detect(john(17, { confidence: 0.78, track: 1 }), true);
    t.clock.advance(200);
    expect(t.shown().map((v) => v.verse)).toEqual([16, 18, 17]);
  });

  test("a window detection goes live after 100 ms, frame and state together, and a newer one replaces it", async () => {
    const t = await setup();
    const before = t.published().length;
    await t.detect(john(16, { confidence: 0.9 }), true);
    t.clock.advance(50);
    expect([t.shown(), t.published().slice(before), t.projection.getSnapshot().projected]).toEqual([[], [], null]);
    await t.detect(john(17, { confidence: 0.92 }), true);
    t.clock.advance(99);
    expect(t.published().slice(before)).toEqual([]);
    t.clock.advance(401);
    await t.model.idle();
    expect(t.shown().map((v) => v.verse)).toEqual([17]);
    expect(new Set(t.published().slice(before))).toEqual(new Set([17]));
    expect(t.projection.getSnapshot().projected?.verse).toBe(17);
    // A spoken (instant) detection goes live at once.
    t.clock.advance(5000);
    await t.detect(john(18, { confidence: 0.99 }));
    expect([t.shown().at(-1)?.verse, t.published().at(-1)]).toEqual([18, 18]);
  });

  test("with a pinned entry new detections are listed, not shown", async () => {
    const t = await setup();
    t.projection.setHistory([{ book: "Psalms", chapter: 23, verse: 1, confidence: 1, track: 1, pinned: true, pinnedAt: 5 }]);
    await t.detect(john(16));
    expect(t.shown()).toEqual([]);
    expect(t.projection.getSnapshot().history.map((e) => e.book)).toEqual(["Psalms", "John"]);
  });

  test("a book that is not in the Bible is blocked and not listed", async () => {
    const t = await setup();
    await t.detect({ book: "Babylon", chapter: 3, verse: 4, track: 3, confidence: 0.9 });
    expect(t.projection.getSnapshot().history).toEqual([]);
    expect(t.shown()).toEqual([]);
    expect(t.services.logger.lines.find((l) => l.level === "error")?.message).toBe(
      '[VOICE-DEBUG] ⛔ BLOCKED — "Babylon" is not a book of the Bible. Refusing to project Babylon 3:4 (track=3).',
    );
  });

  test("a spoken range is looked up and shown as eight verses at most", async () => {
    const t = await setup();
    await t.detect(john(16, { verseEnd: 30 }));
    const [shown] = t.shown();
    expect({ verse: shown.verse, verseEnd: shown.verseEnd }).toEqual({ verse: 16, verseEnd: 23 });
    expect(shown.verses?.map((v) => v.verse)).toEqual([16, 17, 18, 19, 20, 21, 22, 23]);
    expect(t.model.getSnapshot().liveItem).toBe("composite:KJV:John:3:16,17,18,19,20,21,22,23");
  });

  test("a verse that is not in the Bible shows why for 4 s", async () => {
    const t = await setup();
    await t.detect({ book: "John", chapter: 30, verse: 1 });
    expect(t.projection.getSnapshot().message).toBe("Verse not found in KJV: John 30:1");
    t.clock.advance(4000);
    expect(t.projection.getSnapshot().message).toBe("");
  });
});

describe("Auto Sync off: the console's preview", () => {
  test.each([
    ["a final detection at 0.7 in background mode on the Bible tab", true, { background: true, tab: "bible" }, false, 0.7],
    ["a window detection at 0.78", false, { background: true, tab: "bible" }, true, 0.78],
    ["a window detection at 0.85", true, { background: true, tab: "bible" }, true, 0.85],
    ["the console on its songs tab", false, { background: true, tab: "songs" }, false, 0.9],
    ["the hub in front", false, { background: false, tab: "bible" }, false, 0.9],
  ])("%s → staged %s", async (_, staged, opts, isWindow, confidence) => {
    // The setting names a version that is not installed: the staged verse is labelled by its own.
    const t = await setup({ ...opts, autoSync: false, selectedBibleVersion: "NKJV" });
    await t.detect(john(16, { confidence }), isWindow);
    t.clock.advance(200);
    expect(t.shown()).toEqual([]);
    const s = t.model.getSnapshot();
    expect(s.voicePreviewStaged).toBe(staged);
    if (staged) expect(s.previewResolvedContent?.verse).toMatchObject({ text: JOHN_3_16, version: "KJV" });
    if (opts.tab === "songs") expect(t.logs()).toContain("[VoiceMode] Suppressed background preview staging: operator on tab 'songs'");
  });
});

describe("versions", () => {
  test("a switch to a version that is not installed keeps the current one and says so", async () => {
    const t = await setup();
    await t.detect({ version: "NIV" });
    expect(t.projection.getSnapshot().message).toBe("NIV is not installed");
    expect(t.bible.defaultId).toBe("KJV");
    expect(t.model.getSnapshot().appSettings.selectedBibleVersion).toBe("KJV");
    // A reference in that version still shows, in the version that is there.
    t.clock.advance(3000);
    await t.detect(john(16, { version: "NIV" }));
    expect(t.shown().map((v) => v.version)).toEqual(["KJV"]);
    expect(t.projection.getSnapshot().message).toBe("NIV is not installed");
  });

  test("a switch to an installed version becomes the default and shows the passage again in it", async () => {
    const t = await setup();
    await t.detect(john(16));
    await t.detect({ version: "EASY" });
    expect(t.projection.getSnapshot().message).toBe("Switched to EE version");
    expect(t.bible.defaultId).toBe("EE");
    expect(t.model.getSnapshot().appSettings.selectedBibleVersion).toBe("EE");
    expect(t.model.getSnapshot().liveItem).toBe("EE:John:3:16");
    expect(t.parser.getContext().version).toBe("EE");
  });
});

describe("steps and actions", () => {
  test("stepVerse crosses a chapter end, not a book end", async () => {
    const t = await setup();
    await t.detect(john(36));
    await t.projection.stepVerse(1);
    await t.model.idle();
    expect(t.shown().map((v) => `${v.chapter}:${v.verse}`)).toEqual(["3:36", "4:1"]);
    expect(t.model.getSnapshot().liveItem).toBe("KJV:John:4:1");
    await t.projection.stepVerse(-1);
    await t.model.idle();
    expect(t.model.getSnapshot().liveItem).toBe("KJV:John:3:36");

    await t.detect({ book: "Jude", chapter: 1, verse: 25 });
    await t.projection.stepVerse(1);
    expect(t.logs()).toContain("[VoiceModeHub] No verse after Jude 1:25.");
    expect(t.model.getSnapshot().liveItem).toBe("KJV:Jude:1:25");
  });

  test("in background mode the console ignores a voice projection within 4 s of the operator's hand", async () => {
    const t = await setup({ background: true });
    await t.detect(john(16));
    await t.model.quickLive("songs", "s1");
    t.clock.advance(1000);
    await t.projection.runVoiceAction("next");
    await t.model.idle();
    expect(t.model.getSnapshot().liveItem).toBe("s1");
    expect(t.shown().map((v) => v.verse)).toEqual([16]);
    expect(t.services.logger.lines.some((l) => l.level === "warn" && l.message.startsWith("[VoiceMode] Background voice projection ignored"))).toBe(true);
  });

  test("a spoken 'next verse' steps the passage on screen; a confession puts the settings' slide up", async () => {
    const t = await setup();
    const commands = new SpokenCommands({ logger: t.services.logger, now: () => t.clock.now(), run: (a) => void t.projection.runVoiceAction(a) });
    await t.detect({ book: "Psalms", chapter: 23, verse: 1 });
    expect(commands.matchVoiceCommand("next verse", t.model.getSnapshot().appSettings)).toBe(true);
    await t.model.idle();
    await new Promise((r) => setTimeout(r, 0));
    await t.model.idle();
    expect(t.model.getSnapshot().liveItem).toBe("KJV:Psalms:23:2");

    await t.projection.runVoiceAction("confession");
    const verse = t.model.getSnapshot().resolvedContent?.verse as Record<string, unknown>;
    expect(verse).toMatchObject({ book: "Psalms 23:1-3", version: "Confession", text: defaultAppSettings().voiceConfessionText });
    expect(confessionPayload({}).resolvedContent.verse.text).toBe(defaultAppSettings().voiceConfessionText);

    await t.projection.runVoiceAction("blackout");
    expect(t.model.getSnapshot().isBlackout).toBe(true);
  });
});

test.each([
  ["II Kings", "2 Kings"],
  ["IIKings", "2 Kings"],
  ["1cor", "1 Corinthians"],
  ["Isaiah", "Isaiah"],
  ["song of songs", "Song of Solomon"],
  ["sequin peter", "2 Peter"],
  ["1 thess", "1 Thessalonians"],
  ["third john", "3 John"],
  ["  psalm ", "Psalms"],
  ["book of wisdom", "Book of Wisdom"],
])("normalizeBookName(%s) → %s", (name, expected) => {
  expect(normalizeBookName(name)).toBe(expected);
});

describe("spoken sentences through detection to the screen", () => {
  // No AI key and no sentence model: what reaches the screen is what the local rules read.
  const noIndex: SemanticIndex = {
    isReady: false,
    resolveIndexedVersion: async () => undefined,
    embed: async () => new Float32Array(0),
    findMatches: async () => [],
  };

  /** A sermon on John 3:16 with Auto Sync on, and the hub's transcript dispatch in front of it. */
  async function sermon() {
    const t = await setup();
    const logger = t.services.logger;
    const now = () => t.clock.now();
    const parser = new DetectionParser({
      logger,
      now,
      timers: t.clock,
      ai: { hasClient: false, chat: () => Promise.reject(new Error("no AI key")) },
      index: noIndex,
      defaultVersion: () => t.router.defaultVersionId(),
    });
    // The projection's context is the detection's own parser, as on the console.
    t.parser.setContext = (c) => parser.setContext(c);
    const dispatch = new TranscriptDispatch({
      parser,
      processor: new TranscriptProcessor({ index: noIndex, logger }),
      commands: new SpokenCommands({ logger, now, run: (a) => void t.projection.runVoiceAction(a) }),
      projection: t.projection,
      settings: () => t.model.getSnapshot().appSettings,
      passage: () => t.projection.getSnapshot().projected ?? t.projection.getSnapshot().history[0] ?? null,
      defaultVersion: () => t.router.defaultVersionId(),
      storage: null,
      logger,
    });
    const say = async (text: string, isWindow = false) => {
      await dispatch.handleTranscript(text, { isFinal: !isWindow, isWindow });
      t.clock.advance(200);
      await t.model.idle();
    };
    await say("Turn with me to John 3:16");
    t.clock.advance(6000);
    const refs = (verses: BibleVerse[]) => verses.map((v) => `${v.book} ${v.chapter}:${v.verse}${v.verseEnd && v.verseEnd > v.verse ? `-${v.verseEnd}` : ""}`);
    return { ...t, say, onScreen: () => refs(t.shown()), listed: () => t.projection.getSnapshot().history.length };
  }

  test.each([
    // Announcements, counts and book names in ordinary speech: nothing new reaches the audience.
    ["John, the second service starts at 10:30.", null],
    ["Thank you Mark, the meeting moves to 11:15.", null],
    ["John, we will break for lunch at 12:30.", null],
    ["Esther, can you come back at 4:15?", null],
    ["Genesis youth group meets at 7 15", null],
    ["the second service starts at 10:30", null],
    ["we have 3 16-year-olds in the youth group", null],
    ["please turn to page 10", null],
    ["Mark, back in 2019 20 families joined us", null],
    ["call John on 555 1234, that's 555 1234", null],
    ["Mark my words", null],
    ["Job well done", null],
    ["John 3:40", null],
    // References still go up.
    ["John 10:30", "John 10:30"],
    ["Mark 11:15", "Mark 11:15"],
    ["Genesis 7 15", "Genesis 7:15"],
    ["Esther 4:14", "Esther 4:14"],
    ["first Corinthians thirteen four", "1 Corinthians 13:4"],
    ["Romans chapter eight verse twenty-eight", "Romans 8:28"],
    ["verse 18", "John 3:18"],
    ["John 3 verses 34 to 40", "John 3:34-36"],
  ])("%s → %s", async (text, expected) => {
    for (const isWindow of [false, true]) {
      const t = await sermon();
      expect(t.onScreen()).toEqual(["John 3:16"]);
      await t.say(text, isWindow);
      expect(t.onScreen(), isWindow ? "as interim words" : "as a final sentence").toEqual(expected ? ["John 3:16", expected] : ["John 3:16"]);
      if (!expected) {
        expect(t.listed()).toBe(1);
        expect(t.model.getSnapshot().liveItem).toBe("KJV:John:3:16");
      }
    }
  });
});
