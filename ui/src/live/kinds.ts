// The content kinds of the live show in one table: which ids a kind owns, how an id resolves to
// content, how the live item is resolved again, how many slides an item has, what a slide shows
// and how next and previous step through it. Each row is keyed by the type of its content kind's
// row (content/kinds); a new kind is one more row here.
import {
  attempt,
  colourItem,
  findSong,
  resolveBible,
  resolveMedia,
  resolveMediaPlayer,
  resolveNote,
  resolveSlide,
  selectedVersion,
  songLyrics,
  withVersion,
} from "./resolve";
import type { Bookmark, LiveServices, Note, Song, VerseRecord } from "./services";
import type { ContentRecord, LiveSnapshot } from "./types";
import { isKind, KINDS } from "../content/kinds";
import { isMediaPlayerContent, isNoteContent, isSongContent, isVerseContent } from "../content/records";

export type KindDeps = Pick<LiveServices, "bible" | "songs" | "notes" | "presentations" | "bookmarks" | "media" | "logger">;
type Patch = Partial<LiveSnapshot>;
type Dir = 1 | -1;

export interface Resolution {
  resolved: ContentRecord | null;
  actualTab: string;
}

/** What the live item shows after it was resolved again, and its text for the override. */
export interface Refreshed {
  content: ContentRecord | null;
  text: string;
}

/** How an item goes live: its content, item id, slide and override text after the kind's rules. */
export interface LiveStart {
  resolved: ContentRecord | null;
  liveItem: string;
  liveSlide: number;
  liveTab: string;
  overrideText: string;
}

/** What a step may do to the console's state; the live model provides it. */
export interface StepContext {
  readonly deps: KindDeps;
  state(): LiveSnapshot;
  now(): number;
  setLiveSlide(index: number): Promise<void>;
  selectPreview(id: string, slide: number): Promise<void>;
  publish(patch: Patch): void;
  update(patch: Patch): void;
  contextPatch(tab: string, context: string): Patch;
  quickLive(tab: string, id: string, slide: number): Promise<void>;
}

/** A kind whose items are lists of slides (lyrics, note slides, presentation pages). */
interface SlideList {
  /** The item the kind's own tab steps through: the selection, else the preview, else the live item. */
  tabItem(s: LiveSnapshot): string;
  /** An item's slide count (null: not known, so no step forward) and whether it is the live item. */
  count(deps: KindDeps, s: LiveSnapshot, item: string): Promise<{ count: number | null; live: boolean; item: string } | null>;
  /** The slide count of the live content. */
  liveCount(deps: KindDeps, s: LiveSnapshot): Promise<number | null>;
  /** The preview id that shows slide `n` of the item. */
  previewId(item: string, n: number): string;
}

export interface ContentKind {
  /** The tab name, also the `type` of the content it resolves to. */
  id: string;
  /** Ids with this prefix belong to the kind on every tab but those listed. */
  prefix?: { text: string; except?: string[] };
  resolve(deps: KindDeps, s: LiveSnapshot, id: string, slide: number, loop: boolean): Promise<ContentRecord | null>;
  /** The live item resolved again (the library changed); nothing found keeps the live content. */
  refresh?(deps: KindDeps, s: LiveSnapshot): Promise<Refreshed>;
  /** The kind's changes to an item going live. */
  live?(deps: KindDeps, s: LiveSnapshot, start: LiveStart, tab: string): Promise<LiveStart>;
  /** The live content moved to slide `i`: the fields to publish, or null when the kind has no slides. */
  atSlide?(deps: KindDeps, s: LiveSnapshot, i: number): Promise<Patch | null>;
  /** The override text a preview's edited text becomes when it goes live at `slide`. */
  liveText?(deps: KindDeps, previewText: string, slide: number): string;
  slides?: SlideList;
  /** The kind's own step on its tab; true when the step is done (moved or at an end). */
  stepTab?(ctx: StepContext, dir: Dir): Promise<boolean>;
  /** A step from the live content of this kind; true when the step is done. */
  stepLive?(ctx: StepContext, dir: Dir): Promise<boolean>;
  /** The activity entry of an item going live: detail text and entry kind. */
  activity(content: ContentRecord, id: string): { detail: string; kind: string };
  /** Content that may be previewed but never put live. */
  previewOnly?(content: ContentRecord): boolean;
}

const VIDEO_OR_AUDIO_ONLY = (c: ContentRecord) => (c.mediaItem as { type?: string } | undefined)?.type === "audio";
const resource = () => ({ detail: "Resource", kind: "system" });
const nameOf = (c: ContentRecord, fallback: string) => ((c.mediaItem as { name?: string } | undefined)?.name as string) || fallback;

/** One step within `count` slides from `slide`; never past the last known slide, never below 0. */
export function canStep(slide: number, count: number | null, dir: Dir): boolean {
  if (dir === 1) return count !== null && slide < count - 1;
  return slide > 0;
}

function liveNote(s: LiveSnapshot): Note | undefined {
  return isNoteContent(s.resolvedContent) ? (s.resolvedContent.note as Note | undefined) : undefined;
}

function noteSlides(deps: KindDeps, note: Pick<Note, "content"> | undefined): string[] {
  return note ? deps.notes.splitSlides(note.content ?? "") : [];
}

/** The note's slide at `slide`, else its first, else its whole content. */
export function noteSlideText(deps: KindDeps, note: Note | undefined, slide: number): string {
  if (!note) return "";
  const slides = noteSlides(deps, note);
  return slides[slide] ?? slides[0] ?? note.content ?? "";
}

function livePresentation(s: LiveSnapshot): string {
  return s.liveItem.startsWith("ppt:") ? s.liveItem.split(":")[1] ?? "" : "";
}

async function presentationCount(deps: KindDeps, id: string): Promise<number | null> {
  if (!id) return null;
  const p = await attempt(() => deps.presentations.getPresentationById(id));
  return p && Number.isFinite(p.slideCount) ? p.slideCount : null;
}

/** Steps the live slide when the item is live, else the preview slide (clamped into the item first). */
async function stepSlides(ctx: StepContext, list: SlideList, dir: Dir, item: string): Promise<boolean> {
  const found = await list.count(ctx.deps, ctx.state(), item);
  if (!found) return false;
  const { count, live } = found;
  if (live) {
    const slide = ctx.state().liveSlide;
    if (!canStep(slide, count, dir)) return false;
    await ctx.setLiveSlide(slide + dir);
    return true;
  }
  const last = count === null ? Number.POSITIVE_INFINITY : count - 1;
  const from = Math.min(Math.max(ctx.state().previewSlide, 0), last);
  if (!canStep(from, count, dir)) return false;
  await ctx.selectPreview(list.previewId(found.item, from + dir), from + dir);
  return true;
}

function slideStepper(list: SlideList): Pick<ContentKind, "stepTab" | "stepLive"> {
  return {
    async stepTab(ctx, dir) {
      const item = list.tabItem(ctx.state());
      return item ? stepSlides(ctx, list, dir, item) : false;
    },
    async stepLive(ctx, dir) {
      const slide = ctx.state().liveSlide;
      const count = await list.liveCount(ctx.deps, ctx.state());
      if (!canStep(slide, count, dir)) return false;
      await ctx.setLiveSlide(slide + dir);
      return true;
    },
  };
}

/** The verse after (or before) the live verse goes live; true also at the end of the book. */
async function stepLiveVerse(ctx: StepContext, dir: Dir): Promise<boolean> {
  const verse = ctx.state().resolvedContent?.verse as VerseRecord | undefined;
  if (!verse?.id) return false;
  const bible = ctx.deps.bible;
  const nextId = await attempt(() => (dir === 1 ? bible.getNextVerse(verse.id) : bible.getPreviousVerse(verse.id)));
  const next = nextId ? await attempt(() => bible.getVerseById(nextId)) : null;
  if (!next) return true;
  const filled = withVersion(next);
  ctx.publish({
    ...ctx.contextPatch("bible", `${filled.book}|${filled.chapter}`),
    resolvedContent: { type: "bible", verse: filled, slide: filled.verse, version: ctx.now() },
    previewResolvedContent: { type: "bible", verse: filled },
    liveItem: filled.id,
    previewItem: filled.id,
    liveSlide: filled.verse,
    previewSlide: filled.verse,
  });
  return true;
}

const bibleLive = (s: LiveSnapshot) => (isKind(s.liveTab, KINDS.verse) || isVerseContent(s.resolvedContent)) && !!s.resolvedContent?.verse;

const bible: ContentKind = {
  id: KINDS.verse.type,
  resolve: async (deps, s, id, slide) => {
    const verse = await resolveBible(deps, s, id, slide);
    return verse ? { type: "bible", verse } : null;
  },
  async refresh(deps, s) {
    const { liveItem: item } = s;
    const current = s.resolvedContent;
    let verse = await deps.bible.getVerseById(item);
    if (!verse && (item.includes(" ") || !item.includes(":"))) {
      const query = item.replace(/\s*\([^)]*\)\s*$/, "");
      const hits = await deps.bible.search(query, selectedVersion(s), "reference");
      verse = hits[0] ?? null;
    }
    if (!verse) return { content: null, text: "" };
    const cv = isVerseContent(current) ? (current.verse as VerseRecord | undefined) : undefined;
    // A passage of several verses stays as it is while its first verse is still there.
    if (cv && Array.isArray(cv.verses) && cv.verses.length > 1 && cv.book === verse.book && cv.chapter === verse.chapter) {
      return { content: current, text: cv.text ?? "" };
    }
    const filled = withVersion(verse);
    return { content: { type: "bible", verse: filled }, text: filled.text ?? "" };
  },
  async live(deps, s, start) {
    const parts = start.liveItem.split("|");
    if (parts.length < 2) return start;
    // A passage goes live whole from its start; a chapter as its first verse.
    if (parts[2]) return { ...start, resolved: await bible.resolve(deps, s, start.liveItem, 0, false), liveSlide: 0, liveTab: "bible" };
    const verses = (await attempt(() => deps.bible.getVerses(selectedVersion(s), parts[0], parseInt(parts[1], 10)))) ?? [];
    if (verses.length === 0) return start;
    return { ...start, resolved: { type: "bible", verse: withVersion(verses[0]) }, liveItem: verses[0].id, liveSlide: 0 };
  },
  async stepTab(ctx, dir) {
    const s = ctx.state();
    if (bibleLive(s)) {
      await stepLiveVerse(ctx, dir);
      return true;
    }
    // Nothing live: the preview moves from the previewed verse, else the preview slide's verse.
    const [book, chapterText] = (s.selectedContextId.includes("|") ? s.selectedContextId : "Genesis|1").split("|");
    const chapter = parseInt(chapterText, 10);
    const n = s.previewSlide >= 1 ? s.previewSlide : 1;
    const b = ctx.deps.bible;
    let current: VerseRecord | null = null;
    if (s.previewItem && s.previewItem.includes(book)) current = await attempt(() => b.getVerseById(s.previewItem));
    if (!current) current = await attempt(() => b.getVerse(selectedVersion(s), book, chapter, n));
    const nextId = current ? await attempt(() => (dir === 1 ? b.getNextVerse(current!.id) : b.getPreviousVerse(current!.id))) : null;
    const next = nextId ? await attempt(() => b.getVerseById(nextId)) : null;
    if (!next) return true;
    ctx.update(ctx.contextPatch("bible", `${next.book}|${next.chapter}`));
    await ctx.selectPreview(next.id, next.verse);
    return true;
  },
  stepLive: stepLiveVerse,
  activity: (c) => {
    const v = c.verse as VerseRecord;
    return { detail: `${v.book} ${v.chapter}:${v.verse}`, kind: "bible" };
  },
};

const songSlides: SlideList = {
  tabItem: (s) => [s.selectedContextId, s.previewItem, s.liveItem].find((x) => x && !x.startsWith("ppt:") && !x.includes("|")) ?? "",
  async count(deps, s, item) {
    const song = await findSong(deps, s, item);
    const lyrics = songLyrics(song);
    if (!song || lyrics.length === 0) return null;
    const c = s.resolvedContent;
    const live = s.liveItem === song.id || (isSongContent(c) && (c.song as Song).id === song.id);
    return { count: lyrics.length, live, item: song.id };
  },
  liveCount: async (_deps, s) => songLyrics(s.resolvedContent?.song as Song | undefined).length,
  previewId: (item) => item,
};

const songs: ContentKind = {
  id: KINDS.song.type,
  async resolve(deps, s, id, slide) {
    const song = await findSong(deps, s, id);
    return song ? { type: "songs", song, slide } : null;
  },
  async refresh(deps, s) {
    const current = s.resolvedContent;
    const song = await deps.songs.getSongById(s.liveItem);
    if (!song) return { content: null, text: "" };
    const record: ContentRecord = { type: "songs", song, slide: s.liveSlide };
    // An edited slide text travels on with the same song.
    const carried =
      isSongContent(current) && (current.song as Song | undefined)?.id === song.id && typeof current.slideText === "string"
        ? (current.slideText as string)
        : undefined;
    if (carried !== undefined) record.slideText = carried;
    const lyrics = songLyrics(song);
    let text = "";
    if (s.liveSlide >= 0 && s.liveSlide < lyrics.length) {
      text = lyrics[s.liveSlide];
      if (carried === undefined) record.slideText = text;
    }
    return { content: record, text };
  },
  async atSlide(_deps, s, i) {
    const c = s.resolvedContent;
    if (!isSongContent(c)) return null;
    const lyrics = songLyrics(c.song as Song);
    const follows = s.previewItem === s.liveItem;
    return {
      resolvedContent: { ...c, slide: i, slideText: lyrics[i] ?? "" },
      ...(follows ? { previewResolvedContent: { type: "songs", song: c.song, slide: i } } : {}),
    };
  },
  slides: songSlides,
  ...slideStepper(songSlides),
  activity: (c) => ({ detail: (c.song as Song | undefined)?.title || "Song", kind: "song" }),
};

const noteSlideList: SlideList = {
  tabItem: (s) => s.selectedContextId || s.previewItem || (isKind(s.liveTab, KINDS.note) ? s.liveItem : ""),
  async count(deps, s, item) {
    const note = await attempt(() => deps.notes.getNoteById(item.replace(/^note:/, "")));
    if (!note) return null;
    const count = noteSlides(deps, note).length;
    if (count === 0) return null;
    return { count, live: liveNote(s)?.id === note.id, item: note.id };
  },
  liveCount: async (deps, s) => noteSlides(deps, liveNote(s)).length,
  previewId: (item) => `note:${item}`,
};

const notes: ContentKind = {
  id: KINDS.note.type,
  prefix: { text: "note:", except: ["media_player"] },
  resolve: (deps, s, id, slide) => resolveNote(deps, s, id, slide),
  async refresh(deps, s) {
    const note = await deps.notes.getNoteById(s.liveItem.replace(/^note:/, ""));
    if (!note) return { content: null, text: "" };
    return { content: { type: "notes", note, slide: s.liveSlide }, text: noteSlideText(deps, note, s.liveSlide) };
  },
  async live(deps, _s, start) {
    return start.overrideText ? start : { ...start, liveTab: "notes", overrideText: noteSlideText(deps, start.resolved?.note as Note | undefined, start.liveSlide) };
  },
  liveText(deps, text, slide) {
    const slides = deps.notes.splitSlides(text);
    return slides[slide] ?? slides[0] ?? text;
  },
  async atSlide(deps, s, i) {
    const c = s.resolvedContent;
    if (!isNoteContent(c)) return null;
    const follows = s.previewItem === s.liveItem;
    return {
      resolvedContent: { ...c, slide: i },
      // The live text is the slide's: the outputs show the slide the live badge marks.
      liveOverrideText: noteSlideText(deps, c.note as Note | undefined, i),
      ...(follows ? { previewResolvedContent: { type: "notes", note: c.note, slide: i } } : {}),
    };
  },
  slides: noteSlideList,
  ...slideStepper(noteSlideList),
  activity: resource,
};

const pptSlides: SlideList = {
  tabItem: (s) => s.selectedContextId || livePresentation(s),
  async count(deps, s, presentation) {
    const live = isKind(s.liveTab, KINDS.slide) && livePresentation(s) === presentation;
    return { count: await presentationCount(deps, presentation), live, item: presentation };
  },
  // A live slide whose item names no presentation has no known count: it does not step forward.
  liveCount: (deps, s) => presentationCount(deps, livePresentation(s)),
  previewId: (presentation, n) => `ppt:${presentation}:${n}`,
};

const powerpoint: ContentKind = {
  id: KINDS.slide.type,
  resolve: async (deps, _s, id, slide) => (id.startsWith("ppt:") ? resolveSlide(deps, id, slide) : null),
  async refresh(deps, s) {
    if (!s.liveItem.startsWith("ppt:")) return { content: null, text: "" };
    const content = await resolveSlide(deps, s.liveItem, s.liveSlide);
    if (!content) return { content: null, text: "" };
    return { content, text: content.slideType === "video" ? (content.videoTitle as string) || "Video Slide" : "PowerPoint Slide" };
  },
  async atSlide(deps, s, i) {
    const presentation = livePresentation(s);
    if (!isKind(s.liveTab, KINDS.slide) || !presentation) return null;
    try {
      const item = `ppt:${presentation}:${i}`;
      const resolved = await resolveSlide(deps, item, i, true);
      if (resolved) return { liveItem: item, previewItem: item, resolvedContent: resolved, previewResolvedContent: resolved };
    } catch (e) {
      deps.logger.warn("[App] Failed to resolve PowerPoint slide for broadcast", String(e));
    }
    return null;
  },
  slides: pptSlides,
  ...slideStepper(pptSlides),
  activity: resource,
};

const media: ContentKind = {
  id: KINDS.media.type,
  resolve: async (deps, _s, id) => (id.startsWith("#") || id.startsWith("color:") ? colourItem(id) : resolveMedia(deps, id)),
  refresh: async (deps, s) => ({ content: await resolveMedia(deps, s.liveItem), text: "" }),
  activity: (c) => ({ detail: nameOf(c, "Media"), kind: "media" }),
  previewOnly: VIDEO_OR_AUDIO_ONLY,
};

const mediaPlayer: ContentKind = {
  id: KINDS.mediaPlayer.type,
  resolve: (deps, _s, id, _slide, loop) => resolveMediaPlayer(deps, id, loop, "[App] media_player cover-art failed:"),
  async refresh(deps, s) {
    const current = s.resolvedContent;
    const mi = isMediaPlayerContent(current) ? (current.mediaItem as { id?: string }) : undefined;
    if (mi?.id === s.liveItem) return { content: current, text: "" };
    // Another file: its own cover art, never the one of the file before it.
    const content = await resolveMediaPlayer(deps, s.liveItem, Boolean(current?.mediaLoop), "[App] media_player live cover-art failed:");
    delete content.mediaLoop;
    return { content, text: "" };
  },
  activity: (c) => ({ detail: nameOf(c, "Media Player"), kind: "media" }),
  // Media-player audio plays on the outputs with its cover art, so it may go live.
};

const games: ContentKind = {
  id: KINDS.game.type,
  prefix: { text: "game:" },
  resolve: async () => ({ type: "games" }),
  liveText: () => "",
  activity: (_c, id) => ({ detail: id, kind: "system" }),
};

const browser: ContentKind = {
  id: KINDS.browser.type,
  resolve: async (_deps, _s, id) => (id.startsWith("browser:") ? { type: "browser", url: id.slice("browser:".length) } : null),
  refresh: async (_deps, s) =>
    s.liveItem.startsWith("browser:") ? { content: { type: "browser", url: s.liveItem.slice(8) }, text: "" } : { content: null, text: "" },
  activity: resource,
};

/** The next (or previous) bookmark in the list's order goes live; with no match, the first (or last). */
async function stepBookmarks(ctx: StepContext, dir: Dir): Promise<void> {
  const list = (await attempt(() => ctx.deps.bookmarks.getAllBookmarks())) ?? [];
  if (list.length === 0) return;
  const key = (b: Bookmark) => (typeof b.order === "number" ? b.order : b.timestamp ?? 0);
  const sorted = [...list].sort((a, b) => key(a) - key(b));
  const s = ctx.state();
  const target = s.liveItem || s.previewItem;
  const at = sorted.findIndex((b) => b.id === target || (b.contentId && b.contentId === target));
  const pick = at < 0 ? (dir === 1 ? sorted[0] : sorted[sorted.length - 1]) : sorted[at + dir];
  if (pick) await ctx.quickLive(pick.tab || "songs", pick.contentId || pick.id, pick.slide ?? 0);
}

/** The bookmarks tab is no kind of its own: a bookmark is tried as a song, a verse, then media. */
const bookmarks: ContentKind = {
  // The live item steps first; at its end the show moves to the neighbouring bookmark.
  async stepTab(ctx, dir) {
    if (await stepFromLive(ctx, dir)) return true;
    await stepBookmarks(ctx, dir);
    return true;
  },
  id: "bookmarks",
  async resolve(deps, s, id, slide) {
    const song = await songs.resolve(deps, s, id, slide, false);
    if (song) return song;
    if (id.includes(":") || id.includes("_")) {
      const verse = await attempt(() => deps.bible.getVerseById(id));
      if (verse) return { type: "bible", verse: withVersion(verse) };
    }
    return resolveMedia(deps, id);
  },
  activity: resource,
};

export const CONTENT_KINDS: Readonly<Record<string, ContentKind>> = Object.fromEntries(
  [bible, songs, notes, powerpoint, media, mediaPlayer, games, browser, bookmarks].map((k) => [k.id, k]),
);

const PREFIXED = Object.values(CONTENT_KINDS).filter((k) => k.prefix);

/** The kind that owns an item of a tab: a prefixed id's own kind, else the tab's. */
export function kindFor(tab: string, id: string): ContentKind | undefined {
  const owner = PREFIXED.find((k) => id.startsWith(k.prefix!.text) && !k.prefix!.except?.includes(tab));
  return owner ?? CONTENT_KINDS[tab];
}

/** The kind of a piece of content. */
export function kindOfContent(content: ContentRecord | null | undefined): ContentKind | undefined {
  return content ? CONTENT_KINDS[content.type] : undefined;
}

/** Resolves an item of a tab. Never fails: a lookup that throws counts as nothing found. */
export async function resolveContent(deps: KindDeps, s: LiveSnapshot, tab: string, id: string, slide = 0, loop = false): Promise<Resolution> {
  if (!id) return { resolved: null, actualTab: tab };
  const kind = kindFor(tab, id);
  if (!kind) return { resolved: null, actualTab: tab };
  try {
    const resolved = await kind.resolve(deps, s, id, slide, loop);
    // A prefixed id moves to its own kind's tab; a bookmark to the kind it was found as.
    const owned = kind !== CONTENT_KINDS[tab];
    const actualTab = kind === bookmarks ? (resolved ? resolved.type : tab) : owned ? kind.id : tab;
    return { resolved, actualTab };
  } catch {
    return { resolved: null, actualTab: tab };
  }
}

/** The live item resolved again: the new record and its text, or nothing found. */
export async function reResolveLive(deps: KindDeps, s: LiveSnapshot): Promise<Refreshed> {
  const kind = kindFor(s.liveTab, s.liveItem);
  if (!kind?.refresh) return { content: null, text: "" };
  try {
    return await kind.refresh(deps, s);
  } catch (e) {
    deps.logger.warn("[App] Resolution failed", String(e));
    return { content: null, text: "" };
  }
}

/** A step from whatever content is live; false when its kind cannot step or is at an end. */
export async function stepFromLive(ctx: StepContext, dir: Dir): Promise<boolean> {
  const kind = kindOfContent(ctx.state().resolvedContent);
  return kind?.stepLive ? kind.stepLive(ctx, dir) : false;
}

/** The console's next (1) or previous (-1) step: the active tab's kind first, then the live content. */
export async function step(ctx: StepContext, dir: Dir): Promise<void> {
  const kind = CONTENT_KINDS[ctx.state().activeTab];
  if (kind?.stepTab && (await kind.stepTab(ctx, dir))) return;
  await stepFromLive(ctx, dir);
}

/** The library selection an item picked for the preview makes: its context and, for slides, the slide. */
export interface PreviewSelection {
  /** The context to select; undefined keeps the current one. */
  context?: string;
  /** The slide the id itself names. */
  slide?: number;
  /** A verse id whose chapter becomes the context when none is selected. */
  verseChapter?: boolean;
}

export function previewSelection(tab: string, id: string): PreviewSelection {
  if (!id) return { context: "" };
  if (id.includes("|")) return { context: id };
  if (id.startsWith("ppt:")) {
    const n = parseInt(id.split(":")[2] ?? "", 10);
    return { slide: Number.isNaN(n) ? 0 : n };
  }
  if (id.startsWith("note:")) return { context: id.slice(5) };
  if (/^(game|composite|bible):/.test(id)) return {};
  if (isKind(tab, KINDS.verse)) return { verseChapter: true };
  return { context: id };
}

/** The verse an id names (a verse id with or without its version) looked up in another version. */
export async function verseInVersion(deps: KindDeps, version: string, id: string): Promise<VerseRecord | null> {
  if (!id.includes(":") && !id.includes("_")) return null;
  const parts = id.replace(/^bible:/, "").split(/[:_]/);
  let ref: [string, number, number] | null = null;
  if (parts.length >= 4) ref = [parts[1], Number(parts[2]), Number(parts[3])];
  else if (parts.length === 3 && !Number.isNaN(Number(parts[1]))) ref = [parts[0], Number(parts[1]), Number(parts[2])];
  if (!ref || !ref[0] || Number.isNaN(ref[1]) || Number.isNaN(ref[2])) return null;
  return attempt(() => deps.bible.getVerse(version, ref![0], ref![1], ref![2]));
}
