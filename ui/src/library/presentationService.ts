// The page's presentations: records of the `presentations` store and their slides in the
// `presentationSlides` store, with a cache of slide lists and change events for the panels.
// Imports from PDF and office files come with the converter; until then they say so.
import { getKivoDB, type KivoDB } from "./kivoDb";
import { announce } from "./libraryText";

export interface Presentation {
  id: string;
  name: string;
  slideCount: number;
  timestamp?: number;
  type?: string;
  thumbnail?: string;
  autoSlideInterval?: number;
  autoSlideLoop?: boolean;
  [field: string]: unknown;
}

export interface PresentationSlide {
  presentationId: string;
  slideIndex: number;
  html?: string;
  type?: string;
  videoUrl?: string;
  videoTitle?: string;
  duration?: number;
  [field: string]: unknown;
}

/** The older names the console's code knows these records by. */
export type PresentationSummary = Presentation;
export type PresentationSlideRecord = PresentationSlide;

export const PRESENTATIONS_CHANGED = "kivo:presentations-changed";
export const PRESENTATION_UPDATED = "kivo:presentation-updated";
export const PRESENTATION_DELETED = "kivo:presentation-deleted";

export const IMPORT_NOT_AVAILABLE = "Importing PDF and PowerPoint files is not available yet.";

const RECORDS = "presentations";
const SLIDES = "presentationSlides";

/** 9 characters of a random number written in base 36. */
export function newPresentationId(): string {
  let id = "";
  while (id.length < 9) id += Math.random().toString(36).substring(2);
  return id.substring(0, 9);
}

const renumber = (list: PresentationSlide[], presentationId?: string) =>
  list.map((s, i) => ({ ...s, ...(presentationId ? { presentationId } : {}), slideIndex: i }));

export class PresentationService {
  /** Set by the console; called when a conversion finds no office converter installed. */
  onMissingEngine: (() => void) | null = null;
  private readonly slidesCache = new Map<string, PresentationSlide[]>();
  private readonly dbPromise: Promise<KivoDB>;

  constructor(db: () => Promise<KivoDB> = getKivoDB) {
    this.dbPromise = db();
    this.dbPromise.catch(() => undefined);
  }

  /** Newest first. */
  async getAllPresentations(): Promise<Presentation[]> {
    const all = await (await this.dbPromise).getAll<Presentation>(RECORDS);
    return all.sort((a, b) => (b.timestamp ?? 0) - (a.timestamp ?? 0));
  }

  async getPresentationById(id: string): Promise<Presentation | undefined> {
    return (await this.dbPromise).get<Presentation>(RECORDS, id);
  }

  async getSlides(presentationId: string): Promise<PresentationSlide[]> {
    const cached = this.slidesCache.get(presentationId);
    if (cached && cached.length > 0) return cached;
    const db = await this.dbPromise;
    const list = (await db.getAllFromIndex<PresentationSlide>(SLIDES, "by_presentation", presentationId)).sort(
      (a, b) => a.slideIndex - b.slideIndex,
    );
    this.slidesCache.set(presentationId, list);
    return list;
  }

  async getSlide(presentationId: string, slideIndex: number): Promise<PresentationSlide | undefined> {
    const cachedAtStart = this.slidesCache.get(presentationId);
    const hit = cachedAtStart?.find((s) => s.slideIndex === slideIndex);
    if (hit) return hit;
    const fromList = (await this.getSlides(presentationId)).find((s) => s.slideIndex === slideIndex);
    if (fromList) return fromList;
    const direct = await (await this.dbPromise).get<PresentationSlide>(SLIDES, [presentationId, slideIndex]);
    if (direct && cachedAtStart) cachedAtStart.push(direct);
    return direct;
  }

  invalidateCache(presentationId?: string): void {
    if (presentationId === undefined) this.slidesCache.clear();
    else this.slidesCache.delete(presentationId);
  }

  /** A presentation of pictures (data URLs), record and slides in one transaction. */
  async createFromImages(name: string, images: string[]): Promise<Presentation> {
    if (images.length === 0) throw new Error("Cannot create a presentation with zero slides.");
    const record: Presentation = {
      id: newPresentationId(), name, slideCount: images.length, timestamp: Date.now(), type: "images", thumbnail: images[0],
    };
    const slides: PresentationSlide[] = images.map((html, slideIndex) => ({ presentationId: record.id, slideIndex, html, type: "image" }));
    const tx = (await this.dbPromise).transaction([RECORDS, SLIDES], "readwrite");
    void tx.objectStore(RECORDS).put(record);
    for (const s of slides) void tx.objectStore(SLIDES).put(s);
    await tx.done;
    this.slidesCache.set(record.id, slides);
    announce(PRESENTATION_UPDATED, { presentationId: record.id, slides, slideCount: slides.length });
    console.info(`[PresentationService] Created presentation from images: ${record.id} (${slides.length} slides)`);
    return record;
  }

  /** Office and PDF imports need the page's PDF renderer and the core's converter. */
  async uploadPresentation(_file: File, _progress?: (stage: string, percent: number) => void): Promise<Presentation> {
    throw new Error(IMPORT_NOT_AVAILABLE);
  }

  async deletePresentation(id: string): Promise<void> {
    const tx = (await this.dbPromise).transaction([RECORDS, SLIDES], "readwrite");
    void tx.objectStore(RECORDS).delete(id);
    void tx.deleteByIndex(SLIDES, "by_presentation", id);
    await tx.done;
    this.slidesCache.delete(id);
    announce(PRESENTATIONS_CHANGED);
    announce(PRESENTATION_DELETED, { presentationId: id });
  }

  /** Replaces the stored slides of a presentation by `list` (renumbered), with its record's count and thumbnail. */
  private async replaceSlides(id: string, list: PresentationSlide[]): Promise<PresentationSlide[]> {
    const next = renumber(list, id);
    const db = await this.dbPromise;
    const record = await db.get<Presentation>(RECORDS, id);
    const tx = db.transaction([RECORDS, SLIDES], "readwrite");
    await tx.deleteByIndex(SLIDES, "by_presentation", id);
    for (const s of next) void tx.objectStore(SLIDES).put(s);
    if (record) void tx.objectStore(RECORDS).put({ ...record, slideCount: next.length, thumbnail: next[0]?.html ?? "" });
    await tx.done;
    this.slidesCache.delete(id);
    this.slidesCache.set(id, next);
    return next;
  }

  async deleteSlides(id: string, indexes: number[], current?: PresentationSlide[]): Promise<PresentationSlide[]> {
    if (indexes.length === 0) return this.getSlides(id);
    const drop = new Set(indexes);
    const base = current ?? (await this.getSlides(id));
    const next = await this.replaceSlides(id, base.filter((s) => !drop.has(s.slideIndex)));
    announce(PRESENTATION_UPDATED, { presentationId: id, slides: next, slideCount: next.length });
    return next;
  }

  deleteSlide(id: string, index: number, current?: PresentationSlide[]): Promise<PresentationSlide[]> {
    return this.deleteSlides(id, [index], current);
  }

  async insertVideoSlide(
    id: string, position: number, videoUrl: string, title?: string, duration?: number, thumbnail?: string,
  ): Promise<PresentationSlide[]> {
    const list = [...(await this.getSlides(id))];
    const at = Math.max(0, Math.min(Math.trunc(position) || 0, list.length));
    const slide: PresentationSlide = {
      presentationId: id, slideIndex: at, html: thumbnail || "", type: "video", videoUrl, videoTitle: title || "Video Slide",
      ...(duration !== undefined ? { duration } : {}),
    };
    list.splice(at, 0, slide);
    const next = await this.replaceSlides(id, list);
    announce(PRESENTATION_UPDATED, { presentationId: id, slides: next, slideCount: next.length });
    announce(PRESENTATIONS_CHANGED);
    return next;
  }

  async updatePresentation(record: Presentation): Promise<void> {
    await (await this.dbPromise).put(RECORDS, record);
    this.slidesCache.delete(record.id);
    announce(PRESENTATION_UPDATED, { presentationId: record.id, presentation: record, slideCount: record.slideCount });
    announce(PRESENTATIONS_CHANGED);
  }

  /** Sets (or with none, clears) one slide's own display time in seconds. */
  async updateSlideDuration(id: string, index: number, duration?: number | null): Promise<PresentationSlide[]> {
    const db = await this.dbPromise;
    const slide = await db.get<PresentationSlide>(SLIDES, [id, index]);
    if (slide) {
      const { duration: _old, ...rest } = slide;
      await db.put(SLIDES, duration === undefined || duration === null ? rest : { ...rest, duration });
    }
    this.slidesCache.delete(id);
    const slides = await this.getSlides(id);
    announce(PRESENTATION_UPDATED, { presentationId: id, slides });
    return slides;
  }

  async saveSlidesOrder(list: PresentationSlide[]): Promise<void> {
    if (list.length === 0) return;
    const id = list[0].presentationId;
    const next = await this.replaceSlides(id, list);
    announce(PRESENTATION_UPDATED, { presentationId: id, slides: next, slideCount: next.length });
    announce(PRESENTATIONS_CHANGED);
  }

  /** Reports a conversion that failed for want of the converter. */
  notifyMissingEngine(): void {
    this.onMissingEngine?.();
  }
}

/** A poster picture of a video; made once the video tools of the presentation import exist. */
export async function makeVideoThumbnail(_source: string | File): Promise<string> {
  return "";
}

/** The page's one presentation service. */
export const presentationService = new PresentationService();
