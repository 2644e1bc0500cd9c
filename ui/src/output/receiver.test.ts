import { describe, expect, it } from "vitest";
import { LIVE_STATE_KEY } from "../live/persistence";
import { MemoryStorage } from "../live/test/services";
import type { LiveSnapshot } from "../live/types";
import { OutputStore } from "./outputStore";
import { ProjectionReceiver } from "./receiver";

const SONG = { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["one", "two"] }, slide: 0 };
const VERSE = { type: "bible", verse: { id: "KJV:John:3:16", book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV", translation: "KJV" } };

/** An output page's copy that starts from a saved live state with a song on (or the record given). */
function outputCopy(saved: unknown = SONG): OutputStore {
  const storage = new MemoryStorage();
  storage.setItem(
    LIVE_STATE_KEY,
    JSON.stringify({ isProjecting: true, liveItem: "s1", liveTab: "songs", liveSlide: 0, resolvedContent: saved, liveOverrideText: "", isClear: false, timestamp: 1 }),
  );
  return new OutputStore({ type: "main", storage });
}

const sync = (payload: unknown, gsc = 0) => ({ type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload, gsc, priority: 4, timestamp: 1 } });
const system = (action: string, payload: unknown, gsc: number) => ({ type: "CMD", data: { type: "SYSTEM", action, payload, gsc, priority: 1, timestamp: 1 } });

type Pick_ = Partial<Record<keyof LiveSnapshot, unknown>>;
const fields = (m: OutputStore, keys: (keyof LiveSnapshot)[]): Pick_ => Object.fromEntries(keys.map((k) => [k, m.getSnapshot()[k]]));

describe("output sync receiver", () => {
  it("an output page starts from the saved live state, projecting", () => {
    const m = outputCopy();
    expect(fields(m, ["isProjecting", "liveItem", "resolvedContent"])).toEqual({ isProjecting: true, liveItem: "s1", resolvedContent: SONG });
  });

  it("a saved live state whose record does not fit its kind is not put back", () => {
    const m = outputCopy({ type: "songs", song: { lyrics: [{ line: "one" }] } });
    expect(fields(m, ["liveItem", "resolvedContent"])).toEqual({ liveItem: "", resolvedContent: null });
  });

  const cases: { name: string; payload: Record<string, unknown>; stage?: boolean; expect: Pick_ }[] = [
    { name: "absent fields change nothing", payload: { liveSlide: 1 }, expect: { liveSlide: 1, liveItem: "s1", resolvedContent: SONG, isProjecting: true } },
    {
      name: "empty item, null content and projecting off are not taken without a clear",
      payload: { liveItem: "", resolvedContent: null, isProjecting: false, isClear: false },
      expect: { liveItem: "s1", resolvedContent: SONG, isProjecting: true, isClear: false },
    },
    {
      name: "with a clear they are all taken",
      payload: { liveItem: "", resolvedContent: null, isProjecting: false, isClear: true },
      expect: { liveItem: "", resolvedContent: null, isProjecting: false, isClear: true },
    },
    {
      name: "new content, flags, backgrounds and style are taken",
      payload: { liveItem: "KJV:John:3:16", liveTab: "bible", resolvedContent: VERSE, isBlackout: true, liveBgColor: "#123456", liveOverrideText: "x", styleSettings: { fontFamily: "Serif" } },
      expect: { liveItem: "KJV:John:3:16", liveTab: "bible", resolvedContent: VERSE, isBlackout: true, liveBgColor: "#123456", liveOverrideText: "x", projectorStyle: { fontFamily: "Serif" } },
    },
    { name: "a null speaker overlay becomes empty", payload: { speakerImageOverlayUrl: null }, expect: { speakerImageOverlayUrl: "" } },
    { name: "a theme switches the page's theme", payload: { theme: "kivo-monochrome" }, expect: { themeId: "kivo-monochrome" } },
    {
      name: "the audience page ignores the preview side",
      payload: { previewTab: "songs", previewItem: "s2", previewSlide: 4, previewResolvedContent: VERSE },
      expect: { previewItem: "", previewResolvedContent: null },
    },
    {
      name: "the stage page takes the preview side",
      stage: true,
      payload: { previewTab: "songs", previewItem: "s2", previewSlide: 4, previewResolvedContent: VERSE },
      expect: { activeTab: "songs", previewItem: "s2", previewSlide: 4, previewResolvedContent: VERSE },
    },
  ];
  it.each(cases)("SYNC: $name", ({ payload, stage, expect: want }) => {
    const m = outputCopy();
    new ProjectionReceiver(m, { stage: Boolean(stage) }).apply(sync(payload));
    expect(fields(m, Object.keys(want) as (keyof LiveSnapshot)[])).toEqual(want);
  });

  it("defaults and per-content backgrounds go into the page's settings; a missing default becomes empty", () => {
    const m = outputCopy();
    m.update({ appSettings: { selectedBibleVersion: "WEB", defaultBgImage: "old.jpg" } });
    new ProjectionReceiver(m, { stage: false }).apply(sync({ defaultBgImage: null, defaultBgVideo: "v.mp4", contentBackgrounds: { bible: { url: "b.jpg", type: "image" } } }));
    expect(m.getSnapshot().appSettings).toEqual({
      selectedBibleVersion: "WEB",
      defaultBgImage: "",
      defaultBgVideo: "v.mp4",
      contentBackgrounds: { bible: { url: "b.jpg", type: "image" } },
    });
  });

  const cmd = (type: string, action: string, payload: unknown, gsc: number, extra: Record<string, unknown> = {}) =>
    ({ type: "CMD", data: { type, action, payload, gsc, priority: 2, timestamp: 1, epoch: "run-a", ...extra } });
  const bible = (gsc: number, extra: Record<string, unknown> = {}) => cmd("BIBLE", "DISPLAY", { verse: VERSE.verse }, gsc, extra);
  const song = (gsc: number, extra: Record<string, unknown> = {}) => cmd("SYNC", "DISPLAY", { liveItem: "s1", resolvedContent: SONG }, gsc, extra);
  const OTHER = { type: "notes", note: { id: "n1", title: "Notice", content: "Hello" } };

  const sequences: { name: string; frames: unknown[]; expect: Pick_; warns?: number }[] = [
    { name: "a DISPLAY verse replaces the content, lifts clear and blackout", frames: [system("BLACKOUT", { enabled: true }, 1), bible(2)], expect: { resolvedContent: { type: "bible", verse: VERSE.verse }, liveTab: "bible", isBlackout: false, liveOverrideText: "" } },
    { name: "CLEAR empties content and override text", frames: [cmd("SYSTEM", "CLEAR", null, 3)], expect: { isClear: true, resolvedContent: null, liveOverrideText: "" } },
    { name: "BLACKOUT follows its payload", frames: [system("BLACKOUT", { enabled: true }, 1), system("BLACKOUT", {}, 2)], expect: { isBlackout: false } },
    { name: "a DISPLAY without its member keeps the content but shows", frames: [system("BLACKOUT", { enabled: true }, 1), cmd("MEDIA", "DISPLAY", { mediaItem: {} }, 2, { isInstant: true })], expect: { resolvedContent: SONG, isBlackout: false, isProjecting: true, isInstant: true, liveOverrideText: "edited" } },
    { name: "types compare in lower case; songs keep their slide", frames: [cmd("song", "DISPLAY", { song: SONG.song, slide: 1 }, 1)], expect: { resolvedContent: { type: "songs", song: SONG.song, slide: 1 }, liveTab: "songs" } },
    { name: "a game takes its state along", frames: [cmd("GAMES", "DISPLAY", { gameData: { round: 2 } }, 1)], expect: { resolvedContent: { type: "games" }, liveTab: "games", liveGameData: { round: 2 } } },
    { name: "the same command on a second path is applied once; its late copy is dropped unsaid", frames: [bible(7), cmd("NOTE", "DISPLAY", { note: OTHER.note }, 8), bible(7)], expect: { resolvedContent: OTHER }, warns: 0 },
    { name: "a late command is dropped with the stale warning", frames: [song(9), bible(8)], expect: { resolvedContent: SONG }, warns: 1 },
    { name: "a late full state is dropped too; the last number only rises", frames: [bible(9), song(8), cmd("SYSTEM", "BLACKOUT", { enabled: true }, 9)], expect: { resolvedContent: { type: "bible", verse: VERSE.verse }, isBlackout: false }, warns: 1 },
    { name: "a console that starts again counts from 1 in a new run", frames: [bible(50), song(1, { epoch: "run-b" })], expect: { resolvedContent: SONG } },
    { name: "a late message of the run that was left is dropped", frames: [song(50), bible(1, { epoch: "run-b" }), song(51)], expect: { resolvedContent: { type: "bible", verse: VERSE.verse } } },
    { name: "commands without a number always apply", frames: [song(9), bible(0), cmd("SYSTEM", "CLEAR", null, 0)], expect: { isClear: true } },
    { name: "a newer bare state applies, an older one is ignored, the instant flag stays", frames: [{ type: "sync", data: { syncTimestamp: 20, liveSlide: 2, isInstant: true } }, { liveSlide: 1, syncTimestamp: 10 }], expect: { liveSlide: 2, isInstant: false } },
  ];
  it.each(sequences)("frames: $name", ({ frames, expect: want, warns = 0 }) => {
    const m = outputCopy();
    const warnings: string[] = [];
    const r = new ProjectionReceiver(m, { stage: false, logger: { warn: (w) => void warnings.push(w) } });
    m.update({ liveOverrideText: "edited" });
    for (const f of frames) r.apply(f);
    expect(fields(m, Object.keys(want) as (keyof LiveSnapshot)[])).toEqual(want);
    expect(warnings.filter((w) => w.startsWith("[ProjectionView] Dropping stale CMD"))).toHaveLength(warns);
  });

  // A record that does not fit its kind is dropped where it comes in, with its tab, item and slide,
  // and a line in the page's log naming the field and why; the rest of the message applies and the
  // page keeps what it shows.
  const TAG = { type: "speaker_tag", speakerName: "Ann" };
  it.each<{ name: string; frames: unknown[]; stage?: boolean; expect: Pick_; refused: string[] }>([
    {
      name: "a full state's song whose lyric is a map, with its tab, item and slide; the rest applies",
      frames: [sync({ liveTab: "bible", liveItem: "b2", liveSlide: 2, isBlackout: true, resolvedContent: { type: "songs", song: { lyrics: [{}] } } })],
      expect: { resolvedContent: SONG, liveTab: "songs", liveItem: "s1", liveSlide: 0, isBlackout: true },
      refused: ["resolvedContent", "`song.lyrics`"],
    },
    {
      name: "a record of no kind",
      frames: [sync({ resolvedContent: { type: "hymns", song: SONG.song } })],
      expect: { resolvedContent: SONG },
      refused: ["resolvedContent", 'no content is of type "hymns"'],
    },
    {
      name: "the stage's preview record with its tab and slide, and a speaker tag whose timer is a text",
      frames: [
        sync({ previewTab: "bible", previewItem: "v1", previewSlide: 1, previewResolvedContent: VERSE, liveSpeakerTag: TAG }),
        sync({ previewTab: "songs", previewItem: "s9", previewSlide: 4, previewResolvedContent: { type: "bible", verse: "John 3:16" }, liveSpeakerTag: { ...TAG, speakerTimer: "5" } }),
      ],
      stage: true,
      expect: { previewResolvedContent: VERSE, activeTab: "bible", previewItem: "v1", previewSlide: 1, liveSpeakerTag: TAG },
      refused: ["previewResolvedContent", "`verse` is a text", "liveSpeakerTag", "`speakerTimer`"],
    },
    {
      name: "a DISPLAY verse that is a text: the window shows, the content stays",
      frames: [sync({ isClear: true }), { type: "CMD", data: { type: "BIBLE", action: "DISPLAY", payload: { verse: "John 3:16" }, gsc: 0, priority: 2, timestamp: 1 } }],
      expect: { resolvedContent: SONG, isClear: false, isProjecting: true, liveTab: "songs" },
      refused: ["displayed record", "`verse` is a text"],
    },
  ])("refuses $name", ({ frames, stage = false, expect: want, refused }) => {
    const m = outputCopy();
    const warnings: string[] = [];
    const r = new ProjectionReceiver(m, { stage, logger: { warn: (w) => void warnings.push(w) } });
    for (const f of frames) r.apply(f);
    expect(fields(m, Object.keys(want) as (keyof LiveSnapshot)[])).toEqual(want);
    const told = warnings.filter((w) => w.includes("does not fit its kind"));
    for (const part of refused) expect(told.join("\n")).toContain(part);
    // The console sends its state again and again: the same refusal is told once.
    for (const f of frames) r.apply(f);
    expect(warnings.filter((w) => w.includes("does not fit its kind"))).toEqual(told);
  });

  it("ignores what is not a projection command; takes a frame inside the relay's arguments", () => {
    const m = outputCopy();
    const r = new ProjectionReceiver(m, { stage: false });
    const before = m.getSnapshot();
    for (const v of [null, 42, "sync:request-initial-data", [sync({ liveSlide: 9 })], { type: "READY" }, { type: "CMD", action: "REMOTE_NEXT" }, { type: "CMD", data: "SYNC" }, sync("not an object")]) {
      r.apply(v);
    }
    expect(m.getSnapshot()).toBe(before);
    const frame = sync({ liveSlide: 1 });
    r.apply({ data: frame, payload: frame });
    expect(m.getSnapshot().liveSlide).toBe(1);
  });

  it("a full state that brings the same data again keeps the page's objects and announces nothing", () => {
    const m = outputCopy();
    const r = new ProjectionReceiver(m, { stage: false });
    let announced = 0;
    m.subscribe(() => announced++);
    const style = { fontSize: 72, marquee: { enabled: false, text: "" } };
    const state = (slide: number) => ({ liveTab: "songs", liveSlide: slide, resolvedContent: { ...SONG, slide }, styleSettings: structuredClone(style), contentBackgrounds: {} });
    r.apply(sync(state(0), 1));
    const first = m.getSnapshot();
    r.apply(sync(state(0), 2));
    expect(announced).toBe(1);
    expect(m.getSnapshot()).toBe(first);
    // A new slide: the content is new, the song in it, the style and the settings are the ones held.
    r.apply(sync(state(1), 3));
    const next = m.getSnapshot();
    expect(announced).toBe(2);
    expect(next.resolvedContent).not.toBe(first.resolvedContent);
    expect(next.resolvedContent).toEqual({ ...SONG, slide: 1 });
    for (const k of ["projectorStyle", "appSettings"] as const) expect(next[k]).toBe(first[k]);
    expect((next.resolvedContent as typeof SONG).song).toBe((first.resolvedContent as typeof SONG).song);
  });

  it("a page that draws no game keeps none of the game's state, by either kind of message; the audience page keeps it", () => {
    const game = { kind: "quiz", round: 2 };
    const display = { type: "CMD", data: { type: "GAMES", action: "DISPLAY", payload: { gameData: game }, gsc: 2, priority: 2, timestamp: 1 } };
    for (const [opts, kept] of [[{ stage: true, game: false }, null], [{ stage: false }, game]] as const) {
      const m = outputCopy();
      const r = new ProjectionReceiver(m, opts);
      r.apply(sync({ liveTab: "games", liveGameData: game, liveSlide: 3 }, 1));
      expect(m.getSnapshot().liveSlide).toBe(3);
      expect(m.getSnapshot().liveGameData ?? null).toEqual(kept);
      r.apply(display);
      expect(m.getSnapshot().liveTab).toBe("games");
      expect(m.getSnapshot().liveGameData ?? null).toEqual(kept);
    }
  });
});
