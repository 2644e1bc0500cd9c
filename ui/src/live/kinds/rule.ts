// What one content kind does in the live show: which ids it owns, how an id resolves to content,
// how the live item is resolved again, how many slides an item has, what a slide shows, how next
// and previous step through it, and what its tab keeps. Each kind is one file of this folder,
// keyed like its content kind's row (content/kinds); index.ts gathers them.
import type { LiveServices } from "../services";
import type { ContentRecord, LiveSnapshot } from "../types";

export type KindDeps = Pick<LiveServices, "bible" | "songs" | "notes" | "presentations" | "bookmarks" | "media" | "logger">;
export type Patch = Partial<LiveSnapshot>;
export type Dir = 1 | -1;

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
export interface SlideList {
  /** The item the kind's own tab steps through: the selection, else the preview, else the live item. */
  tabItem(s: LiveSnapshot): string;
  /** An item's slide count (null: not known, so no step forward) and whether it is the live item. */
  count(deps: KindDeps, s: LiveSnapshot, item: string): Promise<{ count: number | null; live: boolean; item: string } | null>;
  /** The slide count of the live content. */
  liveCount(deps: KindDeps, s: LiveSnapshot): Promise<number | null>;
  /** The preview id that shows slide `n` of the item. */
  previewId(item: string, n: number): string;
}

/** What a kind's tab keeps and does when the operator opens it or picks an item on it. */
export interface TabRules {
  /**
   * The tab remembers its selected context (in the snapshot's `tabContexts`). A context `valid`
   * refuses is not kept; the tab then shows the one it remembers, else `fallback`.
   */
  context?: { valid?(context: string): boolean; fallback?: string };
  /** The preview slide an item picked on the tab starts at (0 when unset). */
  firstSlide?: number;
  /** Opening the tab starts from no selection. */
  clearsContext?: boolean;
  /** Opening the tab with nothing selected selects the first of these items. */
  firstItems?(deps: KindDeps): Promise<{ id: string }[]>;
}

/** A kind's live rules; the questions about a record of the kind (`activity`, `previewOnly`) read its own record. */
export interface ContentKind<R = ContentRecord> {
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
  activity(content: R, id: string): { detail: string; kind: string };
  /** Content that may be previewed but never put live. */
  previewOnly?(content: R): boolean;
  /** The same item in another Bible version: the id and slide it goes to, or null when it has none. */
  inVersion?(deps: KindDeps, version: string, id: string): Promise<{ id: string; slide: number } | null>;
  tab?: TabRules;
}

/** The activity entry of content that names no item of its own. */
export const resource = () => ({ detail: "Resource", kind: "system" });

/** One step within `count` slides from `slide`; never past the last known slide, never below 0. */
export function canStep(slide: number, count: number | null, dir: Dir): boolean {
  if (dir === 1) return count !== null && slide < count - 1;
  return slide > 0;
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

/** The steps of a kind whose items are lists of slides. */
export function slideStepper(list: SlideList): Pick<ContentKind, "stepTab" | "stepLive"> {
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
