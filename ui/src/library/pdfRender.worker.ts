// One renderer of a PDF import's pool: its own pdf.js document over a copy of the file's bytes,
// pages drawn on an OffscreenCanvas and encoded as JPEG here, off the page's thread.
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist";
import type { PdfWorkerReply, PdfWorkerRequest } from "./pdfRenderPool";

// pdf.js would start its parser from the page's address (which a worker has not) or else run it
// on this thread, answering on this worker's own port: it gets a parser worker of its own instead.
GlobalWorkerOptions.workerPort = new Worker(workerUrl, { type: "module", name: "kivo-pdf-parse" });

// A dedicated worker's synchronous reader (not in the page's type library).
declare const FileReaderSync: { new (): { readAsDataURL(blob: Blob): string } };

type Loaded = Awaited<ReturnType<typeof getDocument>["promise"]>;

// pdf.js asks its document for canvases and the font set; a worker has OffscreenCanvas and its own
// font set, and nothing else of a document.
const workerDocument = {
  fonts: (self as unknown as { fonts?: unknown }).fonts,
  createElement(tag: string) {
    if (tag === "canvas") return new OffscreenCanvas(1, 1);
    throw new Error(`No <${tag}> in a worker`);
  },
};

let task: ReturnType<typeof getDocument> | null = null;
let doc: Loaded | null = null;
let scale = 2;
let quality = 0.88;

const reply = (message: PdfWorkerReply) => (self as unknown as Worker).postMessage(message);
const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function open(bytes: ArrayBuffer, s: number, q: number) {
  scale = s;
  quality = q;
  task = getDocument({ data: new Uint8Array(bytes), ownerDocument: workerDocument as unknown as Document, isOffscreenCanvasSupported: true });
  doc = await task.promise;
  return doc.numPages;
}

async function render(index: number): Promise<string> {
  if (!doc) throw new Error("No document open");
  const page = await doc.getPage(index + 1);
  try {
    const viewport = page.getViewport({ scale });
    const canvas = new OffscreenCanvas(Math.floor(viewport.width), Math.floor(viewport.height));
    // A canvas in memory, not on the graphics process: it is drawn once and read once for encoding.
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new Error("Canvas 2D context unavailable");
    await page.render({ canvas: canvas as unknown as HTMLCanvasElement, canvasContext: context as unknown as CanvasRenderingContext2D, viewport }).promise;
    const blob = await canvas.convertToBlob({ type: "image/jpeg", quality });
    canvas.width = 0;
    canvas.height = 0;
    return new FileReaderSync().readAsDataURL(blob);
  } finally {
    page.cleanup();
  }
}

async function close() {
  try {
    if (doc) {
      await doc.cleanup();
      await doc.destroy();
    }
    await task?.destroy();
  } finally {
    doc = null;
    task = null;
  }
}

self.onmessage = async (e: MessageEvent<PdfWorkerRequest>) => {
  const m = e.data;
  if (m.type === "open") {
    try {
      reply({ type: "opened", pages: await open(m.bytes, m.scale, m.quality) });
    } catch (err) {
      reply({ type: "failed", message: text(err), name: err instanceof Error ? err.name : "Error" });
    }
  } else if (m.type === "page") {
    try {
      reply({ type: "page", index: m.index, image: await render(m.index) });
    } catch (err) {
      reply({ type: "pageFailed", index: m.index, message: text(err) });
    }
  } else if (m.type === "close") {
    try {
      await close();
      reply({ type: "closed" });
    } catch (err) {
      reply({ type: "closed", warning: text(err) });
    }
  }
};
