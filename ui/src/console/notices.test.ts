// Every page service announces a change once, through its subscribe, in the shape it documents;
// the window events the page's other parts and outside hooks know the change by are made from
// that one notice. A listener that throws keeps the notice from nobody else.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it, vi } from "vitest";
import { openKivoDB, type KivoDB } from "../content/db";
import { Notices, relayToWindow } from "../content/notices";
import { BibleService, bibleWindowEvents } from "../bible/bibleService";
import { NoteService, noteWindowEvents } from "../library/notes";
import { PresentationService, presentationWindowEvents } from "../library/presentationService";
import { SongService, songWindowEvents } from "../library/songs";
import { MediaService, mediaWindowEvents } from "../media/mediaService";
import { saveCustomColors, subscribeCustomColors } from "../media/colors";
import { markBackgroundLive, markBackgroundStart, subscribeBackgroundLive } from "../media/thumbs";
import { createConsoleCommands, takeWindowCommands } from "../core/consoleCommands";

const freshDb = () => {
  const db = openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
  return () => db;
};
const quiet = { info() {}, warn() {}, error() {}, log() {} };
const song = { id: "s1", title: "Amazing Grace", category: "hymn", lyrics: ["Amazing grace"] };
const web = { id: "WEB", name: "World English", filename: "web.json", isDefault: false, timestamp: 1, bookCount: 66 };
const slide = (i: number) => ({ presentationId: "p1", slideIndex: i, html: `data:image/png;base64,${i}`, type: "image" });

interface Source {
  subscribe(listener: (n: unknown) => void): () => void;
}

interface Row {
  name: string;
  /** The service, with whatever it must hold before the change. */
  make(): Promise<Source>;
  change(source: Source): Promise<unknown>;
  notice: unknown;
  /** The window events the notice is known by, each as [name, detail]. */
  window?: (n: never) => readonly { name: string; detail?: unknown }[];
  events?: [string, unknown][];
}

async function presentations(): Promise<PresentationService> {
  const db = freshDb();
  const p = new PresentationService(db);
  const store: KivoDB = await db();
  await store.put("presentations", { id: "p1", name: "Talk", slideCount: 2, timestamp: 1 });
  for (const s of [slide(0), slide(1)]) await store.put("presentationSlides", s);
  return p;
}

const ROWS: Row[] = [
  {
    name: "a stored song",
    make: async () => new SongService({ db: freshDb(), bridge: () => undefined, storage: null, logger: quiet }) as Source,
    change: (s) => (s as SongService).saveSong(song),
    notice: { kind: "updated", id: "s1", song },
    window: songWindowEvents,
    events: [["kivo:song-updated", { song, songId: "s1" }], ["kivo:songs-changed", undefined]],
  },
  {
    name: "a deleted song",
    make: async () => new SongService({ db: freshDb(), bridge: () => undefined, storage: null, logger: quiet }) as Source,
    change: (s) => (s as SongService).deleteSong("s1"),
    notice: { kind: "deleted", id: "s1" },
    window: songWindowEvents,
    events: [["kivo:song-deleted", { songId: "s1" }], ["kivo:songs-changed", undefined]],
  },
  {
    name: "a note edited by its prefixed id",
    make: async () => new NoteService({ db: freshDb(), bridge: () => undefined, logger: quiet, now: () => 7 }) as Source,
    change: (s) => (s as NoteService).updateNote({ id: "note:n1", title: "Notices", content: "<p>Hi</p>" }),
    notice: { kind: "updated", id: "n1", note: { id: "n1", title: "Notices", content: "<p>Hi</p>", timestamp: 7 } },
    window: noteWindowEvents,
    events: [
      ["kivo:note-updated", { note: { id: "n1", title: "Notices", content: "<p>Hi</p>", timestamp: 7 }, noteId: "n1" }],
      ["kivo:notes-changed", undefined],
    ],
  },
  {
    name: "a deleted note",
    make: async () => new NoteService({ db: freshDb(), bridge: () => undefined, logger: quiet }) as Source,
    change: (s) => (s as NoteService).deleteNote("note:n1"),
    notice: { kind: "deleted", id: "n1" },
    window: noteWindowEvents,
    events: [["kivo:note-deleted", { noteId: "n1" }], ["kivo:notes-changed", undefined]],
  },
  {
    name: "reordered presentation slides",
    make: presentations as () => Promise<Source>,
    change: (s) => (s as PresentationService).saveSlidesOrder([slide(1), slide(0)]),
    notice: {
      kind: "updated", id: "p1", listed: true, slideCount: 2,
      slides: [{ ...slide(1), slideIndex: 0 }, { ...slide(0), slideIndex: 1 }],
    },
    window: presentationWindowEvents,
    events: [
      ["kivo:presentation-updated", { presentationId: "p1", slideCount: 2, slides: [{ ...slide(1), slideIndex: 0 }, { ...slide(0), slideIndex: 1 }] }],
      ["kivo:presentations-changed", undefined],
    ],
  },
  {
    name: "a slide's own time",
    make: presentations as () => Promise<Source>,
    change: (s) => (s as PresentationService).updateSlideDuration("p1", 1, 9),
    notice: { kind: "updated", id: "p1", listed: false, slides: [slide(0), { ...slide(1), duration: 9 }] },
    window: presentationWindowEvents,
    events: [["kivo:presentation-updated", { presentationId: "p1", slides: [slide(0), { ...slide(1), duration: 9 }] }]],
  },
  {
    name: "a deleted presentation",
    make: presentations as () => Promise<Source>,
    change: (s) => (s as PresentationService).deletePresentation("p1"),
    notice: { kind: "deleted", id: "p1" },
    window: presentationWindowEvents,
    events: [["kivo:presentations-changed", undefined], ["kivo:presentation-deleted", { presentationId: "p1" }]],
  },
  {
    name: "an installed Bible version",
    make: async () => new BibleService({ bridge: () => null, openDB: freshDb(), storage: null }) as unknown as Source,
    change: async (s) => (s as unknown as BibleService).installedChanged({ id: "WEB", action: "installed", versions: [web] }),
    notice: { kind: "installed-changed", id: "WEB", action: "installed", versions: [web] },
    window: bibleWindowEvents,
    events: [["kivo:bible-installed-changed", { id: "WEB", action: "installed", versions: [web] }]],
  },
  {
    name: "a frame snapped from a video",
    make: async () =>
      new MediaService({ db: freshDb(), bridge: () => undefined, log: quiet, idle: () => {}, pause: async () => {}, now: () => 5, random: () => 0.5 }) as unknown as Source,
    change: (s) => (s as unknown as MediaService).addSnappedFrame("data:image/jpeg;base64,AAAA", "Intro (Frame)", "background"),
    notice: { kind: "frame-added", item: expect.objectContaining({ name: "Intro (Frame)", type: "image", category: "background" }) },
    window: mediaWindowEvents,
    events: [["kivo:media-updated", undefined]],
  },
  {
    name: "saved custom colours",
    make: async () => ({ subscribe: (l) => subscribeCustomColors(l) }),
    change: async () => saveCustomColors([{ id: "c1", name: "Teal", hex: "#008080", isCustom: true }], "warn"),
    notice: { kind: "saved", colors: [{ id: "c1", name: "Teal", hex: "#008080", isCustom: true }] },
  },
  {
    name: "a measured background go-live",
    make: async () => {
      markBackgroundStart("image", "sunrise.jpg");
      return { subscribe: (l) => subscribeBackgroundLive(l) };
    },
    change: async () => markBackgroundLive("image", "sunrise.jpg", "projection", () => {}),
    notice: { kind: "live", type: "image", identifier: "sunrise.jpg", durationMs: expect.any(Number), surface: "projection" },
  },
];

describe("change notices", () => {
  it.each(ROWS.map((r) => [r.name, r] as const))("%s is announced once, in its shape", async (_name, row) => {
    localStorage.clear();
    const source = await row.make();
    const heard: unknown[] = [];
    const off = source.subscribe((n) => heard.push(n));
    // A failing listener is logged; the others still hear the notice.
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const offBroken = source.subscribe(() => {
      throw new Error("broken listener");
    });
    const target = new EventTarget();
    const events: [string, unknown][] = [];
    for (const name of (row.events ?? []).map(([n]) => n)) {
      target.addEventListener(name, (e) => events.push([e.type, (e as CustomEvent).detail ?? undefined]));
    }
    const offRelay = row.window ? relayToWindow(source as never, row.window as never, target) : () => {};
    await row.change(source);
    expect(heard).toEqual([row.notice]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(events).toEqual(row.events ?? []);

    off();
    offBroken();
    offRelay();
    await row.change(source).catch(() => undefined);
    expect(heard).toHaveLength(1);
    expect(events).toHaveLength((row.events ?? []).length);
    error.mockRestore();
  });

  it("one function subscribed twice hears each notice twice and leaves by each unsubscribe alone", () => {
    const n = new Notices<number>("test");
    const heard: number[] = [];
    const l = (x: number) => heard.push(x);
    const a = n.subscribe(l);
    const b = n.subscribe(l);
    n.announce(1);
    a();
    n.announce(2);
    b();
    n.announce(3);
    expect(heard).toEqual([1, 1, 2]);
  });
});

describe("console requests", () => {
  it.each([
    ["kivo:open-bible-downloads", undefined, { kind: "open-bible-downloads" }],
    ["kivo:toggle-auto-slide", undefined, { kind: "toggle-auto-slide" }],
    ["kivo:check-updates", undefined, { kind: "check-updates" }],
    ["kivo:simulate-update", { step: "downloading" }, { kind: "simulate-update", step: "downloading" }],
    ["kivo:simulate-update", null, { kind: "simulate-update", step: undefined }],
  ])("the window event %s makes one request", (name, detail, request) => {
    const commands = createConsoleCommands();
    const heard: unknown[] = [];
    commands.subscribe((c) => heard.push(c));
    const target = new EventTarget();
    const off = takeWindowCommands(target, commands);
    target.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
    off();
    target.dispatchEvent(new Event(name));
    expect(heard).toEqual([request]);
  });
});
