// The audience output as the audience sees it: the page colour, the background for the current
// content, the content area with its transitions, the ticker and, while nothing is live for a
// long time, the start-up screen. Blackout covers everything.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { realClock, type Clock } from "../core/clock";
import { GameSurface } from "../games";
import { LiveBackdrop, useLiveBackground, type LiveBackgroundFields } from "./render/LiveBackdrop";
import { ContentTransition, contentKey, isStaticTransition, isTextType } from "./render/ContentTransition";
import { MediaContent, PresentationSlide } from "./render/MediaContent";
import { contentTypeOf, lyricsOf, SlideContent } from "./render/SlideContent";
import { defaultLowerThirdSettings, lowerThirdFeed, type LowerThirdSettings } from "./lowerthird/lowerThirdModel";
import { LowerThirdView } from "./lowerthird/LowerThirdView";
import { TeleprompterView } from "./teleprompter/TeleprompterView";
import { StartupScreen } from "./render/StartupScreen";
import { TickerBar } from "./render/TickerBar";
import type { StyleOverrides, StyleSettings } from "../content/textStyle";

export const STANDBY_AFTER_MS = 1_800_000;

type Content = Record<string, any>;

export interface AudienceViewProps extends LiveBackgroundFields {
  liveTab: string;
  liveItem: string;
  liveSlide: number;
  isProjecting: boolean;
  isBlackout: boolean;
  isClear: boolean;
  isInstant: boolean;
  resolvedContent: Content | null;
  liveOverrideText: string;
  liveOverrides?: StyleOverrides | null;
  styleSettings: StyleSettings | null | undefined;
  speakerImageOverlayUrl?: string;
  gameData?: unknown;
  /** The operator controls, drawn over everything but the blackout. */
  controls?: ReactNode;
  onVideoElement?(el: HTMLVideoElement | null): void;
  clock?: Clock;
}

/** On after 30 minutes with nothing to show; off at once when something shows again. */
export function useStandby(idle: boolean, clock: Clock = realClock): boolean {
  const [standby, setStandby] = useState(false);
  useEffect(() => {
    setStandby(false);
    if (!idle) return;
    const id = clock.setTimeout(() => setStandby(true), STANDBY_AFTER_MS);
    return () => clock.clearTimeout(id);
  }, [idle, clock]);
  return standby;
}

export function AudienceView(p: AudienceViewProps) {
  const clock = p.clock ?? realClock;
  const style = p.styleSettings ?? {};
  const content = p.resolvedContent;
  const type = contentTypeOf(content, p.liveTab);
  const teleprompter = !!style.songStyle?.teleprompter?.enabled && content?.type === "songs" && lyricsOf(content.song).length > 0;
  const standby = useStandby(!p.isProjecting || p.isClear || !content, clock);
  const lastMedia = useRef("");
  if (typeof content?.mediaUrl === "string" && content.mediaUrl) lastMedia.current = content.mediaUrl;

  const bg = useLiveBackground(type, p);

  if (p.isBlackout) {
    return <div className="kivo-projection-view" data-blackout="true" data-clear={String(p.isClear)} style={{ position: "fixed", inset: 0, background: "#000" }}>{p.controls}</div>;
  }

  const pageColour = bg.finalBgColor || p.liveBgColor || style.backgroundColor || (p.isProjecting ? "#000000" : "#030208");
  const still = p.isInstant || !isTextType(type) || teleprompter || isStaticTransition(style, type);
  const key = still
    ? `static-${type}`
    : contentKey({ tab: p.liveTab, slide: p.liveSlide, liveItem: p.liveItem, content, teleprompter, mediaUrl: lastMedia.current });

  const body = (): ReactNode => {
    if (p.isClear && p.isProjecting) return null;
    if (content?.type === "speaker_tag") {
      const feed = lowerThirdFeed(content, p.liveSlide, "", null)!;
      const settings = (style.lowerThird as LowerThirdSettings | undefined) ?? defaultLowerThirdSettings();
      return <LowerThirdView {...feed} settings={settings} styleSettings={style} speakerImageOverlayUrl={p.speakerImageOverlayUrl} isInstant={p.isInstant} clock={clock} />;
    }
    if (p.liveTab === "browser" || content?.type === "browser" || p.isClear) return null;
    if (teleprompter) {
      return <TeleprompterView lyrics={lyricsOf(content!.song)} activeIndex={p.liveSlide} styleSettings={style} overrides={p.liveOverrides} isProjector />;
    }
    const text = (
      <SlideContent content={content} tab={p.liveTab} slide={p.liveSlide} overrideText={p.liveOverrideText} overrides={p.liveOverrides} styleSettings={style} fullSize />
    );
    if (p.liveOverrideText && p.liveTab !== "games") return text;
    if (content && ["notes", "bible", "songs"].includes(content.type)) return text;
    if (p.liveTab === "powerpoint" && content) return <PresentationSlide content={content} />;
    if (p.liveTab === "games") return <GameSurface gameId={p.liveItem} mode="projection" data={p.gameData} />;
    if (p.liveTab === "media" || p.liveTab === "media_player" || (p.liveTab === "bookmarks" && (content?.type === "media" || content?.type === "media_player"))) {
      return <MediaContent content={content} tab={p.liveTab} lastMediaUrl={lastMedia.current} onVideoElement={p.onVideoElement} />;
    }
    if (standby) return <StartupScreen mode="startup" backgroundImage={bg.finalBgImage} backgroundVideo={bg.finalBgVideo} backgroundAudio={bg.finalBgAudio} clock={clock} />;
    return null;
  };

  return (
    <div className="kivo-projection-view" data-blackout="false" data-clear={String(p.isClear)} data-standby={String(standby)} data-page-colour={pageColour} style={{ position: "fixed", inset: 0, overflow: "hidden", background: pageColour }}>
      <LiveBackdrop className="kivo-projection-background" liveTab={p.liveTab} bg={bg} surfaceName="projection" clock={clock} />
      {bg.finalBgAudio && <audio className="kivo-projection-bg-audio" src={bg.finalBgAudio} autoPlay loop />}
      <ContentTransition transitionKey={key} type={type} styleSettings={style} still={still} clock={clock} style={{ zIndex: 10 }}>
        {body()}
      </ContentTransition>
      <TickerBar settings={style.marquee} />
      {p.controls}
    </div>
  );
}
