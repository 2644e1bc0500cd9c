import { describe, expect, it } from "vitest";
import { createLiveModel, type LiveModel } from "../live/model";
import { LIVE_STATE_KEY } from "../live/persistence";
import { createMemoryServices, MemoryStorage } from "../live/services";
import type { LiveSnapshot } from "../live/types";
import { ProjectionReceiver } from "./receiver";

const SONG = { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["one", "two"] }, slide: 0 };
const VERSE = { type: "bible", verse: { id: "KJV:John:3:16", book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV", translation: "KJV" } };

/** An output page's copy that starts from a saved live state with a song on. */
function outputCopy(): LiveModel {
  const storage = new MemoryStorage();
  storage.setItem(
    LIVE_STATE_KEY,
    JSON.stringify({ isProjecting: true, liveItem: "s1", liveTab: "songs", liveSlide: 0, resolvedContent: SONG, liveOverrideText: "", isClear: false, timestamp: 1 }),
  );
  return createLiveModel(createMemoryServices({ storage }), { isConsole: false });
}

const sync = (payload: unknown, gsc = 0) => ({ type: "CMD", data: { type: "SYNC", action: "DISPLAY", payload, gsc, priority: 4, timestamp: 1 } });
const system = (action: string, payload: unknown, gsc: number) => ({ type: "CMD", data: { type: "SYSTEM", action, payload, gsc, priority: 1, timestamp: 1 } });

type Pick_ = Partial<Record<keyof LiveSnapshot, unknown>>;
const fields = (m: LiveModel, keys: (keyof LiveSnapshot)[]): Pick_ => Object.fromEntries(keys.map((k) => [k, m.getSnapshot()[k]]));

describe("output sync receiver", () => {
  it("an output page starts from the saved live state, projecting", () => {
    const m = outputCopy();
    expect(fields(m, ["isProjecting", "liveItem", "resolvedContent"])).toEqual({ isProjecting: true, liveItem: "s1", resolvedContent: SONG });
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
    m.applyWorkspace({ appSettings: { selectedBibleVersion: "WEB", defaultBgImage: "old.jpg" } });
    new ProjectionReceiver(m, { stage: false }).apply(sync({ defaultBgImage: null, defaultBgVideo: "v.mp4", contentBackgrounds: { bible: { url: "b.jpg", type: "image" } } }));
    expect(m.getSnapshot().appSettings).toEqual({
      selectedBibleVersion: "WEB",
      defaultBgImage: "",
      defaultBgVideo: "v.mp4",
      contentBackgrounds: { bible: { url: "b.jpg", type: "image" } },
    });
  });

  it("CLEAR and BLACKOUT commands; stale or repeated commands are dropped, SYNC never is", () => {
    const m = outputCopy();
    const r = new ProjectionReceiver(m, { stage: false });
    m.applyWorkspace({ liveOverrideText: "edited" });
    r.apply(system("BLACKOUT", { enabled: true }, 5));
    expect(m.getSnapshot().isBlackout).toBe(true);
    r.apply(system("CLEAR", null, 4)); // older than 5
    r.apply(system("CLEAR", null, 5)); // the same command on a second path
    expect(fields(m, ["isClear", "resolvedContent"])).toEqual({ isClear: false, resolvedContent: SONG });
    r.apply(sync({ isBlackout: false }, 3)); // a full state, older but applied
    expect(m.getSnapshot().isBlackout).toBe(false);
    r.apply(system("CLEAR", null, 6));
    expect(fields(m, ["isClear", "resolvedContent", "liveOverrideText"])).toEqual({ isClear: true, resolvedContent: null, liveOverrideText: "" });
    r.apply(system("BLACKOUT", {}, 7));
    expect(m.getSnapshot().isBlackout).toBe(false);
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
});
