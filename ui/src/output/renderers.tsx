// The renderers of the output windows, fed from the page's own copy of the live fields: the
// stage display, the lower third and the audience window's operator menu.
import type { ComponentType } from "react";
import type { ContentRecord, LiveSnapshot, OutputType } from "../live/types";
import { ipc } from "../bridge";
import { OUTPUT_TYPES } from "../bridge/contract";
import { OperatorMenu } from "./operator/OperatorMenu";
import { LowerThirdPage } from "./lowerthird/LowerThirdPage";
import { StageDisplay as StageView } from "./stage/StageDisplay";

/** The output type named by the page's fragment. */
export function outputTypeOf(hash: string): OutputType {
  return OUTPUT_TYPES.find((o) => o.type !== "main" && hash.includes(`type=${o.type}`))?.type ?? "main";
}

// The plain text of an item, for the console's small monitors.
const stripTags = (html: string) =>
  html.replace(/<br\s*\/?>/gi, "\n").replace(/<\/(p|div|h[1-6]|li)>/gi, "\n").replace(/<[^>]*>/g, "").replace(/\n{3,}/g, "\n\n").trim();

const str = (v: unknown) => (typeof v === "string" ? v : "");

export interface ShownText {
  text: string;
  caption: string;
}

/** The text a content record shows at a slide; the override text wins when there is one. */
export function contentText(content: ContentRecord | null | undefined, slide: number, overrideText = ""): ShownText {
  if (!content) return { text: "", caption: "" };
  const rec = content as Record<string, any>;
  switch (content.type) {
    case "bible": {
      const v = rec.verse ?? {};
      const reference = str(v.reference) || (v.book ? `${v.book} ${v.chapter}:${v.verse}` : "");
      const version = str(v.version) || str(v.translation);
      return { text: overrideText || str(v.text), caption: [reference, version].filter(Boolean).join(" ") };
    }
    case "songs": {
      const lyrics = Array.isArray(rec.song?.lyrics) ? (rec.song.lyrics as unknown[]) : [];
      const at = typeof rec.slide === "number" ? rec.slide : slide;
      const text = overrideText || str(rec.slideText) || str(lyrics[at]);
      return { text, caption: str(rec.song?.title) };
    }
    case "notes":
      return { text: overrideText || stripTags(str(rec.note?.content)), caption: str(rec.note?.title) };
    case "browser":
      return { text: "", caption: str(rec.url) };
    case "speaker_tag":
      return { text: str(rec.speakerName), caption: str(rec.speakerTitle) };
    default:
      return { text: overrideText, caption: "" };
  }
}

/** The audience window's operator menu: what the window shows and whether its bridge is there. */
export function AudienceMenu({ s }: { s: LiveSnapshot }) {
  const bridge = ipc();
  return (
    <OperatorMenu
      type="main"
      bridge={bridge}
      heading={<>PROJECTION: <span style={{ color: s.isProjecting && !s.isClear ? "#4ade80" : "#fbbf24" }}>{s.isBlackout ? "BLACKOUT" : s.isProjecting && !s.isClear ? "LIVE" : "STANDBY"}</span></>}
      extra={<span>BRIDGE: <span style={{ color: bridge ? "#4ade80" : "#f87171" }}>{bridge ? "OK" : "FAULT"}</span></span>}
    />
  );
}

/** What the stage display shows of the page's copy; a change of anything else does not draw it. */
export const STAGE_FIELDS = [
  "previewItem", "previewResolvedContent", "activeTab", "liveTab", "liveItem", "previewSlide", "liveSlide", "resolvedContent", "projectorStyle",
  "liveOverrides", "liveBgImage", "liveBgVideo", "appSettings", "isInstant",
] as const satisfies readonly (keyof LiveSnapshot)[];

/** What the lower third shows of the page's copy. */
export const LOWER_THIRD_FIELDS = [
  "isProjecting", "isClear", "resolvedContent", "liveSpeakerTag", "liveSlide", "liveOverrideText", "isBlackout", "projectorStyle", "liveBgImage",
  "liveBgVideo", "appSettings", "speakerImageOverlayUrl", "isInstant",
] as const satisfies readonly (keyof LiveSnapshot)[];

/** The stage display: the preview feed while the console previews something, else the live feed. */
export function StageDisplay({ s }: { s: Pick<LiveSnapshot, (typeof STAGE_FIELDS)[number]> }) {
  const app = s.appSettings ?? {};
  const previewing = Boolean(s.previewItem) || s.previewResolvedContent !== null;
  return (
    <StageView
      feedSource={previewing ? "preview" : "live"}
      activeTab={previewing ? s.activeTab : s.liveTab}
      currentItem={s.previewItem || s.liveItem}
      currentSlide={s.previewItem ? s.previewSlide ?? 0 : s.liveSlide}
      resolvedContent={s.previewResolvedContent ?? s.resolvedContent}
      styleSettings={s.projectorStyle}
      overrides={s.liveOverrides}
      liveBgImage={s.liveBgImage}
      liveBgVideo={s.liveBgVideo}
      defaultBgImage={app.defaultBgImage}
      defaultBgVideo={app.defaultBgVideo}
      contentBackgrounds={app.contentBackgrounds}
      isInstant={s.isInstant}
    />
  );
}

/** The lower third: what is live, as a band or graphic on a transparent page. */
export function LowerThird({ s }: { s: Pick<LiveSnapshot, (typeof LOWER_THIRD_FIELDS)[number]> }) {
  const app = s.appSettings ?? {};
  const live = s.isProjecting && !s.isClear ? s.resolvedContent : null;
  return (
    <LowerThirdPage
      resolvedContent={live}
      speakerTag={s.liveSpeakerTag}
      liveSlide={s.liveSlide}
      liveOverrideText={s.liveOverrideText}
      isBlackout={s.isBlackout}
      styleSettings={s.projectorStyle}
      liveBgImage={s.liveBgImage}
      liveBgVideo={s.liveBgVideo}
      defaultBgImage={app.defaultBgImage}
      defaultBgVideo={app.defaultBgVideo}
      contentBackgrounds={app.contentBackgrounds}
      speakerImageOverlayUrl={s.speakerImageOverlayUrl}
      isInstant={s.isInstant}
    />
  );
}

/** The output windows drawn here, one row each: the renderer and the live fields it reads. The audience
 * window is `ProjectionView`. */
export const OUTPUT_RENDERERS: Record<Exclude<OutputType, "main">, { View: ComponentType<{ s: LiveSnapshot }>; fields: readonly (keyof LiveSnapshot)[] }> = {
  stage: { View: StageDisplay, fields: STAGE_FIELDS },
  lowerthird: { View: LowerThird, fields: LOWER_THIRD_FIELDS },
};

/** The renderer of the stage display and the lower third. */
export function selectOutputRenderer(type: Exclude<OutputType, "main">) {
  return OUTPUT_RENDERERS[type].View;
}

/** The fields each of those renderers reads. */
export const OUTPUT_FIELDS = Object.fromEntries(
  Object.entries(OUTPUT_RENDERERS).map(([type, row]) => [type, row.fields]),
) as Record<Exclude<OutputType, "main">, readonly (keyof LiveSnapshot)[]>;
