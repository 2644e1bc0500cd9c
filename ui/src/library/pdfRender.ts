// PDF pages to JPEG pictures, drawn in the page by pdf.js, a few pages at a time.
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { ipc } from "../bridge";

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

/**
 * Renders every page of a PDF (bytes, or the path of a file the core can read)
 * to a JPEG data URL. `onProgress` hears the share of pages done after each batch.
 */
export async function renderPdfToImages(source: Uint8Array | string, onProgress?: (percent: number) => void): Promise<string[]> {
  const bytes = typeof source === "string" ? await readCoreFile(source) : source;
  const lib = await pdfjs();
  // pdf.js hands the buffer to its worker; the caller keeps its own copy.
  const task = lib.getDocument({ data: bytes.slice() });
  const pages: Awaited<ReturnType<Awaited<typeof task.promise>["getPage"]>>[] = [];
  let doc: Awaited<typeof task.promise> | null = null;
  try {
    doc = await task.promise;
    const all = await Promise.all(Array.from({ length: doc.numPages }, (_, i) => doc!.getPage(i + 1)));
    pages.push(...all);
    const images: string[] = new Array(all.length);
    for (let first = 0; first < all.length; first += PAGES_IN_FLIGHT) {
      const batch = all.slice(first, first + PAGES_IN_FLIGHT);
      await Promise.all(
        batch.map(async (page, k) => {
          const viewport = page.getViewport({ scale: PDF_SCALE });
          const canvas = document.createElement("canvas");
          canvas.width = Math.floor(viewport.width);
          canvas.height = Math.floor(viewport.height);
          const context = canvas.getContext("2d");
          if (!context) throw new Error("Canvas 2D context unavailable");
          await page.render({ canvas, canvasContext: context, viewport }).promise;
          images[first + k] = canvas.toDataURL("image/jpeg", PDF_JPEG_QUALITY);
          canvas.width = 0;
          canvas.height = 0;
        }),
      );
      onProgress?.(Math.round(((first + batch.length) / all.length) * 100));
    }
    return images;
  } finally {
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
  }
}
