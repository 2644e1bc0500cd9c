// A pool of PDF renderers in module workers, one per processor (at most one per page), each with
// its own copy of the document. Pages go to whichever renderer is free; the page's thread only
// hands out page numbers and collects the finished JPEG data URLs.

export type PdfWorkerRequest =
  | { type: "open"; bytes: ArrayBuffer; scale: number; quality: number }
  | { type: "page"; index: number }
  | { type: "close" };

export type PdfWorkerReply =
  | { type: "opened"; pages: number }
  | { type: "failed"; message: string; name: string }
  | { type: "page"; index: number; image: string }
  | { type: "pageFailed"; index: number; message: string }
  | { type: "closed"; warning?: string };

/** The renderers could not run here (no module workers or OffscreenCanvas): draw on the page instead. */
export class PoolUnavailable extends Error {}

/** The file is not a PDF pdf.js can open: the same failure the page's own renderer would give. */
export class PdfOpenFailed extends Error {
  constructor(message: string, name: string) {
    super(message);
    this.name = name;
  }
}

export const MAX_RENDERERS = 8;

export function poolSize(pages: number): number {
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

  async close(): Promise<void> {
    try {
      const r = await Promise.race([this.ask({ type: "close" }), new Promise<null>((resolve) => setTimeout(() => resolve(null), 2000))]);
      if (r && r.type === "closed" && r.warning) console.warn("[PresentationService] Failed to clean up PDF resources:", r.warning);
    } catch (e) {
      console.warn("[PresentationService] Failed to clean up PDF resources:", e);
    } finally {
      this.worker.terminate();
    }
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
  const first = new Renderer();
  const renderers = [first];
  try {
    const pages = await first.open(bytes, scale, quality);
    const size = poolSize(pages);
    for (let i = 1; i < size; i++) renderers.push(new Renderer());
    // The others open while the first already draws; one that cannot open leaves its share to the rest.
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
    await Promise.all(renderers.map((r, i) => work(r, i === 0 ? Promise.resolve() : r.open(bytes, scale, quality))));
    return pages;
  } finally {
    await Promise.all(renderers.map((r) => r.close()));
  }
}
