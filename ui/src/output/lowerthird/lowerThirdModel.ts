// The lower third's rules apart from drawing: the mode and texts a live item gives, the mode
// records with their fallbacks, band colour and height, and the fit scale of long texts.
import { verseReferenceText } from "../../bible/verseFormat";
import { noteSlideAt, songSlideText } from "../render/SlideContent";
import { slideText } from "../../content/noteSlides";
import { defaultLowerThird } from "../../settings/defaults";
import { isNoteContent, isSongContent, isVerseContent } from "../../content/records";
import type { ContentRecord } from "../../content/shown";

export type LowerThirdModeName = "speaker_tag" | "scripture" | "lyric" | "sermon_point";
export const LOWER_THIRD_MODES: readonly LowerThirdModeName[] = ["speaker_tag", "scripture", "lyric", "sermon_point"];

export interface LowerThirdMode {
  fontSize?: number;
  fontColor?: string;
  fontWeight?: string;
  backgroundColor?: string;
  backgroundOpacity?: number;
  alignment?: string;
  showBand?: boolean;
  refFontSize?: number;
  refFontColor?: string;
  backgroundAssetUrl?: string;
}

export interface LowerThirdSettings {
  enabled?: boolean;
  position?: string;
  currentMode?: string;
  bandHeight?: string;
  bandOpacity?: number;
  bandColor?: string;
  modes?: Partial<Record<string, LowerThirdMode>>;
  [field: string]: unknown;
}

/** The stored defaults of the lower-third settings. */
export const defaultLowerThirdSettings = (): LowerThirdSettings => defaultLowerThird() as unknown as LowerThirdSettings;

export const SAMPLE_SPEAKER_NAME = "Jordan Avery";
export const SAMPLE_SPEAKER_TITLE = "Lead Pastor\nRiverside Fellowship";
export const SAMPLE_REFERENCE = "Sunday Worship Experience";
export const SAMPLE_VERSE = "Let the word of Christ dwell in you richly in all wisdom; teaching and admonishing one another in psalms and hymns.";

/** Which content type each mode takes its transitions and background from. */
export const MODE_CONTENT_TYPE: Record<string, string | undefined> = { scripture: "bible", lyric: "songs", sermon_point: "notes", speaker_tag: undefined };

/** The mode's record, or the drawing's fallback when the settings lack it. */
export function modeRecord(settings: LowerThirdSettings | null | undefined, mode: string): LowerThirdMode {
  const stored = settings?.modes?.[mode];
  if (stored) return stored;
  return {
    fontSize: mode === "speaker_tag" ? 38 : mode === "scripture" ? 36 : 42,
    fontColor: "#FFFFFF",
    fontWeight: "bold",
    backgroundColor: "#000000",
    backgroundOpacity: 85,
    showBand: true,
    ...(mode === "scripture" ? { refFontSize: 22, refFontColor: "#FACC15" } : {}),
  };
}

/** The band colour: the mode's colour with its opacity as two hex alpha digits (85 → "d9"). */
export function bandColour(colour: string | undefined, opacity: number | undefined): string {
  const b = typeof opacity === "number" && Number.isFinite(opacity) ? Math.min(100, Math.max(0, opacity)) : 85;
  return `${colour || "#000000"}${Math.round((b / 100) * 255).toString(16).padStart(2, "0")}`;
}

const HEIGHTS: Record<string, number> = { compact: 16, normal: 24, tall: 32 };
/** The band's height in percent of the area. */
export const bandHeightPercent = (h: string | undefined) => HEIGHTS[h ?? ""] ?? 24;

/** Long scripture and sermon texts shrink into the band, never below half (a quarter in previews). */
export function fitScale(bandHeight: number, contentHeight: number, anchor: "window" | "contain"): number {
  if (!(bandHeight > 0) || !(contentHeight > bandHeight)) return 1;
  return Math.max((bandHeight - 12) / contentHeight, anchor === "window" ? 0.5 : 0.25);
}

/** The verse number or range a reference names after its colon ("John 3:16-18" → "16-18"). */
export function leadingVerseNumber(reference: string | undefined): string | undefined {
  return /:\s*(\d+(?:\s*-\s*\d+)?)/.exec(reference ?? "")?.[1]?.replace(/\s+/g, "");
}

export interface LowerThirdFeed {
  mode: LowerThirdModeName;
  titleText: string;
  bodyText: string;
  referenceText: string;
  speakerImage?: string;
  speakerShowImage?: boolean;
  speakerTimer?: number;
  /** A change of this starts the band's appearance and its dismissal again. */
  version?: unknown;
}

type Content = ContentRecord;

const asMode = (m: unknown): LowerThirdModeName => (LOWER_THIRD_MODES as readonly unknown[]).includes(m) ? (m as LowerThirdModeName) : "speaker_tag";

/**
 * What the lower third shows for a live item. A speaker tag shows what its fields held: a live
 * tag never borrows the sample texts. With `samples` (the console's and the settings' previews),
 * a tag with neither name nor title, or an item the lower third cannot show, gives the sample
 * speaker tag; without, such an item gives nothing (the keyed output).
 */
export function lowerThirdFeed(
  content: Content | null | undefined,
  liveSlide: number,
  overrideText: string,
  settings: LowerThirdSettings | null | undefined,
  samples = false,
): LowerThirdFeed | null {
  const c = content ?? null;
  if (c?.type === "speaker_tag") {
    const name = c.speakerName ?? "";
    const title = c.speakerTitle ?? "";
    const unset = samples && !name.trim() && !title.trim();
    return {
      mode: "speaker_tag",
      titleText: unset ? SAMPLE_SPEAKER_NAME : name,
      bodyText: unset ? SAMPLE_SPEAKER_TITLE : title,
      referenceText: c.speakerSocial ?? "",
      speakerImage: c.speakerImage ?? "",
      speakerShowImage: c.speakerShowImage !== false,
      speakerTimer: c.speakerTimer ?? 0,
      version: c.version ?? c,
    };
  }
  if (isVerseContent(c) && c.verse) {
    const reference = verseReferenceText(c.verse);
    return { mode: "scripture", titleText: reference, referenceText: reference, bodyText: overrideText || (c.verse.text ?? c.verse.content ?? "") };
  }
  if (isSongContent(c)) {
    const at = c.slide ?? liveSlide;
    return { mode: "lyric", titleText: songSlideText(c, at) || overrideText || "", bodyText: "", referenceText: "" };
  }
  if (isNoteContent(c)) {
    const content = c.note?.content ?? "";
    const plain = c.note?.isPlainText === true;
    const asText = (t: string) => (plain ? t.trim() : slideText(t));
    const { slides, html } = noteSlideAt(content, liveSlide, plain);
    const body = slides.length > 1 ? asText(html) : overrideText ? asText(overrideText) : asText(content);
    return { mode: "sermon_point", titleText: c.note?.title || "Notes", bodyText: body, referenceText: "" };
  }
  if (c && overrideText) return { mode: "lyric", titleText: overrideText, bodyText: "", referenceText: "" };
  if (!samples) return null;
  return { mode: asMode(settings?.currentMode), titleText: SAMPLE_SPEAKER_NAME, bodyText: SAMPLE_SPEAKER_TITLE, referenceText: SAMPLE_REFERENCE };
}
