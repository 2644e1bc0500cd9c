// pdf.js's data files: the predefined CMaps (text in fonts that are not embedded and use one of
// Adobe's encodings), the standard fonts' files, the wasm decoders (JPEG 2000, JBIG2, ICC colour)
// and the default CMYK colour profile. The page build ships pdfjs-dist's folders of them under
// PDF_DATA_DIR beside index.html; pdf.js fetches a file from there only when a document needs it.

export const PDF_DATA_DIR = "pdfjs";

/** Each folder of pdfjs-dist the page build ships, and the document option that gives its address. */
export const PDF_DATA_FOLDERS = [
  { folder: "cmaps", option: "cMapUrl" },
  { folder: "standard_fonts", option: "standardFontDataUrl" },
  { folder: "wasm", option: "wasmUrl" },
  { folder: "iccs", option: "iccUrl" },
] as const;

type DataOption = (typeof PDF_DATA_FOLDERS)[number]["option"];

export type PdfDataOptions = Record<DataOption, string> & { cMapPacked: true; useWorkerFetch: true };

/** The address of the shipped data (with its trailing slash), from the page's own. */
export function pdfDataRoot(pageUrl: string = document.baseURI): string {
  return new URL(`${PDF_DATA_DIR}/`, pageUrl).href;
}

/**
 * The options of every document opened for drawing: where its data files are (root from
 * pdfDataRoot). pdf.js's parser fetches them itself, on its own thread; pdf.js would otherwise
 * fetch only http(s) addresses there and ask the thread that opened the document for the others.
 */
export function pdfDataOptions(root: string): PdfDataOptions {
  const urls = Object.fromEntries(PDF_DATA_FOLDERS.map(({ folder, option }) => [option, `${root}${folder}/`])) as Record<DataOption, string>;
  return { ...urls, cMapPacked: true, useWorkerFetch: true };
}
