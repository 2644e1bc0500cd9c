// One renderer of a PDF import's pool: its own pdf.js document over a copy of the file's bytes,
// parsed, drawn on an OffscreenCanvas and encoded as JPEG here, off the page's thread.
// pdf.js's parser is loaded into this thread (it registers itself as `globalThis.pdfjsWorker`), so
// the document is parsed here rather than in one more worker of its own per renderer.
import "pdfjs-dist/build/pdf.worker.min.mjs";
import { getDocument } from "pdfjs-dist";
import { RENDERER_REPLY, type PdfWorkerReply, type PdfWorkerRequest } from "./pdfRenderPool";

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

let doc: Loaded | null = null;
let scale = 2;
let quality = 0.88;

// The parser also listens on this thread's port and says "ready" there: our replies carry a mark.
const reply = (message: PdfWorkerReply) => (self as unknown as Worker).postMessage({ ...message, [RENDERER_REPLY]: true });
const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function open(bytes: ArrayBuffer, s: number, q: number) {
  scale = s;
  quality = q;
  const task = getDocument({ data: new Uint8Array(bytes), ownerDocument: workerDocument as unknown as Document, isOffscreenCanvasSupported: true });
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

self.onmessage = async (e: MessageEvent<PdfWorkerRequest>) => {
  const m = e.data;
  if (!m || typeof m !== "object" || !("type" in m)) return;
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
  }
};
