// The lower-third window's page: transparent from edge to edge, showing what is live (never the
// console's preview) as a band or graphic, with the hidden operator menu.
import { useEffect, useLayoutEffect } from "react";
import { ipc, type IpcRenderer } from "../../bridge";
import type { Clock } from "../../core/clock";
import { useResolvedBackground } from "../render/background";
import type { StyleSettings } from "../../content/textStyle";
import { OperatorMenu } from "../operator/OperatorMenu";
import { swallowOutputKeys, toggleFullscreen } from "../operator/operatorControls";
import { defaultLowerThirdSettings, lowerThirdFeed, MODE_CONTENT_TYPE, type LowerThirdSettings } from "./lowerThirdModel";
import { LowerThirdView } from "./LowerThirdView";
import type { ContentRecord } from "../../content/shown";

export interface LowerThirdPageProps {
  resolvedContent: ContentRecord | null;
  /** The speaker tag put up from the console; while set it shows in place of the live content's band. */
  speakerTag?: ContentRecord | null;
  liveSlide: number;
  liveOverrideText: string;
  isBlackout?: boolean;
  styleSettings: StyleSettings | null | undefined;
  liveBgImage?: string;
  liveBgVideo?: string;
  defaultBgImage?: string;
  defaultBgVideo?: string;
  contentBackgrounds?: Record<string, { url: string; type: string }> | null;
  speakerImageOverlayUrl?: string;
  isInstant?: boolean;
  bridge?: IpcRenderer;
  clock?: Clock;
}

const TRANSPARENT = ["background", "backgroundColor"] as const;

/** Makes the document, its body and the page root transparent while the page lives. */
function useTransparentDocument(): void {
  useLayoutEffect(() => {
    const els = [document.documentElement, document.body, document.getElementById("root")].filter((e): e is HTMLElement => !!e);
    const saved = els.map((el) => TRANSPARENT.map((k) => el.style[k]));
    for (const el of els) {
      el.style.background = "transparent";
      el.style.backgroundColor = "transparent";
    }
    return () => els.forEach((el, i) => TRANSPARENT.forEach((k, j) => (el.style[k] = saved[i][j])));
  }, []);
}

export function LowerThirdPage(p: LowerThirdPageProps) {
  const bridge = p.bridge ?? ipc();
  useTransparentDocument();
  useEffect(() => swallowOutputKeys(), []);
  const style = p.styleSettings ?? {};
  const settings: LowerThirdSettings = { ...((style.lowerThird as LowerThirdSettings | undefined) ?? defaultLowerThirdSettings()), enabled: true };
  const feed = p.isBlackout
    ? null
    : p.speakerTag
      ? lowerThirdFeed(p.speakerTag, 0, "", settings)
      : lowerThirdFeed(p.resolvedContent, p.liveSlide, p.liveOverrideText, settings);
  const bg = useResolvedBackground({
    contentType: MODE_CONTENT_TYPE[feed?.mode ?? ""],
    assignments: p.contentBackgrounds,
    bgImage: p.liveBgImage,
    bgVideo: p.liveBgVideo,
    defaultBgImage: p.defaultBgImage,
    defaultBgVideo: p.defaultBgVideo,
  });
  return (
    <div className="kivo-lower-third-page" data-live={String(!!feed)} onDoubleClick={() => toggleFullscreen(bridge)} style={{ position: "fixed", inset: 0, background: "transparent" }}>
      {feed && (
        <LowerThirdView
          {...feed}
          settings={settings}
          styleSettings={style}
          liveBgImage={bg.finalBgImage}
          liveBgVideo={bg.finalBgVideo}
          speakerImageOverlayUrl={p.speakerImageOverlayUrl}
          isInstant={p.isInstant}
          clock={p.clock}
        />
      )}
      <OperatorMenu bridge={bridge} pinSwitch corner={{ width: 48, height: 96 }} heading={<>L-Third <span style={{ opacity: 0.7 }}>{feed?.mode ?? settings.currentMode ?? "speaker_tag"}</span></>} />
    </div>
  );
}
