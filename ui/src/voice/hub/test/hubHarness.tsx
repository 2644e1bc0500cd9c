// The voice hub on a live model of its own: the shipped King James text of John 3 and a small
// ESV stand-in installed, a recording projection broker, bookmarks in a fresh browser database,
// page storage in memory and one manual clock for every timer.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { readFileSync } from "node:fs";
import path from "node:path";
import { act, render } from "@testing-library/react";
import { useState } from "react";
import type { BibleVerse } from "../../../bible/types";
import { CANONICAL_BOOKS } from "../../../bible/reference";
import { ManualClock } from "../../../core/clock";
import { BookmarkService, bookmarkWindowEvents, type Bookmark } from "../../../library/bookmarks";
import { relayToWindow } from "../../../content/notices";
import { openKivoDB } from "../../../content/db";
import { LiveModel } from "../../../live/model";
import { MemoryBible, MemoryLogger } from "../../../live/test/services";
import { makeServices } from "../../../live/test/fixture";
import { ProjectionBroker, type CommandFrame } from "../../../output/broker";
import { defaultAppSettings } from "../../../settings/defaults";
import type { DetectedScripture } from "../../types";
import type { HubDeps, HubDetection } from "../types";
import { VoiceModeHub } from "../VoiceModeHub";

const KJV_BOOKS = (JSON.parse(readFileSync(path.resolve(__dirname, "../../../../../resources/bibles/KJV.json"), "utf8")) as {
  books: Record<string, Record<string, Record<string, string>>>;
}).books;

const verse = (version: string, book: string, chapter: number, n: number, text: string): BibleVerse => ({
  id: `${version}:${book}:${chapter}:${n}`, version, book, chapter, verse: n, text, translation: version,
});

function kjv(book: string, chapters: number[]): BibleVerse[] {
  return chapters.flatMap((c) => Object.entries(KJV_BOOKS[book][String(c)]).map(([n, text]) => verse("KJV", book, c, Number(n), text)));
}

/** The ESV of the fixture: a marked stand-in text for every verse of John 3, never the real wording. */
export const esvText = (book: string, chapter: number, n: number) => `[ESV fixture] ${book} ${chapter}:${n}`;
function esv(book: string, chapter: number, count: number): BibleVerse[] {
  return Array.from({ length: count }, (_, i) => verse("ESV", book, chapter, i + 1, esvText(book, chapter, i + 1)));
}

export class HubTestBible extends MemoryBible {
  defaultId = "KJV";
  installed = ["KJV", "ESV"];
  constructor() {
    super([...kjv("John", [1, 3]), ...kjv("Romans", [8]), ...esv("John", 3, 36)]);
  }
  async getVersions() {
    return this.installed.map((id) => ({ id, name: id === "KJV" ? "King James Version" : "English Standard Version (fixture)" }));
  }
  async getDefaultVersion() {
    return { id: this.defaultId };
  }
  async setDefaultVersion(id: string) {
    this.defaultId = id;
  }
  async preloadVersion() {}
  async getBooks(version: string) {
    const held = new Set(this.verses.filter((v) => v.version === version).map((v) => v.book));
    return CANONICAL_BOOKS.filter((b) => held.has(b));
  }
  async getChapters(version: string, book: string) {
    return [...new Set(this.verses.filter((v) => v.version === version && v.book === book).map((v) => v.chapter))].sort((a, b) => a - b);
  }
  getBundledVersions() {
    return [
      { id: "KJV", name: "King James Version" },
      { id: "ESV", name: "English Standard Version" },
      { id: "WEB", name: "World English Bible" },
    ];
  }
}

export class MemoryStorage {
  readonly map = new Map<string, string>();
  getItem(k: string) {
    return this.map.has(k) ? this.map.get(k)! : null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

export interface HubSetupOptions {
  storage?: MemoryStorage;
  selectedBibleVersion?: string;
  bookmarks?: Bookmark[];
  createDetection?: HubDeps["createDetection"];
}

export async function setupHub(opts: HubSetupOptions = {}) {
  const clock = new ManualClock(50_000_000);
  const bible = new HubTestBible();
  const services = makeServices();
  services.bible = bible;
  const model = new LiveModel(services, { now: () => clock.now(), timers: clock });
  await model.loadSettings();
  model.setSettings({ voiceMode: true, appSettings: { ...defaultAppSettings(), voiceAutoSync: false, selectedBibleVersion: opts.selectedBibleVersion ?? "KJV" } });
  await model.idle();
  // The settings above count as the operator's hand: the hub starts well after them.
  clock.advance(60_000);
  const frames: CommandFrame[] = [];
  const broker = new ProjectionBroker({
    channel: () => ({ postMessage: (f: unknown) => void frames.push(f as CommandFrame), close() {}, onmessage: null }),
    bridge: () => undefined,
    session: () => undefined,
    local: () => undefined,
    logger: new MemoryLogger(),
    now: () => clock.now(),
  });
  const db = openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
  const bookmarkService = new BookmarkService(() => db, () => undefined, new MemoryLogger() as never, () => clock.now());
  for (const b of opts.bookmarks ?? []) await bookmarkService.addBookmark(b);
  // The page's bookmark service relays its changes as the window event; so does this one.
  relayToWindow(bookmarkService, bookmarkWindowEvents);
  const storage = opts.storage ?? new MemoryStorage();
  const notes: string[] = [];
  const deps: HubDeps = {
    bible,
    bookmarks: bookmarkService,
    storage,
    clock,
    broker,
    notify: { success: (t) => void notes.push(t), message: (t) => void notes.push(t), error: (t) => void notes.push(t) },
    createDetection: opts.createDetection,
  };
  const calls = { disable: 0, minimise: 0 };
  let setFront: (f: boolean) => void = () => {};
  let micNow = false;
  function Host({ initialMic }: { initialMic: boolean }) {
    const [mic, setMic] = useState(initialMic);
    const [front, setF] = useState(true);
    setFront = setF;
    micNow = mic;
    return (
      <VoiceModeHub
        model={model}
        deps={deps}
        micOn={mic}
        onMicChange={setMic}
        front={front}
        onDisable={() => void calls.disable++}
        onMinimise={() => {
          calls.minimise++;
          setF(false);
        }}
      />
    );
  }
  const shown = () => frames.filter((f) => f.data.type === "BIBLE").map((f) => (f.data.payload as { verse: BibleVerse & { verses?: BibleVerse[] } }).verse);
  const logs = () => services.logger.lines.map((l) => l.message);
  const truths = () => logs().filter((l) => l.startsWith("[VOICE-TRUTH] ")).map((l) => JSON.parse(l.slice("[VOICE-TRUTH] ".length)));
  const settle = async (ms = 0) => {
    await act(async () => {
      if (ms) clock.advance(ms);
      for (let i = 0; i < 5; i++) await Promise.resolve();
      await model.idle();
      await new Promise((r) => setTimeout(r, 0));
    });
  };
  const mount = async () => {
    const r = render(<Host initialMic={false} />);
    await settle();
    return r;
  };
  return { clock, bible, model, services, frames, shown, logs, truths, storage, deps, bookmarkService, notes, calls, mount, settle, setFront: (f: boolean) => act(() => setFront(f)), mic: () => micNow };
}

export const entry = (n: number, more: Partial<DetectedScripture> = {}): DetectedScripture => ({
  book: "John", chapter: 3, verse: n, version: "KJV", text: KJV_BOOKS.John["3"][String(n)], confidence: 0.9, track: 1, id: `KJV:John:3:${n}`, ...more,
});

export const KJV_JOHN_3 = (n: number) => KJV_BOOKS.John["3"][String(n)];

/** A detection with the model missing, as the semantic index reports it. */
export type { HubDetection };
