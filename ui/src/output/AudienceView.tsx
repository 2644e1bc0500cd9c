// The audience output as the audience sees it: the page colour, the background for the current
// content, the content area with its transitions, the ticker and, while nothing is live for a
// long time, the start-up screen. Blackout covers everything.
import type { ReactNode } from "react";
import { realClock, type Clock } from "../core/clock";
import type { AudienceContent, AudienceKind, ContentRecord } from "../content/audience";
import { LiveGameView } from "./liveGame";
import { LiveBackdrop, useLiveBackground, type LiveBackgroundFields } from "./render/LiveBackdrop";
import { ContentTransition, contentKey, isStaticTransition, isTextType } from "./render/ContentTransition";
import { MediaContent, PresentationSlide } from "./render/MediaContent";
import { contentTypeOf, SlideContent } from "./render/SlideContent";
import { defaultLowerThirdSettings, lowerThirdFeed, type LowerThirdSettings } from "./lowerthird/lowerThirdModel";
import { LowerThirdView } from "./lowerthird/LowerThirdView";
import { TeleprompterView } from "./teleprompter/TeleprompterView";
import { StartupScreen } from "./render/StartupScreen";
import { TickerBar } from "./render/TickerBar";
import type { StyleOverrides, StyleSettings } from "../content/textStyle";

export interface AudienceViewProps extends LiveBackgroundFields {
  /** What the audience screen shows (content/audience). */
  shown: AudienceContent;
  /** The key of what is shown, reported on the view. */
  shownKey: string;
  liveTab: string;
  liveItem: string;
  liveSlide: number;
  isProjecting: boolean;
  isBlackout: boolean;
  isClear: boolean;
  isInstant: boolean;
  resolvedContent: ContentRecord | null;
  liveOverrides?: StyleOverrides | null;
  styleSettings: StyleSettings | null | undefined;
  speakerImageOverlayUrl?: string;
  gameData?: unknown;
  /** The operator controls, drawn over everything but the blackout. */
  controls?: ReactNode;
  onVideoElement?(el: HTMLVideoElement | null): void;
  onMediaError?(name: string, reason: string): void;
  clock?: Clock;
}

type Draw<K extends AudienceKind> = (shown: Extract<AudienceContent, { kind: K }>, p: AudienceViewProps, ctx: { style: StyleSettings; clock: Clock; bg: ReturnType<typeof useLiveBackground> }) => ReactNode;

/** How the audience window draws each kind of content. */
const DRAW: { [K in AudienceKind]: Draw<K> } = {
  none: () => null,
  blank: () => null,
  browser: () => null,
  speaker: (shown, p, { style, clock }) => {
    const feed = lowerThirdFeed(shown.content, p.liveSlide, "", null)!;
    const settings = (style.lowerThird as LowerThirdSettings | undefined) ?? defaultLowerThirdSettings();
    return <LowerThirdView {...feed} settings={settings} styleSettings={style} speakerImageOverlayUrl={p.speakerImageOverlayUrl} isInstant={p.isInstant} clock={clock} />;
  },
  teleprompter: (shown, p, { style }) => <TeleprompterView lyrics={shown.lyrics} activeIndex={shown.slide} styleSettings={style} overrides={p.liveOverrides} isProjector />,
  text: (shown, p, { style }) => (
    <SlideContent content={shown.source.content} tab={p.liveTab} slide={p.liveSlide} overrideText={shown.source.overrideText} overrides={p.liveOverrides} styleSettings={style} fullSize />
  ),
  verse: (shown, p, { style }) => (
    <SlideContent content={shown.source.content} tab={p.liveTab} slide={p.liveSlide} overrideText={shown.source.overrideText} overrides={p.liveOverrides} styleSettings={style} fullSize />
  ),
  slide: (shown) => <PresentationSlide content={{ slideType: shown.video ? "video" : "image", slideHtml: shown.image, videoUrl: shown.video }} />,
  game: (shown, p) => <LiveGameView gameId={shown.gameId} data={p.gameData} />,
  media: (shown, p) => <MediaContent shown={shown} onVideoElement={p.onVideoElement} onMediaError={p.onMediaError} />,
  standby: (_shown, _p, { bg, clock }) => (
    <StartupScreen mode="startup" backgroundImage={bg.finalBgImage} backgroundVideo={bg.finalBgVideo} backgroundAudio={bg.finalBgAudio} clock={clock} />
  ),
};

export function AudienceView(p: AudienceViewProps) {
  const clock = p.clock ?? realClock;
  const style = p.styleSettings ?? {};
  const content = p.resolvedContent;
  const shown = p.shown;
  const type = contentTypeOf(content, p.liveTab);
  const teleprompter = shown.kind === "teleprompter";
  const standby = shown.kind === "standby";

  const bg = useLiveBackground(type, p);

  if (p.isBlackout) {
    return <div className="kivo-projection-view" data-blackout="true" data-clear={String(p.isClear)} data-content={shown.kind} data-content-key={p.shownKey} style={{ position: "fixed", inset: 0, background: "#000" }}>{p.controls}</div>;
  }

  const pageColour = bg.finalBgColor || p.liveBgColor || style.backgroundColor || (p.isProjecting ? "#000000" : "#030208");
  const still = p.isInstant || !isTextType(type) || teleprompter || isStaticTransition(style, type);
  const key = still
    ? `static-${type}`
    : contentKey({ tab: p.liveTab, slide: p.liveSlide, liveItem: p.liveItem, content, teleprompter, mediaUrl: shown.kind === "media" ? shown.url : undefined });
  const draw = DRAW[shown.kind] as Draw<AudienceKind>;

  return (
    <div className="kivo-projection-view" data-blackout="false" data-clear={String(p.isClear)} data-standby={String(standby)} data-content={shown.kind} data-content-key={p.shownKey} data-page-colour={pageColour} style={{ position: "fixed", inset: 0, overflow: "hidden", background: pageColour }}>
      <LiveBackdrop className="kivo-projection-background" liveTab={p.liveTab} bg={bg} surfaceName="projection" clock={clock} />
      {bg.finalBgAudio && <audio className="kivo-projection-bg-audio" src={bg.finalBgAudio} autoPlay loop />}
      <ContentTransition transitionKey={key} type={type} styleSettings={style} still={still} clock={clock} style={{ zIndex: 10 }}>
        {draw(shown, p, { style, clock, bg })}
      </ContentTransition>
      <TickerBar settings={style.marquee} />
      {p.controls}
    </div>
  );
}
