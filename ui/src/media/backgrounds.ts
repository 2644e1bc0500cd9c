// The backgrounds library's rules: which files it takes, how an import of several runs, how cards
// are selected, and how content-kind assignments mark a card.
import type { MediaItem } from "./mediaService";
import { UPLOAD_LIMIT } from "./mediaService";
import { toRawMediaUrl } from "../content/mediaLocation";

export type BackgroundKind = "image" | "video" | "audio";

export const BACKGROUND_KINDS: Record<BackgroundKind, readonly string[]> = {
  image: ["jpg", "jpeg", "png", "gif", "webp", "bmp", "svg"],
  video: ["mp4", "webm", "mov", "avi", "mkv"],
  audio: ["mp3", "wav", "ogg", "flac", "m4a", "aac"],
};

export function backgroundKindOf(name: string): BackgroundKind | undefined {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return undefined;
  const ext = name.slice(dot + 1).toLowerCase();
  return (Object.keys(BACKGROUND_KINDS) as BackgroundKind[]).find((k) => BACKGROUND_KINDS[k].includes(ext));
}

export const categoryOf = (kind: BackgroundKind | undefined) => (kind === "audio" ? "worship" : "background");


export const refusedText = (names: readonly string[]) => "Not a supported background file: " + names.join(", ");

export interface ImportOutcome {
  imported: number;
  error?: string;
}

/** The first file over 5 GB, by its error text. */
export function oversizeBackground(files: readonly { name: string; size: number }[]): string | undefined {
  const big = files.find((f) => f.size > UPLOAD_LIMIT);
  return big ? `${big.name} is larger than the 5 GB limit.` : undefined;
}

/**
 * Imports the files in order. The first file over 5 GB stops it before anything is imported; a failing
 * file stops it there and leaves the earlier imports in the library.
 */
export async function importBackgrounds<F extends { name: string; size: number }>(
  files: readonly F[],
  upload: (file: F, category: string, kind: BackgroundKind) => Promise<unknown>,
  onProgress: (done: number, total: number) => void = () => {},
): Promise<ImportOutcome> {
  const big = oversizeBackground(files);
  if (big) return { imported: 0, error: big };
  let done = 0;
  for (const f of files) {
    const kind = backgroundKindOf(f.name) ?? "image";
    try {
      await upload(f, categoryOf(kind), kind);
    } catch (e) {
      const message = (e instanceof Error ? e.message : String(e ?? "")) || "Failed to import background";
      console.error(`[AddBackgroundModal] Import failed: ${message}`);
      return { imported: done, error: message };
    }
    done++;
    onProgress(done, files.length);
  }
  return { imported: done };
}

/** Card selection: Ctrl/Cmd toggles, Shift adds the range from the anchor, a plain click clears. */
export function nextSelection(
  shown: readonly string[],
  selected: ReadonlySet<string>,
  anchor: string | null,
  id: string,
  mods: { toggle?: boolean; range?: boolean },
): { selected: Set<string>; anchor: string | null } {
  if (mods.range) {
    const a = anchor ? shown.indexOf(anchor) : -1;
    const b = shown.indexOf(id);
    if (a < 0 || b < 0) return { selected: new Set([id]), anchor: id };
    const [lo, hi] = a < b ? [a, b] : [b, a];
    return { selected: new Set([...selected, ...shown.slice(lo, hi + 1)]), anchor: id };
  }
  if (mods.toggle) {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return { selected: next, anchor: id };
  }
  return { selected: new Set(), anchor };
}

/** A second click on the same card within 300 ms is a double click; it is then forgotten. */
export function createClickWindow(now: () => number, windowMs = 300) {
  let last: { id: string; at: number } | null = null;
  return (id: string): boolean => {
    const t = now();
    if (last && last.id === id && t - last.at < windowMs) {
      last = null;
      return true;
    }
    last = { id, at: t };
    return false;
  };
}

export const CONTENT_KINDS = [
  { kind: "bible", color: "#22c55e", label: "Bible" },
  { kind: "songs", color: "#eab308", label: "Lyrics" },
  { kind: "notes", color: "#3b82f6", label: "Notes" },
] as const;

/** The border that marks the content kinds a card is the background of. */
export function assignedBorder(colors: readonly string[]): Record<string, string> {
  if (colors.length === 0) return {};
  if (colors.length === 1) return { border: `2px solid ${colors[0]}` };
  const n = colors.length;
  const pct = (i: number) => (i === n ? "100%" : `${((i / n) * 100).toFixed(2)}%`);
  const stops = colors.map((c, i) => `${c} ${pct(i)} ${pct(i + 1)}`).join(", ");
  return { border: "2px solid transparent", borderImage: `linear-gradient(to right, ${stops}) 1` };
}

export const assignedTooltip = (labels: readonly string[]) => "Background for " + labels.join(" + ");

export function matchesAssignment(
  assigned: { url?: string } | undefined,
  item: Pick<MediaItem, "url">,
  matchesMediaItem: (url: string, item: Pick<MediaItem, "url">) => boolean,
): boolean {
  const url = assigned?.url ?? "";
  if (!url) return false;
  if (matchesMediaItem(url, item)) return true;
  const a = toRawMediaUrl(url), b = toRawMediaUrl(item.url ?? "");
  return !!a && a === b;
}

/** The name of an image snapped from a video: its name without the last extension, "(Frame)". */
export function frameName(videoName: string): string {
  const dot = videoName.lastIndexOf(".");
  return (dot > 0 ? videoName.slice(0, dot) : videoName) + " (Frame)";
}
