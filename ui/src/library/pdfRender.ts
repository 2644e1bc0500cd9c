// PDF pages to JPEG pictures, drawn by pdf.js in a pool of workers (one per processor), or in the
// page itself a few pages at a time where workers cannot draw.
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { ipc } from "../bridge";
import { pdfDataOptions, pdfDataRoot } from "./pdfRenderData";
import { PoolUnavailable, poolSupported, renderInPool, warmRenderers } from "./pdfRenderPool";

export { warmRenderers };

export const PDF_SCALE = 2;
export const PDF_JPEG_QUALITY = 0.88;
export const PAGES_IN_FLIGHT = 4;

export const NO_BRIDGE = "IPC Connection Failed.";

type PdfJs = typeof import("pdfjs-dist");
let loaded: Promise<PdfJs> | null = null;

/** pdf.js with its worker script, loaded once on first use. */
function pdfjs(): Promise<PdfJs> {
  loaded ??= import("pdfjs-dist").then((lib) => {
    lib.GlobalWorkerOptions.workerSrc = workerUrl;
    return lib;
  });
  return loaded;
}

/** A file of the core's (a converted PDF) as bytes. */
export async function readCoreFile(filePath: string): Promise<Uint8Array> {
  const bridge = ipc();
  if (!bridge) throw new Error(NO_BRIDGE);
  return bridge.file_read_buffer({ filePath });
}

/** Progress as the import reports it: after every PAGES_IN_FLIGHT pages done, and after the last. */
function progressEvery(onProgress?: (percent: number) => void) {
  let done = 0;
  return (total: number) => {
    done += 1;
    if (done % PAGES_IN_FLIGHT === 0 || done === total) onProgress?.(Math.round((done / total) * 100));
  };
}

/**
 * Renders every page of a PDF (bytes, or the path of a file the core can read)
 * to a JPEG data URL. `onProgress` hears the share of pages done each time
 * another PAGES_IN_FLIGHT pages, or the last ones, are done.
 */
export async function renderPdfToImages(source: Uint8Array | string, onProgress?: (percent: number) => void): Promise<string[]> {
  const bytes = typeof source === "string" ? await readCoreFile(source) : source;
  const data = pdfDataRoot();
  if (poolSupported()) {
    // A page a worker could not draw is drawn here, in a document of the page's own opened for it.
    const own: { doc?: OwnDocument } = {};
    const images: string[] = [];
    const step = progressEvery(onProgress);
    try {
      await renderInPool(new Blob([bytes as Uint8Array<ArrayBuffer>]), PDF_SCALE, PDF_JPEG_QUALITY, data, {
        page: (index, image, total) => {
          images[index] = image;
          step(total);
        },
        fallback: async (index) => (own.doc ??= await openOwn(bytes, data)).render(index),
      });
      return images;
    } catch (e) {
      if (!(e instanceof PoolUnavailable)) throw e;
      console.warn("[PresentationService] PDF workers unavailable, drawing in the page:", e.message);
    } finally {
      await own.doc?.close();
    }
  }
  return renderInPage(bytes, data, onProgress);
}

interface OwnDocument {
  pages: number;
  render(index: number): Promise<string>;
  close(): Promise<void>;
}

/** A document drawn on the page's own thread, one canvas per page; pdf.js's data files at `data`. */
async function openOwn(bytes: Uint8Array, data: string): Promise<OwnDocument> {
  const lib = await pdfjs();
  // pdf.js hands the buffer to its worker; the caller keeps its own copy.
  const task = lib.getDocument({ data: bytes.slice(), ...pdfDataOptions(data) });
  const pages: { cleanup(): unknown }[] = [];
  let doc: Awaited<typeof task.promise> | null = null;
  const close = async () => {
    try {
      for (const p of pages) p.cleanup();
      if (doc) {
        await doc.cleanup();
        await doc.destroy();
      }
      await task.destroy();
    } catch (e) {
      console.warn("[PresentationService] Failed to clean up PDF resources:", e);
    }
  };
  try {
    doc = await task.promise;
  } catch (e) {
    await close();
    throw e;
  }
  const opened = doc;
  return {
    pages: opened.numPages,
    close,
    async render(index) {
      const page = await opened.getPage(index + 1);
      pages.push(page);
      const viewport = page.getViewport({ scale: PDF_SCALE });
      const canvas = document.createElement("canvas");
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      const context = canvas.getContext("2d");
      if (!context) throw new Error("Canvas 2D context unavailable");
      await page.render({ canvas, canvasContext: context, viewport }).promise;
      const image = canvas.toDataURL("image/jpeg", PDF_JPEG_QUALITY);
      canvas.width = 0;
      canvas.height = 0;
      return image;
    },
  };
}

/** Every page on the page's own thread, PAGES_IN_FLIGHT at a time. */
async function renderInPage(bytes: Uint8Array, data: string, onProgress?: (percent: number) => void): Promise<string[]> {
  const own = await openOwn(bytes, data);
  try {
    const images: string[] = new Array(own.pages);
    for (let first = 0; first < own.pages; first += PAGES_IN_FLIGHT) {
      const batch = Array.from({ length: Math.min(PAGES_IN_FLIGHT, own.pages - first) }, (_, k) => first + k);
      await Promise.all(batch.map(async (i) => (images[i] = await own.render(i))));
      onProgress?.(Math.round(((first + batch.length) / own.pages) * 100));
    }
    return images;
  } finally {
    await own.close();
  }
}
