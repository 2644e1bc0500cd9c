// A pool of PDF renderers in module workers (a few, never more than the processors or the pages),
// each with its own copy of the document. They all start at once; pages go to whichever renderer
// is free. The page's thread only hands out page numbers and collects the finished JPEG data URLs.

export type PdfWorkerRequest =
  | { type: "open"; bytes: ArrayBuffer; scale: number; quality: number }
  | { type: "page"; index: number };

export type PdfWorkerReply =
  | { type: "opened"; pages: number }
  | { type: "failed"; message: string; name: string }
  | { type: "page"; index: number; image: string }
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

// Each renderer loads pdf.js and parses the document itself: past a few, starting one more costs
// more than the pages it would draw.
export const MAX_RENDERERS = 4;

export function poolSize(pages = Infinity): number {
  const cpus = typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 4;
  return Math.max(1, Math.min(cpus, MAX_RENDERERS, pages));
}

export function poolSupported(): boolean {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && "convertToBlob" in OffscreenCanvas.prototype;
}

class Renderer {
  private readonly worker: Worker;
  private pending: ((reply: PdfWorkerReply) => void) | null = null;
  private broken: ((reason: Error) => void) | null = null;

  constructor() {
    this.worker = new Worker(new URL("./pdfRender.worker.ts", import.meta.url), { type: "module", name: "kivo-pdf-render" });
    this.worker.onmessage = (e: MessageEvent<PdfWorkerReply>) => {
      if (!(e.data as unknown as Record<string, unknown> | null)?.[RENDERER_REPLY]) return;
      const resolve = this.pending;
      this.pending = null;
      this.broken = null;
      resolve?.(e.data);
    };
    const fail = (what: string) => () => {
      const reject = this.broken;
      this.pending = null;
      this.broken = null;
      reject?.(new PoolUnavailable(what));
    };
    this.worker.onerror = fail("The PDF renderer's worker failed to start");
    this.worker.onmessageerror = fail("The PDF renderer's worker sent an unreadable reply");
  }

  /** One request, one reply; a worker that dies meanwhile rejects with PoolUnavailable. */
  ask(request: PdfWorkerRequest, transfer: Transferable[] = []): Promise<PdfWorkerReply> {
    return new Promise((resolve, reject) => {
      this.pending = resolve;
      this.broken = reject;
      this.worker.postMessage(request, transfer);
    });
  }

  async open(bytes: Uint8Array, scale: number, quality: number): Promise<number> {
    const copy = bytes.slice().buffer;
    const r = await this.ask({ type: "open", bytes: copy, scale, quality }, [copy]);
    if (r.type === "opened") return r.pages;
    if (r.type === "failed") throw new PdfOpenFailed(r.message, r.name);
    throw new PoolUnavailable(`Unexpected reply ${r.type}`);
  }

  /** Ends the worker, and with it its document, pages and canvases. */
  close(): void {
    this.worker.terminate();
    this.broken?.(new PoolUnavailable("The PDF renderer was closed"));
    this.pending = null;
    this.broken = null;
  }
}

export interface PoolCallbacks {
  /** A finished page, with the document's page count. */
  page(index: number, image: string, total: number): void;
  /** Draws a page a renderer could not draw (the page's own renderer); its failure fails the import. */
  fallback(index: number): Promise<string>;
}

/** Renders every page in the pool; answers the page count. */
export async function renderInPool(bytes: Uint8Array, scale: number, quality: number, on: PoolCallbacks): Promise<number> {
  // Every renderer opens the document at once; the page count is the first one's. One of the
  // others that cannot open leaves its share to the rest.
  const renderers = Array.from({ length: poolSize() }, () => new Renderer());
  const [first] = renderers;
  try {
    const opening = renderers.map((r) => r.open(bytes, scale, quality));
    opening.forEach((o) => o.catch(() => undefined));
    const pages = await opening[0];
    let next = 0;
    const work = async (r: Renderer, opened: Promise<unknown>) => {
      try {
        await opened;
      } catch (e) {
        if (r === first) throw e;
        return;
      }
      while (next < pages) {
        const index = next++;
        const reply = await r.ask({ type: "page", index });
        on.page(index, reply.type === "page" ? reply.image : await on.fallback(index), pages);
      }
    };
    await Promise.all(renderers.slice(0, Math.max(1, pages)).map((r, i) => work(r, opening[i])));
    return pages;
  } finally {
    for (const r of renderers) r.close();
  }
}
