// The renderers of the output windows, fed from the page's own copy of the live fields: the
// stage display, the lower third and the audience window's operator menu.
import type { ComponentType } from "react";
import type { ContentRecord, LiveSnapshot, OutputType } from "../live/types";
import { ipc } from "../bridge";
import { tabRow } from "../content/kinds";
import { OUTPUT_TYPES, outputTypeInAddress, outputWindow, type OutputPageName } from "../bridge/outputs";
import { OperatorMenu } from "./operator/OperatorMenu";
import { LowerThirdPage } from "./lowerthird/LowerThirdPage";
import { StageDisplay as StageView } from "./stage/StageDisplay";

/** The output type named by the page's fragment. */
export function outputTypeOf(hash: string): OutputType {
  return outputTypeInAddress(hash);
}

export interface ShownText {
  text: string;
  caption: string;
}

/** The text a content record shows at a slide; the override text wins when there is one. */
export function contentText(content: ContentRecord | null | undefined, slide: number, overrideText = ""): ShownText {
  if (!content) return { text: "", caption: "" };
  // A record is read by the kind of its own type (its aliases are older records' names).
  const own = tabRow(content.type)?.monitorText;
  if (own) return own(content, slide, overrideText);
  if (content.type === "speaker_tag") return { text: content.speakerName ?? "", caption: content.speakerTitle ?? "" };
  return { text: overrideText, caption: "" };
}

/** The audience window's operator menu: what the window shows and whether its bridge is there. */
export function AudienceMenu({ s }: { s: LiveSnapshot }) {
  const bridge = ipc();
  return (
    <OperatorMenu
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

/** A renderer of an output page: the view and the live fields it reads. */
export interface OutputRenderer {
  View: ComponentType<{ s: LiveSnapshot }>;
  fields: readonly (keyof LiveSnapshot)[];
}

/** The output pages drawn here, one row each. The audience page is `ProjectionView`. */
export const PAGE_RENDERERS: Record<Exclude<OutputPageName, "audience">, OutputRenderer> = {
  "stage-display": { View: StageDisplay, fields: STAGE_FIELDS },
  "lower-third": { View: LowerThird, fields: LOWER_THIRD_FIELDS },
};

/** The renderer of a page, none for the audience page. */
export function pageRenderer(page: OutputPageName): OutputRenderer | undefined {
  return (PAGE_RENDERERS as Partial<Record<OutputPageName, OutputRenderer>>)[page];
}

/** The output windows drawn here, by type: each window whose page has a renderer. */
export const OUTPUT_RENDERERS: Readonly<Record<string, OutputRenderer>> = Object.fromEntries(
  OUTPUT_TYPES.flatMap((o) => {
    const r = pageRenderer(o.page);
    return r ? [[o.type, r]] : [];
  }),
);

/** The renderer of a window that is drawn here (the audience page is not). */
export function selectOutputRenderer(type: OutputType): OutputRenderer["View"] {
  const r = pageRenderer(outputWindow(type).page);
  if (!r) throw new Error(`The ${type} output's page is not drawn by a renderer here.`);
  return r.View;
}

/** The fields each of those renderers reads. */
export const OUTPUT_FIELDS: Readonly<Record<string, readonly (keyof LiveSnapshot)[]>> = Object.fromEntries(
  Object.entries(OUTPUT_RENDERERS).map(([type, row]) => [type, row.fields]),
);
