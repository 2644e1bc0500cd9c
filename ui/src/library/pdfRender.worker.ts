// One renderer of a PDF import's pool: its own pdf.js document over a copy of the file's bytes,
// parsed, drawn on an OffscreenCanvas and encoded as JPEG here, off the page's thread. It lives
// across imports, one document at a time.
// pdf.js's parser is loaded into this thread (it registers itself as `globalThis.pdfjsWorker`), so
// the document is parsed here rather than in one more worker of its own per renderer.
import "pdfjs-dist/build/pdf.worker.min.mjs";
import { getDocument } from "pdfjs-dist";
import { pdfDataOptions } from "./pdfRenderData";
import { RENDERER_REPLY, type PdfWorkerReply, type PdfWorkerRequest } from "./pdfRenderPool";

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

/** Lets go of the open document, its pages and its parser. */
async function close() {
  const open = doc;
  doc = null;
  try {
    await open?.destroy();
  } catch {
    // Nothing of it is used again.
  }
}

/** Opens a document; `dataRoot` is where pdf.js's data files are (none for the first drawing's document, which needs none). */
async function open(file: Blob, s: number, q: number, dataRoot?: string) {
  await close();
  scale = s;
  quality = q;
  const data = new Uint8Array(await file.arrayBuffer());
  const task = getDocument({
    data,
    ...(dataRoot ? pdfDataOptions(dataRoot) : {}),
    ownerDocument: workerDocument as unknown as Document,
    isOffscreenCanvasSupported: true,
  });
  doc = await task.promise;
  return doc.numPages;
}

// One canvas for every page this renderer draws: a new canvas costs far more than the page's
// drawing (its memory is set up on first use). A page of another size resizes it, which clears it.
let surface: { canvas: OffscreenCanvas; context: OffscreenCanvasRenderingContext2D } | null = null;

function canvasOf(width: number, height: number) {
  if (!surface) {
    const canvas = new OffscreenCanvas(width, height);
    // Opaque, and in memory rather than on the graphics process: pdf.js paints every page's white
    // ground first, JPEG has no alpha to keep, and the picture is read back once for encoding.
    const context = canvas.getContext("2d", { alpha: false, willReadFrequently: true });
    if (!context) throw new Error("Canvas 2D context unavailable");
    surface = { canvas, context };
  } else if (surface.canvas.width !== width || surface.canvas.height !== height) {
    surface.canvas.width = width;
    surface.canvas.height = height;
  } else {
    // Where reset() is missing, pdf.js sets its own transform and ground for every page anyway.
    if (typeof surface.context.reset === "function") surface.context.reset();
  }
  return surface;
}

/** The page drawn and encoded as JPEG. */
async function render(index: number): Promise<Blob> {
  if (!doc) throw new Error("No document open");
  if (index >= doc.numPages) throw new Error(`No page ${index + 1} in a document of ${doc.numPages}`);
  const page = await doc.getPage(index + 1);
  try {
    const viewport = page.getViewport({ scale });
    const { canvas, context } = canvasOf(Math.floor(viewport.width), Math.floor(viewport.height));
    await page.render({ canvas: canvas as unknown as HTMLCanvasElement, canvasContext: context as unknown as CanvasRenderingContext2D, viewport }).promise;
    return await canvas.convertToBlob({ type: "image/jpeg", quality });
  } finally {
    page.cleanup();
  }
}

async function handle(m: PdfWorkerRequest) {
  if (m.type === "open") {
    try {
      reply({ type: "opened", pages: await open(m.file, m.scale, m.quality, m.data) });
    } catch (err) {
      reply({ type: "failed", message: text(err), name: err instanceof Error ? err.name : "Error" });
    }
  } else if (m.type === "close") {
    await close();
  } else if (m.type === "page") {
    try {
      reply({ type: "page", index: m.index, image: await render(m.index) });
    } catch (err) {
      reply({ type: "pageFailed", index: m.index, message: text(err) });
    }
  }
}

/**
 * A one-page PDF of a line of text in a standard font, 16:9 like most slides: drawn once when the
 * renderer starts with nothing asked of it, so that the first page of the operator's import does
 * not pay for the first use of the parser, the fonts, the canvas and the encoder.
 */
function warmUpPdf(): string {
  const content = "BT /F1 48 Tf 72 160 Td (Kivodex 0123456789) Tj ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 360] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("")}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

/** Requests that came and are not yet handled. */
let waiting = 0;

/** The thread's tasks run before the next step: requests sent meanwhile are counted by then. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The first drawing, made only while nothing else is asked: a renderer started for an import whose
 * document is already here draws that document first (its first page pays the first use instead).
 */
async function warmUp() {
  await nextTask();
  if (waiting > 0) return;
  try {
    await open(new Blob([warmUpPdf()]), scale, quality);
    if (waiting === 0) await render(0);
  } catch (e) {
    console.warn("[PresentationService] The PDF renderer's first drawing failed:", text(e));
  } finally {
    await close();
  }
}

// Requests are handled one after the other, in the order they came, and answered in that order:
// the pool keeps the next page waiting here, so this thread never waits for the page's thread.
// The pool hears once the renderer has started, and then asks for the first pages of an import
// right behind its document.
let queue: Promise<void> = warmUp().then(() => reply({ type: "ready" }));
self.onmessage = (e: MessageEvent<PdfWorkerRequest>) => {
  const m = e.data;
  if (!m || typeof m !== "object" || !("type" in m)) return;
  waiting += 1;
  queue = queue.then(() => handle(m)).finally(() => (waiting -= 1));
};
