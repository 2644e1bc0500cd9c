// A pool of PDF renderers in module workers (a few, never more than the processors), each with its
// own copy of the document. Starting a renderer costs far more than drawing a page (each loads and
// compiles pdf.js), so the page starts them before an import is asked for (warmRenderers) and keeps
// them for a while after; they end, and give their memory back, once idle for RENDERERS_IDLE_MS.
// During an import pages go to whichever renderer is free; the page's thread only hands out page
// numbers and reads the finished JPEG pictures as data URLs.

export type PdfWorkerRequest =
  | { type: "open"; file: Blob; scale: number; quality: number; data: string }
  | { type: "page"; index: number }
  | { type: "close" };

export type PdfWorkerReply =
  | { type: "ready" }
  | { type: "opened"; pages: number }
  | { type: "failed"; message: string; name: string }
  | { type: "page"; index: number; image: Blob }
  | { type: "pageFailed"; index: number; message: string };

/** The renderers could not run here (no module workers or OffscreenCanvas): draw on the page instead. */
export class PoolUnavailable extends Error {}

/** The file is not a PDF pdf.js can open: the same failure the page's own renderer would give. */
export class PdfOpenFailed extends Error {
  constructor(message: string, name: string) {
    super(message);
    this.name = name;
  }
}

/** Marks a renderer's own replies; pdf.js's parser in the same worker talks on its port too. */
export const RENDERER_REPLY = "kivoPdfRenderer";

// Each renderer loads pdf.js and parses the document itself: past a few, one more costs more
// (memory, and start-up when cold) than the pages it would draw.
export const MAX_RENDERERS = 4;

/** How long started renderers wait for an import before they end. */
export const RENDERERS_IDLE_MS = 90_000;

export function poolSize(): number {
  const cpus = typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 4;
  return Math.max(1, Math.min(cpus, MAX_RENDERERS));
}

export function poolSupported(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && "convertToBlob" in OffscreenCanvas.prototype;
}

/** Pages asked of one renderer at a time: it starts the next as soon as one is done. */
export const PAGES_QUEUED = 2;

class Renderer {
  private readonly worker: Worker;
  /** The requests sent and not yet answered, oldest first: the worker answers in order. */
  private waiting: { resolve(reply: PdfWorkerReply): void; reject(reason: Error): void }[] = [];
  /** The worker failed or was ended: it is not used again. */
  dead = false;
  /** pdf.js is loaded (and has drawn its first page, unless a document was waiting): requests are answered without delay. */
  ready = false;

  constructor() {
    this.worker = new Worker(new URL("./pdfRender.worker.ts", import.meta.url), { type: "module", name: "kivo-pdf-render" });
    this.worker.onmessage = (e: MessageEvent<PdfWorkerReply>) => {
      if (!(e.data as unknown as Record<string, unknown> | null)?.[RENDERER_REPLY]) return;
      // Said once, unasked, when the worker has started.
      if (e.data.type === "ready") this.ready = true;
      else this.waiting.shift()?.resolve(e.data);
    };
    const fail = (what: string) => () => {
      this.dead = true;
      this.failAll(new PoolUnavailable(what));
    };
    this.worker.onerror = fail("The PDF renderer's worker failed to start");
    this.worker.onmessageerror = fail("The PDF renderer's worker sent an unreadable reply");
  }

  private failAll(reason: Error) {
    const waiting = this.waiting;
    this.waiting = [];
    for (const w of waiting) w.reject(reason);
  }

  /** One request, one reply; a worker that dies meanwhile rejects with PoolUnavailable. */
  ask(request: PdfWorkerRequest): Promise<PdfWorkerReply> {
    if (this.dead) return Promise.reject(new PoolUnavailable("The PDF renderer has ended"));
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.worker.postMessage(request);
    });
  }

  async open(file: Blob, scale: number, quality: number, data: string): Promise<number> {
    const r = await this.ask({ type: "open", file, scale, quality, data });
    if (r.type === "opened") return r.pages;
    if (r.type === "failed") throw new PdfOpenFailed(r.message, r.name);
    throw new PoolUnavailable(`Unexpected reply ${r.type}`);
  }

  /** Lets go of the open document (its pages and canvases); the worker stays for the next import. */
  release(): void {
    if (!this.dead) this.worker.postMessage({ type: "close" } satisfies PdfWorkerRequest);
  }

  /** Ends the worker, and with it its document, pages and canvases. */
  end(): void {
    this.dead = true;
    this.worker.terminate();
    this.failAll(new PoolUnavailable("The PDF renderer was closed"));
  }
}

/** The started renderers the next import uses, and whether an import has them now. */
let kept: { renderers: Renderer[]; busy: boolean; timer: ReturnType<typeof setTimeout> | null } | null = null;

function endKept(): void {
  if (!kept || kept.busy) return;
  for (const r of kept.renderers) r.end();
  kept = null;
}

function idleAgain(): void {
  if (!kept) return;
  if (kept.timer) clearTimeout(kept.timer);
  kept.timer = setTimeout(endKept, RENDERERS_IDLE_MS);
}

/**
 * Starts the renderers (when the operator is about to import: the Slides tab or the PDF picker
 * opens) or keeps the started ones for another RENDERERS_IDLE_MS.
 */
export function warmRenderers(): void {
  if (!poolSupported()) return;
  if (kept && kept.renderers.some((r) => r.dead)) {
    kept.renderers = kept.renderers.filter((r) => !r.dead);
  }
  if (!kept || kept.renderers.length === 0) {
    try {
      kept = { renderers: Array.from({ length: poolSize() }, () => new Renderer()), busy: false, timer: null };
    } catch (e) {
      console.warn("[PresentationService] PDF renderers could not start:", e);
      kept = null;
      return;
    }
  }
  if (!kept.busy) idleAgain();
}

/** The kept renderers for one import, or new ones when another import has them (or none start). */
function take(): { renderers: Renderer[]; done(): void } {
  if (!kept || kept.busy) warmRenderers();
  const set = kept;
  if (set && !set.busy && set.renderers.length > 0) {
    set.busy = true;
    if (set.timer) clearTimeout(set.timer);
    return {
      renderers: set.renderers,
      done() {
        set.busy = false;
        set.renderers = set.renderers.filter((r) => !r.dead);
        for (const r of set.renderers) r.release();
        if (kept === set) idleAgain();
      },
    };
  }
  const own = Array.from({ length: poolSize() }, () => new Renderer());
  return { renderers: own, done: () => own.forEach((r) => r.end()) };
}

/**
 * A renderer's JPEG as a data URL, read here: the bytes come back from the browser's blob store
 * without holding the renderer, which draws its next page meanwhile.
 */
function dataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error("A rendered page could not be read"));
    reader.readAsDataURL(blob);
  });
}

export interface PoolCallbacks {
  /** A finished page, with the document's page count. */
  page(index: number, image: string, total: number): void;
  /** Draws a page a renderer could not draw (the page's own renderer); its failure fails the import. */
  fallback(index: number): Promise<string>;
}

/** Renders every page in the pool (pdf.js's data files at `data`, see pdfDataRoot); answers the page count. */
export async function renderInPool(file: Blob, scale: number, quality: number, data: string, on: PoolCallbacks): Promise<number> {
  // Every renderer opens the document at once (a Blob is shared, not copied, by each message).
  const { renderers, done } = take();
  try {
    const opening = renderers.map((r) => r.open(file, scale, quality, data));
    opening.forEach((o) => o.catch(() => undefined));
    // The page count is that of the first renderer to open the document; when none can, the
    // import fails with the first one's error.
    const counted = Promise.any(opening).catch(() => opening[0]);
    // Pages are handed out in order to whichever renderer is free. A renderer that has started
    // gets its first pages right behind its document, before the page count is known: it draws
    // them as soon as the document is open, without a round trip to this thread (one past the last
    // page is answered with a failure and left out). One still loading pdf.js asks for its pages
    // once it has the document open, so that the first pages go to the first renderers ready.
    let next = 0;
    let pages = Infinity;
    /** Pages a renderer had been asked for and could not open its document to draw. */
    const orphans: number[] = [];
    const nextPage = () => orphans.shift() ?? (next < pages ? next++ : null);
    const ask = (r: Renderer, index: number) => {
      const reply = r.ask({ type: "page", index });
      reply.catch(() => undefined);
      return { index, reply };
    };
    const early = renderers.map((r) => (r.ready ? Array.from({ length: PAGES_QUEUED }, () => ask(r, nextPage()!)) : []));
    pages = await counted;
    // A page a renderer could not draw, or whose picture cannot be read, is drawn here.
    const show = async (index: number, reply: PdfWorkerReply | null) => {
      const image = reply?.type === "page" ? await dataUrl(reply.image).catch(() => null) : null;
      on.page(index, image ?? (await on.fallback(index)), pages);
    };
    const work = async (r: Renderer, i: number) => {
      try {
        await opening[i];
      } catch {
        // Its first pages go to the renderers that have the document open.
        orphans.push(...early[i].map((e) => e.index).filter((index) => index < pages));
        return;
      }
      // The next page is asked before this one's picture is read, so the renderer never waits.
      const lane = async (asked: { index: number; reply: Promise<PdfWorkerReply> } | null) => {
        while (asked) {
          const { index, reply } = asked;
          const answered = await reply;
          const following = nextPage();
          asked = following === null ? null : ask(r, following);
          if (index < pages) await show(index, answered);
        }
      };
      const first = early[i].length > 0 ? early[i] : Array.from({ length: PAGES_QUEUED }, () => nextPage()).filter((x) => x !== null).map((index) => ask(r, index));
      await Promise.all(first.map(lane));
    };
    await Promise.all(renderers.map(work));
    // Pages left over by a renderer that failed after the others had finished: drawn here.
    for (const index of orphans.splice(0)) await show(index, null);
    return pages;
  } finally {
    done();
  }
}
