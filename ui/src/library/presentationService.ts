// The page's presentations: records of the `presentations` store and their slides in the
// `presentationSlides` store, with a cache of slide lists and change events for the panels.
// PDF files are rendered in the page; office files are turned into a PDF by the core first.
import { EVENTS, ipc, type IpcRenderer } from "../bridge";
import { getKivoDB, type KivoDB } from "../content/db";
import { Notices, relayToWindow } from "../content/notices";
import { isAssetAddress, toDisplayUrl } from "../content/mediaLocation";
import { NO_BRIDGE, renderPdfToImages, warmRenderers } from "./pdfRender";
import type { Presentation, PresentationSlide } from "../content/records";
import { fittingOne, keepFitting } from "../content/storedShapes";
import { PageLogger } from "../core/PageLogger";

const warn = (message: string) => PageLogger.warn(message);
export type { Presentation, PresentationSlide };



/** The older names the console's code knows these records by. */
export type PresentationSummary = Presentation;
export type PresentationSlideRecord = PresentationSlide;

/**
 * What the presentation file picker offers: the office presentation formats the converter opens
 * (PowerPoint's, OpenDocument's and Keynote's), and PDF, which is rendered directly.
 */
export const PRESENTATION_FILE_ACCEPT = [
  ".ppt", ".pptx", ".pptm", ".pps", ".ppsx", ".pot", ".potx", ".odp", ".otp", ".fodp", ".key", ".pdf",
].join(",");

/**
 * A change of the presentations. "updated" carries what it changed (the new slide list, the
 * count, the record) and `listed` when the presentation list's rows are to be read again;
 * "deleted" removes the presentation and its slides.
 */
export type PresentationNotice =
  | { kind: "updated"; id: string; slides?: PresentationSlide[]; slideCount?: number; presentation?: Presentation; listed: boolean }
  | { kind: "deleted"; id: string };

/** The window events a presentation change is known by elsewhere in the page. */
export function presentationWindowEvents(n: PresentationNotice) {
  const changed = { name: "kivo:presentations-changed" };
  if (n.kind === "deleted") return [changed, { name: "kivo:presentation-deleted", detail: { presentationId: n.id } }];
  const { kind: _kind, id, listed, ...what } = n;
  const updated = { name: "kivo:presentation-updated", detail: { presentationId: id, ...what } };
  return listed ? [updated, changed] : [updated];
}

export type ImportProgress = (stage: string, percent: number) => void;

const RECORDS = "presentations";
const SLIDES = "presentationSlides";
/** About how much picture data one turn of the page's thread hands the store. */
const BYTES_PER_WRITE = 4 * 1024 * 1024;

/** 9 characters of a random number written in base 36. */
export function newPresentationId(): string {
  let id = "";
  while (id.length < 9) id += Math.random().toString(36).substring(2);
  return id.substring(0, 9);
}

/** A chosen file as the host may offer it: with its local path, or as bytes only. */
type ChosenFile = File & { path?: unknown };

const isPdf = (file: File) => /\.pdf$/i.test(file.name) || file.type === "application/pdf";
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Tells this page's conversions apart in the core's progress events. */
function newJobId(): string {
  const random = typeof crypto !== "undefined" && crypto.randomUUID ? crypto.randomUUID().replace(/-/g, "") : newPresentationId();
  return `${Date.now()}_${random}`;
}

const renumber = (list: PresentationSlide[], presentationId?: string) =>
  list.map((s, i) => ({ ...s, ...(presentationId ? { presentationId } : {}), slideIndex: i }));

export class PresentationService {
  /** Set by the console; called when a conversion finds no office converter installed. */
  onMissingEngine: (() => void) | null = null;
  private readonly slidesCache = new Map<string, PresentationSlide[]>();
  private readonly dbPromise: Promise<KivoDB>;
  private readonly notices = new Notices<PresentationNotice>("PresentationService");

  constructor(db: () => Promise<KivoDB> = getKivoDB) {
    this.dbPromise = db();
    this.dbPromise.catch(() => undefined);
  }

  /** Hears every change of a presentation or its slides once; answers the unsubscribe. */
  subscribe(listener: (notice: PresentationNotice) => void): () => void {
    return this.notices.subscribe(listener);
  }

  /** Newest first. */
  async getAllPresentations(): Promise<Presentation[]> {
    const all = keepFitting<Presentation>("presentation", await (await this.dbPromise).getAll(RECORDS), "PresentationService", warn);
    return all.sort((a, b) => (b.timestamp ?? 0) - (a.timestamp ?? 0));
  }

  async getPresentationById(id: string): Promise<Presentation | undefined> {
    return fittingOne("presentation", await (await this.dbPromise).get<Presentation>(RECORDS, id), "PresentationService", warn);
  }

  async getSlides(presentationId: string): Promise<PresentationSlide[]> {
    const cached = this.slidesCache.get(presentationId);
    if (cached && cached.length > 0) return cached;
    const db = await this.dbPromise;
    const list = keepFitting<PresentationSlide>(
      "presentation slide",
      await db.getAllFromIndex(SLIDES, "by_presentation", presentationId),
      "PresentationService",
      warn,
    ).sort((a, b) => a.slideIndex - b.slideIndex);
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
    const slides = await this.storeImported(record, images);
    console.info(`[PresentationService] Created presentation from images: ${record.id} (${slides.length} slides)`);
    return record;
  }

  /** Writes a new presentation and its picture slides in one transaction. */
  private async storeImported(record: Presentation, images: string[]): Promise<PresentationSlide[]> {
    const slides: PresentationSlide[] = images.map((html, slideIndex) => ({ presentationId: record.id, slideIndex, html, type: "image" }));
    const tx = (await this.dbPromise).transaction([RECORDS, SLIDES], "readwrite");
    void tx.objectStore(RECORDS).put(record);
    // Up to BYTES_PER_WRITE of pictures per turn, each group sent from the success of the one
    // before: copying a long deck of large pictures into the store is spread over short turns of
    // the page's thread, in one transaction, and a deck of small ones goes in one turn.
    try {
      for (let first = 0; first < slides.length; ) {
        let end = first + 1;
        for (let bytes = images[first].length; end < slides.length && bytes + images[end].length <= BYTES_PER_WRITE; end++) {
          bytes += images[end].length;
        }
        await Promise.all(slides.slice(first, end).map((s) => tx.objectStore(SLIDES).put(s)));
        first = end;
      }
    } catch {
      // A refused write aborts the transaction; `done` carries its error.
    }
    await tx.done;
    this.slidesCache.set(record.id, slides);
    this.notices.announce({ kind: "updated", id: record.id, slides, slideCount: slides.length, listed: false });
    return slides;
  }

  /** An import may follow soon: the PDF renderers start now (or stay a while longer). */
  prepareImport(): void {
    warmRenderers();
  }

  /** Imports a PDF (rendered here) or an office presentation (converted by the core first). */
  async uploadPresentation(file: File, progress?: ImportProgress): Promise<Presentation> {
    const report = (stage: string, percent: number) => progress?.(stage, percent);
    const id = newPresentationId();
    const localPath = typeof (file as ChosenFile).path === "string" && (file as ChosenFile).path ? String((file as ChosenFile).path) : null;
    let bytes: Uint8Array | null = null;
    const readBytes = async () => {
      const buffer = await file.arrayBuffer().catch(() => null);
      return buffer && buffer.byteLength > 0 ? new Uint8Array(buffer) : null;
    };
    if (!localPath) {
      console.info(`[PresentationService] No local path available for ${file.name}; uploading raw bytes instead.`);
      bytes = await readBytes();
      if (!bytes) {
        console.error(`[PresentationService] Selected file is empty or unreadable: ${file.name}`);
        throw new Error("The selected file could not be read. Please try re-selecting the file.");
      }
    }
    console.info(`[PresentationService] Starting upload: ${file.name}`);

    if (isPdf(file)) {
      console.info(`[PresentationService] Ingesting native PDF document directly: ${file.name}`);
      report("rendering", 10);
      bytes ??= await readBytes();
      if (!bytes) throw new Error("The selected PDF file could not be read.");
      const images = await renderPdfToImages(bytes, (p) => report("rendering", Math.round(10 + (p / 100) * 80)));
      if (images.length === 0) throw new Error("Failed to render any pages from PDF document.");
      report("saving", 92);
      const record: Presentation = {
        id, name: file.name.replace(/\.pdf$/i, ""), slideCount: images.length, timestamp: Date.now(), type: "pdf", thumbnail: images[0],
      };
      const slides = await this.storeImported(record, images);
      report("saving", 100);
      console.info(`[PresentationService] PDF presentation created: ${id} (${slides.length} slides)`);
      return record;
    }

    const bridge: IpcRenderer | undefined = ipc();
    const jobId = newJobId();
    let pdfPath: string | null = null;
    const onProgress = (event: { stage?: unknown; pct?: unknown; jobId?: unknown } | undefined) => {
      if (event?.jobId !== undefined && event.jobId !== jobId) return;
      if (event?.stage === "converting" && typeof event.pct === "number") report("converting", event.pct);
    };
    const stopListening = bridge?.on(EVENTS.slide_convert_progress, onProgress);
    try {
      if (!bridge) throw new Error(NO_BRIDGE);
      report("converting", 10);
      pdfPath = await bridge.slide_convert_to_pdf({ sourcePath: localPath, sourceBuffer: bytes, filename: file.name, jobId });
      if (!pdfPath) throw new Error("Conversion engine failed to return PDF path.");
      report("rendering", 30);
      const images = await renderPdfToImages(pdfPath, (p) => report("rendering", p));
      if (images.length === 0) throw new Error("Failed to render any slides from converted PDF.");
      report("saving", 90);
      const record: Presentation = {
        id, name: file.name.replace(/\.pptx?$/i, ""), slideCount: images.length, timestamp: Date.now(), thumbnail: images[0],
      };
      const slides = await this.storeImported(record, images);
      report("saving", 100);
      console.info(`[PresentationService] Upload complete: ${id} (${slides.length} slides)`);
      return record;
    } catch (e) {
      const message = errorText(e);
      if (message.includes("LIBREOFFICE_MISSING") || message.includes("result not found")) this.onMissingEngine?.();
      console.error(`[PresentationService] Upload failure: ${message}`);
      throw e;
    } finally {
      stopListening?.();
      if (pdfPath && bridge) await bridge.slide_cleanup_temp({ filePath: pdfPath }).catch(() => false);
    }
  }

  async deletePresentation(id: string): Promise<void> {
    const tx = (await this.dbPromise).transaction([RECORDS, SLIDES], "readwrite");
    void tx.objectStore(RECORDS).delete(id);
    void tx.deleteByIndex(SLIDES, "by_presentation", id);
    await tx.done;
    this.slidesCache.delete(id);
    this.notices.announce({ kind: "deleted", id });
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
    this.notices.announce({ kind: "updated", id, slides: next, slideCount: next.length, listed: false });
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
    this.notices.announce({ kind: "updated", id, slides: next, slideCount: next.length, listed: true });
    return next;
  }

  async updatePresentation(record: Presentation): Promise<void> {
    await (await this.dbPromise).put(RECORDS, record);
    this.slidesCache.delete(record.id);
    this.notices.announce({ kind: "updated", id: record.id, presentation: record, slideCount: record.slideCount, listed: true });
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
    this.notices.announce({ kind: "updated", id, slides, listed: false });
    return slides;
  }

  async saveSlidesOrder(list: PresentationSlide[]): Promise<void> {
    if (list.length === 0) return;
    const id = list[0].presentationId;
    const next = await this.replaceSlides(id, list);
    this.notices.announce({ kind: "updated", id, slides: next, slideCount: next.length, listed: true });
  }

  /** Reports a conversion that failed for want of the converter. */
  notifyMissingEngine(): void {
    this.onMissingEngine?.();
  }
}

export const VIDEO_THUMB_WIDTH = 320;
export const VIDEO_THUMB_HEIGHT = 180;
export const VIDEO_THUMB_LIMIT_MS = 4000;

/** An address a video element can load: web, blob, data and asset addresses as they are, local paths through the host. */
function videoAddress(source: string): string {
  if (isAssetAddress(source)) return toDisplayUrl(source);
  if (/^(blob:|data:|https?:|asset:|kivo:)/i.test(source)) return source;
  return toDisplayUrl(source);
}

/** A JPEG poster of a video (a quarter in, at most 5 s), or "" when none can be made within 4 s. */
export async function makeVideoThumbnail(source: string | File): Promise<string> {
  if (!source || typeof document === "undefined") return "";
  return new Promise<string>((resolve) => {
    const video = document.createElement("video");
    const objectUrl = typeof source === "string" ? null : URL.createObjectURL(source);
    let done = false;
    const finish = (result: string) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (objectUrl) URL.revokeObjectURL(objectUrl);
      video.removeAttribute("src");
      video.load();
      resolve(result);
    };
    const timer = setTimeout(() => finish(""), VIDEO_THUMB_LIMIT_MS);
    video.muted = true;
    video.playsInline = true;
    video.preload = "metadata";
    video.onloadedmetadata = () => {
      const length = video.duration;
      video.currentTime = Number.isFinite(length) && length > 0 ? Math.min(length * 0.25, 5) : 0.1;
    };
    video.onseeked = () => {
      try {
        const canvas = document.createElement("canvas");
        canvas.width = VIDEO_THUMB_WIDTH;
        canvas.height = VIDEO_THUMB_HEIGHT;
        const g = canvas.getContext("2d");
        if (!g) throw new Error("Canvas 2D context unavailable");
        g.drawImage(video, 0, 0, VIDEO_THUMB_WIDTH, VIDEO_THUMB_HEIGHT);
        finish(canvas.toDataURL("image/jpeg", 0.7));
      } catch (e) {
        console.warn("[PresentationService] Failed to draw video frame to canvas:", e);
        finish("");
      }
    };
    video.onerror = (e) => {
      console.warn("[PresentationService] Video loading error during thumbnail generation:", e);
      finish("");
    };
    video.src = objectUrl ?? videoAddress(source as string);
  });
}

/** The page's one presentation service. */
export const presentationService = new PresentationService();
relayToWindow(presentationService, presentationWindowEvents);
