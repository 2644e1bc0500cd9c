// A verse or passage of the Bible: its tab steps verse by verse, its context is a book's chapter.
import { attempt, resolveBible, selectedVersion, withVersion } from "../resolve";
import type { VerseRecord } from "../services";
import type { LiveSnapshot } from "../types";
import type { ContentKind, Dir, KindDeps, StepContext } from "./rule";
import { isKind, KINDS } from "../../content/kinds";
import { isVerseContent, type VerseContent } from "../../content/records";

const TYPE = KINDS.verse.type;

/** The verse after (or before) the live verse goes live; true also at the end of the book. */
async function stepLiveVerse(ctx: StepContext, dir: Dir): Promise<boolean> {
  const live = ctx.state().resolvedContent;
  const id = isVerseContent(live) ? live.verse?.id : undefined;
  if (!id) return false;
  const bible = ctx.deps.bible;
  const nextId = await attempt(() => (dir === 1 ? bible.getNextVerse(id) : bible.getPreviousVerse(id)));
  const next = nextId ? await attempt(() => bible.getVerseById(nextId)) : null;
  if (!next) return true;
  const filled = withVersion(next);
  ctx.publish({
    ...ctx.contextPatch(TYPE, `${filled.book}|${filled.chapter}`),
    resolvedContent: { type: TYPE, verse: filled, slide: filled.verse, version: ctx.now() },
    previewResolvedContent: { type: TYPE, verse: filled },
    liveItem: filled.id,
    previewItem: filled.id,
    liveSlide: filled.verse,
    previewSlide: filled.verse,
  });
  return true;
}

const bibleLive = (s: LiveSnapshot) => (isKind(s.liveTab, KINDS.verse) || isVerseContent(s.resolvedContent)) && !!s.resolvedContent?.verse;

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

export const verse: ContentKind<VerseContent> = {
  id: TYPE,
  resolve: async (deps, s, id, slide) => {
    const found = await resolveBible(deps, s, id, slide);
    return found ? { type: TYPE, verse: found } : null;
  },
  async refresh(deps, s) {
    const { liveItem: item } = s;
    const current = s.resolvedContent;
    let found = await deps.bible.getVerseById(item);
    if (!found && (item.includes(" ") || !item.includes(":"))) {
      const query = item.replace(/\s*\([^)]*\)\s*$/, "");
      const hits = await deps.bible.search(query, selectedVersion(s), "reference");
      found = hits[0] ?? null;
    }
    if (!found) return { content: null, text: "" };
    const cv = isVerseContent(current) ? current.verse : undefined;
    // A passage of several verses stays as it is while its first verse is still there.
    if (cv && Array.isArray(cv.verses) && cv.verses.length > 1 && cv.book === found.book && cv.chapter === found.chapter) {
      return { content: current, text: cv.text ?? "" };
    }
    const filled = withVersion(found);
    return { content: { type: TYPE, verse: filled }, text: filled.text ?? "" };
  },
  async live(deps, s, start) {
    const parts = start.liveItem.split("|");
    if (parts.length < 2) return start;
    // A passage goes live whole from its start; a chapter as its first verse.
    if (parts[2]) return { ...start, resolved: await verse.resolve(deps, s, start.liveItem, 0, false), liveSlide: 0, liveTab: TYPE };
    const verses = (await attempt(() => deps.bible.getVerses(selectedVersion(s), parts[0], parseInt(parts[1], 10)))) ?? [];
    if (verses.length === 0) return start;
    return { ...start, resolved: { type: TYPE, verse: withVersion(verses[0]) }, liveItem: verses[0].id, liveSlide: 0 };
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
    ctx.update(ctx.contextPatch(TYPE, `${next.book}|${next.chapter}`));
    await ctx.selectPreview(next.id, next.verse);
    return true;
  },
  stepLive: stepLiveVerse,
  activity: (c) => {
    const v = c.verse ?? {};
    return { detail: `${v.book} ${v.chapter}:${v.verse}`, kind: "bible" };
  },
  async inVersion(deps, version, id) {
    const v = await verseInVersion(deps, version, id);
    return v ? { id: v.id, slide: v.verse } : null;
  },
  tab: {
    // The tab's context is a book's chapter ("Genesis|1"); anything else gives way to the chapter it remembers.
    context: { valid: (context) => context.includes("|"), fallback: "Genesis|1" },
    firstSlide: 1,
  },
};
