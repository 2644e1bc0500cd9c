// The live background as both the live monitor and the audience window draw it: resolved from the
// live fields they are both given, and faded out while the games tab is live.
import { memo, type ReactNode } from "react";
import type { Clock } from "../../core/clock";
import { isLiveColorSet, useResolvedBackground, type ContentBackground, type ResolvedBackground } from "./background";
import { BackgroundLayer } from "./BackgroundLayer";
import { isKind, KINDS } from "../../content/kinds";

/** The live fields a live background is resolved from. */
export interface LiveBackgroundFields {
  liveBgImage?: string;
  liveBgVideo?: string;
  liveBgAudio?: string;
  liveBgColor?: string;
  defaultBgImage?: string;
  defaultBgVideo?: string;
  defaultBgAudio?: string;
  contentBackgrounds?: Record<string, ContentBackground | undefined> | null;
}

/** The background of live content of this type. */
export function useLiveBackground(contentType: string, p: LiveBackgroundFields): ResolvedBackground {
  return useResolvedBackground({
    contentType,
    assignments: p.contentBackgrounds,
    bgImage: p.liveBgImage,
    bgVideo: p.liveBgVideo,
    bgAudio: p.liveBgAudio,
    defaultBgImage: p.defaultBgImage,
    defaultBgVideo: p.defaultBgVideo,
    defaultBgAudio: p.defaultBgAudio,
    isColorActive: isLiveColorSet(p.liveBgColor),
  });
}

/** The resolved picture or video over whatever the surface puts beneath it (`children`); drawn again only when one of them changes. */
export const LiveBackdrop = memo(function LiveBackdrop({ className, liveTab, bg, surfaceName, clock, children }: {
  className: string; liveTab: string; bg: ResolvedBackground; surfaceName: string; clock?: Clock; children?: ReactNode;
}) {
  return (
    <div className={className} style={{ position: "absolute", inset: 0, opacity: isKind(liveTab, KINDS.game) ? 0 : 1, transition: "opacity 700ms ease" }}>
      {children}
      <BackgroundLayer image={bg.finalBgImage} video={bg.finalBgVideo} videoPosterKey={bg.finalBgVideoKey} surfaceName={surfaceName} clock={clock} />
    </div>
  );
});
