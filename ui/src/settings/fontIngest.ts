// Taking picked font files and font packs apart: what each candidate is, and why one is skipped.

import JSZip from "jszip";

export interface CustomFont {
  name: string;
  path: string;
}

export type SkipReason = "unsupported-format" | "font-collection" | "not-a-font" | "already-installed" | "no-fonts-in-archive";

export interface FontIngestResult {
  fonts: CustomFont[];
  skipped: { filename: string; reason: SkipReason }[];
  failed: { filename: string; message: string }[];
}

export const SKIP_REASON_TEXT: Record<SkipReason, string> = {
  "unsupported-format": "not a format this app can render",
  "font-collection": "a font collection (.ttc/.otc) — extract the individual fonts first",
  "not-a-font": "not a font file",
  "already-installed": "already installed",
  "no-fonts-in-archive": "contained no usable fonts",
};

export const ACCEPTED_EXTENSIONS = [".ttf", ".otf", ".woff", ".woff2"];
export const REFUSED_EXTENSIONS = [".ttc", ".otc", ".dfont", ".eot", ".pfb", ".pfm", ".fon", ".suit"];
export const MAX_PACK_DEPTH = 2;
export const MAX_PACK_ENTRIES = 500;

export const FONT_FORMATS: Record<string, string> = { ttf: "truetype", otf: "opentype", woff: "woff", woff2: "woff2" };

export type FontKind = "woff" | "woff2" | "opentype" | "truetype" | "collection";

export function fontKind(bytes: Uint8Array): FontKind | null {
  if (bytes.length < 4) return null;
  const tag = String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]);
  if (tag === "wOFF") return "woff";
  if (tag === "wOF2") return "woff2";
  if (tag === "OTTO") return "opentype";
  if (tag === "ttcf") return "collection";
  if (tag === "true" || tag === "typ1") return "truetype";
  if (bytes[0] === 0 && bytes[1] === 1 && bytes[2] === 0 && bytes[3] === 0) return "truetype";
  return null;
}

const lower = (s: string) => s.toLowerCase();
const hasExt = (name: string, exts: string[]) => exts.some((e) => lower(name).endsWith(e));

/** The name less its last extension. */
export function stripExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : dot === 0 ? "" : name;
}

export function skipSummary(skipped: FontIngestResult["skipped"]): string {
  if (skipped.length === 0) return "";
  const first = `${skipped[0].filename} — ${SKIP_REASON_TEXT[skipped[0].reason]}`;
  return skipped.length > 1 ? `${first} (+${skipped.length - 1} more)` : first;
}

export interface IngestDeps {
  /** The installed fonts' names, for de-duplication. */
  listInstalled: () => Promise<CustomFont[]>;
  /** Stores one font file; the reply is the stored font. */
  upload: (filename: string, bytes: Uint8Array) => Promise<CustomFont | null | undefined>;
  /** Makes a stored font usable in the page. */
  register: (font: CustomFont) => Promise<unknown>;
  now?: () => number;
}

export interface FileLike {
  name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

const TAG = "[FontService]";
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Ingests picked files and packs; every file's outcome is in the result, nothing throws. */
export async function ingestFontFiles(files: FileLike[], deps: IngestDeps): Promise<FontIngestResult> {
  const result: FontIngestResult = { fonts: [], skipped: [], failed: [] };
  const installed = new Set<string>();
  try {
    for (const f of await deps.listInstalled()) installed.add(lower(f.name));
  } catch (e) {
    console.warn(`${TAG} Could not read installed fonts for de-duplication:`, e);
  }
  const now = deps.now ?? Date.now;

  const candidate = async (name: string, bytes: Uint8Array, fromPack: boolean) => {
    const kind = fontKind(bytes);
    if (hasExt(name, REFUSED_EXTENSIONS) || kind === "collection") {
      const collection = kind === "collection" || hasExt(name, [".ttc", ".otc", ".dfont"]);
      result.skipped.push({ filename: name, reason: collection ? "font-collection" : "unsupported-format" });
      return;
    }
    if (!kind) {
      if (!fromPack) {
        console.warn(`${TAG} Not a recognised font file: ${name}`);
        result.skipped.push({ filename: name, reason: "not-a-font" });
      }
      return;
    }
    let fileName = name;
    if (!hasExt(name, ACCEPTED_EXTENSIONS)) {
      const ext = kind === "opentype" ? "otf" : kind === "truetype" ? "ttf" : kind;
      fileName = `${stripExtension(name) || "font"}.${ext}`;
    }
    const base = stripExtension(fileName);
    if (installed.has(lower(base))) {
      result.skipped.push({ filename: name, reason: "already-installed" });
      return;
    }
    const reply = await deps.upload(`${now()}_${fileName}`, bytes);
    if (reply && reply.path) {
      installed.add(lower(base));
      await deps.register(reply);
      result.fonts.push(reply);
    }
  };

  const pack = async (packName: string, data: Uint8Array, depth: number) => {
    let zip: JSZip;
    try {
      zip = await JSZip.loadAsync(data);
    } catch (e) {
      console.error(`${TAG} Failed to extract zip archive ${packName}:`, e);
      result.failed.push({ filename: packName, message: `Could not open archive: ${packName}` });
      return;
    }
    const before = result.fonts.length + result.skipped.length;
    const candidates: { name: string; entry: JSZip.JSZipObject }[] = [];
    const nested: { name: string; entry: JSZip.JSZipObject }[] = [];
    let looked = 0;
    for (const entry of Object.values(zip.files)) {
      if (entry.dir) continue;
      if (looked >= MAX_PACK_ENTRIES) break;
      looked++;
      const last = entry.name.split(/[/\\]/).pop() ?? "";
      const name = last === "." || last === ".." ? "" : last;
      if (!name || name.startsWith(".") || entry.name.includes("__MACOSX")) continue;
      (lower(name).endsWith(".zip") ? nested : candidates).push({ name, entry });
    }
    for (const c of candidates) {
      try {
        await candidate(c.name, await c.entry.async("uint8array"), true);
      } catch (e) {
        console.error(`${TAG} Failed to install ${c.name} from ${packName}:`, e);
        result.failed.push({ filename: c.name, message: message(e) });
      }
    }
    if (depth < MAX_PACK_DEPTH) {
      for (const n of nested) {
        try {
          await pack(n.name, await n.entry.async("uint8array"), depth + 1);
        } catch (e) {
          console.error(`${TAG} Failed to process ${n.name}:`, e);
          result.failed.push({ filename: n.name, message: message(e) });
        }
      }
    }
    if (result.fonts.length + result.skipped.length === before && nested.length === 0) {
      console.warn(`${TAG} No font files found in zip: ${packName}`);
      result.skipped.push({ filename: packName, reason: "no-fonts-in-archive" });
    }
  };

  for (const file of files) {
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (lower(file.name).endsWith(".zip")) await pack(file.name, bytes, 1);
      else await candidate(file.name, bytes, false);
    } catch (e) {
      console.error(`${TAG} Failed to process ${file.name}:`, e);
      result.failed.push({ filename: file.name, message: message(e) });
    }
  }
  return result;
}
