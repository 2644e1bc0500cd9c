// Custom and downloaded fonts as font faces of this page, and their upload and removal.

import { ipc, type IpcRenderer } from "../bridge";
import { ingestFontFiles, FONT_FORMATS, type CustomFont, type FileLike, type FontIngestResult } from "./fontIngest";

const TAG = "[FontService]";

export interface FontServiceDeps {
  bridge: () => IpcRenderer | undefined;
  /** The document's font set. */
  fonts: () => FontFaceSet;
  /** A page-loadable address of a local file. */
  fileUrl: (path: string) => string;
  createFace: (family: string, source: string) => FontFace;
}

function defaultFileUrl(path: string): string {
  const host = typeof window !== "undefined" ? window.electron : undefined;
  return host?.convertFileSrc ? host.convertFileSrc(path) : path;
}

export function fontSource(path: string, fileUrl: (p: string) => string): string {
  const address = fileUrl(path.replace(/^file:\/\//, ""));
  const dot = path.lastIndexOf(".");
  const format = dot >= 0 ? FONT_FORMATS[path.slice(dot + 1).toLowerCase()] : undefined;
  return format ? `url("${address}") format("${format}")` : `url("${address}")`;
}

export class FontService {
  private registered = new Map<string, FontFace>();

  constructor(private deps: FontServiceDeps) {}

  private bridge(): IpcRenderer {
    const b = this.deps.bridge();
    if (!b) throw new Error("Command bridge unavailable");
    return b;
  }

  async registerFont(font: CustomFont): Promise<boolean> {
    if (this.registered.has(font.name)) return true;
    try {
      const face = this.deps.createFace(font.name, fontSource(font.path, this.deps.fileUrl));
      await face.load();
      this.deps.fonts().add(face);
      this.registered.set(font.name, face);
      console.log(`${TAG} Registered custom font: ${font.name}`);
      return true;
    } catch (e) {
      console.error(`${TAG} Failed to register font ${font.name}:`, e);
      return false;
    }
  }

  async listCustomFonts(): Promise<CustomFont[]> {
    const list = await this.bridge().font_get_custom();
    return Array.isArray(list) ? list : [];
  }

  async registerAllCustomFonts(): Promise<void> {
    if (!this.deps.bridge()) return;
    try {
      const fonts = await this.listCustomFonts();
      await Promise.all(fonts.map((f) => this.registerFont(f)));
      console.log(`${TAG} Initialized ${fonts.length} custom fonts`);
    } catch (e) {
      console.error(`${TAG} Failed to load custom fonts:`, e);
    }
  }

  uploadAndRegisterFonts(files: FileLike[]): Promise<FontIngestResult> {
    return ingestFontFiles(files, {
      listInstalled: () => this.listCustomFonts(),
      upload: (filename, bytes) => this.bridge().font_upload({ buffer: bytes, filename }),
      register: (font) => this.registerFont(font),
    });
  }

  async deleteFont(font: CustomFont): Promise<void> {
    await this.bridge().font_delete({ path: font.path });
    const face = this.registered.get(font.name);
    if (face) {
      try {
        this.deps.fonts().delete(face);
      } catch (e) {
        console.warn(`${TAG} Could not un-register ${font.name}:`, e);
      }
    }
    this.registered.delete(font.name);
    console.log(`${TAG} Deleted custom font: ${font.name}`);
  }

  getRegisteredFontNames(): string[] {
    return [...this.registered.keys()];
  }
}

export const fontService = new FontService({
  bridge: ipc,
  fonts: () => document.fonts,
  fileUrl: defaultFileUrl,
  createFace: (family, source) => new FontFace(family, source),
});

/** Fallback when the popular web-font list cannot be read. */
export const FALLBACK_GOOGLE_FONTS = [
  "Roboto", "Open Sans", "Lato", "Montserrat", "Poppins", "Oswald", "Raleway", "Nunito", "PT Sans", "Source Sans Pro",
  "Ubuntu", "Playfair Display", "Merriweather", "Noto Sans", "Quicksand", "Work Sans", "Rubik", "Fira Sans",
  "Josefin Sans", "Mulish", "DM Sans", "Sora", "Outfit", "Libre Baskerville", "Crimson Text", "EB Garamond", "Anton",
  "Pacifico", "Great Vibes", "Dancing Script", "Caveat", "Rajdhani", "Prompt", "Karla", "Fira Code",
];
