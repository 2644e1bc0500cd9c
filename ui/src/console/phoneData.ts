// Answers to the phones' data requests. Every request is answered to the phone that asked (its
// socket id goes back with the answer), with an empty list when the lookup fails.
import { EVENTS, type EventName, type IpcRenderer, type PageEventName } from "../bridge";
import { phoneLog } from "../core/phoneLog";

export const VERSES_TIMEOUT_MS = 6000;

export interface PhoneBible {
  search(query: string, version?: string, mode?: "reference" | "text"): Promise<unknown[]>;
  getVerses(version: string, book: string, chapter: number): Promise<unknown[]>;
}

export interface PhoneSong {
  id: string;
  title: string;
  artist?: string;
  lyrics?: unknown;
}
export interface PhoneNote {
  id: string;
  title: string;
  content: string;
}
export interface PhonePresentation {
  id: string;
  name: string;
  slideCount?: number;
}
export interface PhoneSlide {
  slideIndex: number;
  html?: string;
}

/** What the phones may browse of the library. */
export interface PhoneLibrary {
  getAllSongs(): Promise<PhoneSong[]>;
  getAllNotes(): Promise<PhoneNote[]>;
  getAllPresentations(): Promise<PhonePresentation[]>;
  getSlides(presentationId: string): Promise<PhoneSlide[]>;
}

/** The library while no songs, notes or presentations are kept anywhere: empty lists. */
export const emptyPhoneLibrary: PhoneLibrary = {
  getAllSongs: async () => [],
  getAllNotes: async () => [],
  getAllPresentations: async () => [],
  getSlides: async () => [],
};

export interface PhoneDataContext {
  bridge: IpcRenderer | undefined;
  bible: PhoneBible;
  library: PhoneLibrary;
  logger: { info(m: string, d?: unknown): void; error(m: string, d?: unknown): void };
  /** The app settings' selected Bible version, as it is now. */
  selectedVersion(): string;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const obj = (p: unknown): Record<string, unknown> => (p && typeof p === "object" ? (p as Record<string, unknown>) : {});
const text = (v: unknown): string => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));

/** Resolves with the lookup, or with `fallback` once `ms` have passed; the timer never outlives it. */
export function raceTimeout<T>(work: Promise<T>, ms: number, fallback: T): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<T>((resolve) => {
    timer = setTimeout(() => resolve(fallback), ms);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

/** The page's answers to a phone's requests, sent back to that phone. */
type PhoneAnswerEvent = Extract<PageEventName, `remote_${string}_results`>;

export function phoneDataHandlers(ctx: PhoneDataContext): Record<string, (payload: unknown) => Promise<void>> {
  // A phone may ask twenty times a second: a few lines of each kind are written.
  const logger = phoneLog(ctx.logger);
  const answer = (event: PhoneAnswerEvent, record: Record<string, unknown>) => ctx.bridge?.emit(event, record as never);

  /** Runs a lookup; a failure is logged and answered with `empty`. */
  async function lookup<T>(work: () => Promise<T>, failure: string, empty: T): Promise<T> {
    try {
      return await work();
    } catch (e) {
      logger.error(failure, errorText(e));
      return empty;
    }
  }

  return {
    "remote_search_bible": async (p) => {
      const { query, version, socketId } = obj(p);
      const v = text(version) || ctx.selectedVersion();
      logger.info(`[App] Remote search request: "${text(query)}" on version ${v}`);
      const results = await lookup(async () => (await ctx.bible.search(text(query), v, "reference")) ?? [], "[App] Remote search failed:", [] as unknown[]);
      answer("remote_search_bible_results", { results, socketId });
    },
    "remote_get_verses": async (p) => {
      const { version, book, chapter, socketId } = obj(p);
      logger.info(`[App] Remote get-verses request: ${text(version)} ${text(book)} ${text(chapter)}`);
      const verses = await lookup(
        async () => (await raceTimeout(ctx.bible.getVerses(text(version), text(book), Number(chapter)), VERSES_TIMEOUT_MS, [])) ?? [],
        "[App] Remote get-verses failed:",
        [] as unknown[],
      );
      answer("remote_get_verses_results", { verses, socketId });
    },
    "remote_get_songs": async (p) => {
      const { socketId } = obj(p);
      logger.info("[App] Remote get-songs request");
      const songs = await lookup(
        async () => (await ctx.library.getAllSongs()).map((s) => ({ id: s.id, title: s.title, artist: s.artist ?? "", lyrics: s.lyrics ?? [] })),
        "[App] Remote get-songs failed:",
        [] as unknown[],
      );
      answer("remote_get_songs_results", { songs, socketId });
    },
    "remote_get_notes": async (p) => {
      const { socketId } = obj(p);
      logger.info("[App] Remote get-notes request");
      const notes = await lookup(
        async () => (await ctx.library.getAllNotes()).map((n) => ({ id: n.id, title: n.title, content: n.content })),
        "[App] Remote get-notes failed:",
        [] as unknown[],
      );
      answer("remote_get_notes_results", { notes, socketId });
    },
    "remote_get_slides": async (p) => {
      const { socketId } = obj(p);
      logger.info("[App] Remote get-slides request");
      const presentations = await lookup(
        async () => (await ctx.library.getAllPresentations()).map((x) => ({ id: x.id, name: x.name, slideCount: x.slideCount ?? 0 })),
        "[App] Remote get-slides failed:",
        [] as unknown[],
      );
      answer("remote_get_slides_results", { presentations, socketId });
    },
    "remote_get_presentation_slides": async (p) => {
      const { id, socketId } = obj(p);
      logger.info(`[App] Remote get-presentation-slides request for: ${text(id)}`);
      const slides = await lookup(
        async () => (await ctx.library.getSlides(text(id))).map((s, index) => ({ index, slideIndex: s.slideIndex, html: s.html })),
        "[App] Remote get-presentation-slides failed:",
        [] as unknown[],
      );
      answer("remote_get_presentation_slides_results", { id, slides, socketId });
    },
  } satisfies Partial<Record<EventName, (payload: unknown) => Promise<void>>>;
}

/** When the phones get the list of installed Bibles again, in ms after mount. */
export const BIBLE_PUSH_DELAYS_MS = [15000, 45000];

/**
 * Sends the installed Bible versions to the phones at once, 15 s and 45 s later, and after every
 * install or removal. An empty list is not sent; errors are ignored. Answers the remover.
 */
export function startBiblePushes(ctx: {
  bridge: IpcRenderer | undefined;
  bible: { getVersions(): Promise<unknown[]>; subscribe(listener: () => void): () => void };
}): () => void {
  let stopped = false;
  const push = () => {
    if (stopped || !ctx.bridge) return;
    ctx.bible.getVersions().then(
      (list) => {
        if (!stopped && Array.isArray(list) && list.length > 0) ctx.bridge?.emit(EVENTS.remote_set_available_bibles, list);
      },
      () => {},
    );
  };
  const timers = BIBLE_PUSH_DELAYS_MS.map((ms) => setTimeout(push, ms));
  const off = ctx.bible.subscribe(push);
  push();
  return () => {
    stopped = true;
    timers.forEach(clearTimeout);
    off();
  };
}
