// The live rules of every content kind, one row each keyed like the content kinds' rows
// (content/kinds): a new content kind is one row there and one file here. The bookmarks tab,
// which is no kind of its own, is the one further row.
import { attempt, resolveMedia, withVersion } from "../resolve";
import type { Bookmark } from "../services";
import type { ContentRecord, LiveSnapshot } from "../types";
import { browser } from "./browser";
import { game } from "./game";
import { media } from "./media";
import { mediaPlayer } from "./mediaPlayer";
import { note } from "./note";
import { resource, type ContentKind, type Dir, type KindDeps, type Refreshed, type Resolution, type StepContext, type TabRules } from "./rule";
import { slide } from "./slide";
import { song } from "./song";
import { verse } from "./verse";
import { isKind, KINDS, type KindRecords } from "../../content/kinds";

export type { ContentKind, KindDeps, LiveStart, Refreshed, Resolution, SlideList, StepContext, TabRules } from "./rule";
export { canStep } from "./rule";
export { browserLive, pageContent, pageItem, pageOf } from "./browser";
export { noteSlideText } from "./note";
export { verseInVersion } from "./verse";

/** The live rows by the names of the content kinds' rows; a kind without its live row does not compile. */
export const LIVE_KINDS: { readonly [K in keyof typeof KINDS]: ContentKind<KindRecords[K]> } = { verse, song, note, slide, media, mediaPlayer, game, browser };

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
  if (pick) await ctx.quickLive(pick.tab || KINDS.song.type, pick.contentId || pick.id, pick.slide ?? 0);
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
  async resolve(deps, s, id, n) {
    const found = await song.resolve(deps, s, id, n, false);
    if (found) return found;
    if (id.includes(":") || id.includes("_")) {
      const v = await attempt(() => deps.bible.getVerseById(id));
      if (v) return { type: KINDS.verse.type, verse: withVersion(v) };
    }
    return resolveMedia(deps, id);
  },
  activity: resource,
};

/** The rows by their tab, the `type` of the content each resolves to. */
export const CONTENT_KINDS: Readonly<Record<string, ContentKind>> = Object.fromEntries(
  [...Object.values<ContentKind>(LIVE_KINDS), bookmarks].map((k) => [k.id, k]),
);

const PREFIXED = Object.values(CONTENT_KINDS).filter((k) => k.prefix);

/** The row of a tab; undefined for a tab of no kind. */
export function tabKind(tab: string): ContentKind | undefined {
  return Object.hasOwn(CONTENT_KINDS, tab) ? CONTENT_KINDS[tab] : undefined;
}

/** What a tab keeps and does; nothing for a tab with no rules. */
export function tabRules(tab: string): TabRules {
  return tabKind(tab)?.tab ?? {};
}

/** The kind that owns an item of a tab: a prefixed id's own kind, else the tab's. */
export function kindFor(tab: string, id: string): ContentKind | undefined {
  const owner = PREFIXED.find((k) => id.startsWith(k.prefix!.text) && !k.prefix!.except?.includes(tab));
  return owner ?? tabKind(tab);
}

/** The kind of a piece of content. */
export function kindOfContent(content: ContentRecord | null | undefined): ContentKind | undefined {
  return content ? tabKind(content.type) : undefined;
}

/** Resolves an item of a tab. Never fails: a lookup that throws counts as nothing found. */
export async function resolveContent(deps: KindDeps, s: LiveSnapshot, tab: string, id: string, n = 0, loop = false): Promise<Resolution> {
  if (!id) return { resolved: null, actualTab: tab };
  const kind = kindFor(tab, id);
  if (!kind) return { resolved: null, actualTab: tab };
  try {
    const resolved = await kind.resolve(deps, s, id, n, loop);
    // A prefixed id moves to its own kind's tab; a bookmark to the kind it was found as.
    const owned = kind !== tabKind(tab);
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
  const kind = tabKind(ctx.state().activeTab);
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
