// The live monitor: what the audience output shows, drawn with the output renderers at the audience
// screen's shape and scaled down to the monitor (a line wraps and a picture is cropped as on the
// audience), with the operator's live controls in its top bar and a media player for the
// media-player tab. It never dims on blackout: the operator keeps seeing what comes back.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from "react";
import { Music } from "lucide-react";
import type { Clock } from "../core/clock";
import { realClock } from "../core/clock";
import type { ContentRecord } from "../live/types";
import { kindRow } from "../content/kinds";
import { audienceContent, isDraggable, shownKey, type AudienceContent, type AudienceKind } from "../content/audience";
import type { MediaCommandEvent } from "../output/audience";
import { useTrackedMediaAddress } from "../output/render/background";
import { LiveBackdrop, useLiveBackground } from "../output/render/LiveBackdrop";
import { releaseMediaElement } from "../output/render/BackgroundVideo";
import { ContentTransition, contentKey, isStaticTransition, isTextType } from "../output/render/ContentTransition";
import { mediaFit, PresentationSlide, withoutExtension } from "../output/render/MediaContent";
import { DEFAULT_SCREEN, type ScreenSize } from "../output/protocol";
import { contentTypeOf, SlideContent } from "../output/render/SlideContent";
import { TickerBar } from "../output/render/TickerBar";
import type { StyleOverrides, StyleSettings } from "../content/textStyle";
import { useOverlayGraphic } from "../output/lowerthird/overlayGraphic";
import { TeleprompterView } from "../output/teleprompter/TeleprompterView";
import { useTeleprompterAutoAdvance } from "../output/teleprompter/autoAdvance";
import { BrowserPanel } from "../output/browser/BrowserPanel";
import { GameMonitor } from "./kinds";
import { Centered, EmptyMonitor, fill, MonitorBar, type MediaBus } from "./monitorParts";
import { MediaTransport } from "./MediaTransport";
import { usePlayerTransport } from "./playerTransport";
import { mediaErrorText } from "../media/player";
import {
  applyMediaCommand, dragOffsets, LISTENED_MEDIA_CHANNELS, MEDIA_CHANNEL, offsetsOf, perFrame,
  toggledMarquee, toggledTeleprompter, withOffsets,
} from "./monitorRules";
import type { MarqueeSettings } from "../settings/types";
import "./monitors.css";

export { EmptyMonitor, MonitorBar, TextBox, type MediaBus } from "./monitorParts";
export { GameMonitor } from "./kinds";

export interface LivePanelProps {
  liveItem: string;
  liveTab: string;
  liveSlide: number;
  liveBgImage: string;
  liveBgVideo: string;
  liveBgAudio: string;
  liveBgColor: string;
  liveOverrideText: string;
  liveOverrides: StyleOverrides | Record<string, unknown>;
  resolvedContent: ContentRecord | null;
  isProjecting: boolean;
  isBlackout: boolean;
  isClear: boolean;
  speakerImageOverlayUrl?: string;

  styleSettings: StyleSettings;
  contentBackgrounds?: Record<string, { url: string; type: string }> | null;
  defaultBgImage?: string;
  defaultBgVideo?: string;
  defaultBgAudio?: string;
  isVoiceEnabled?: boolean;
  isVoiceActive?: boolean;
  isVoiceMicActive?: boolean;

  onBlackout(on: boolean): void;
  onClear(on: boolean): void;
  onFullscreen(): void;
  onStyleUpdate?(style: StyleSettings): void;
  onSlideChange?(index: number): void;
  onGameSync?(data: unknown): void;
  onBrowserUrlChange?(url: string): void;
  onBrowserExit?(): void;
  onResumeVoice?(): void;
  onToggleMic?(): void;
  onEndVoice?(): void;

  /** The audience window's screen in CSS pixels (the design size until it has said). */
  screen?: ScreenSize;

  bus?: MediaBus;
  logger?: { warn(message: string, data?: unknown): void };
  clock?: Clock;
}

/** The live overlay graphic on its dimmed area, or the notice that none was uploaded. */
function OverlayMonitor({ url }: { url: string }) {
  const graphic = useOverlayGraphic(url);
  return (
    <div className="kivo-live-overlay" style={{ ...fill, background: "rgba(0,0,0,0.4)" }}>
      {graphic.src ? (
        graphic.video ? (
          <video className="kivo-overlay-graphic" src={graphic.src} autoPlay loop muted playsInline
            style={{ position: "absolute", left: 16, bottom: 16, width: "35%", maxHeight: 200, objectFit: "contain" }} />
        ) : (
          <img className="kivo-overlay-graphic" src={graphic.src} alt=""
            style={{ position: "absolute", left: 16, bottom: 16, width: "35%", maxHeight: 200, objectFit: "contain" }} />
        )
      ) : (
        <Centered className="kivo-monitor-notice" style={{ color: "rgba(255,255,255,0.6)", fontSize: 12 }}>No Overlay Media Uploaded</Centered>
      )}
    </div>
  );
}

/** The ref of a monitor's video, whose element is let go when its address changes or it unmounts. */
function useReleasedVideo(address: string) {
  const ref = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    const el = ref.current;
    return () => releaseMediaElement(el);
  }, [address]);
  return ref;
}

type MediaShown = Extract<AudienceContent, { kind: "media" }>;

/** A picture or a muted video from the media library, fitted as the audience fits it. */
function MediaMonitor({ shown }: { shown: MediaShown }) {
  const address = useTrackedMediaAddress(shown.url);
  const ref = useReleasedVideo(address);
  if (!address) return null;
  const objectFit = mediaFit(false, false);
  return shown.media === "video" ? (
    <video key={address} ref={ref} className="kivo-monitor-media" src={address} autoPlay muted loop={shown.loop} playsInline style={{ ...fill, width: "100%", height: "100%", objectFit }} />
  ) : (
    <img className="kivo-monitor-media" src={address} alt="" style={{ ...fill, width: "100%", height: "100%", objectFit }} />
  );
}

/** A presentation's video slide, muted and looped. */
function VideoSlide({ url }: { url: string }) {
  const address = useTrackedMediaAddress(url);
  const ref = useReleasedVideo(address);
  if (!address) return null;
  return <video key={address} ref={ref} className="kivo-monitor-media" src={address} autoPlay muted loop playsInline style={{ ...fill, width: "100%", height: "100%", objectFit: "contain" }} />;
}

/** The media-player tab's player: plays what is live and mirrors each press to the outputs. */
export function LivePlayer({ shown, bus, logger = console }: { shown: MediaShown; bus?: MediaBus; logger?: { warn(message: string, data?: unknown): void } }) {
  const item = shown.item;
  const stored = shown.url;
  const address = useTrackedMediaAddress(stored);
  const kind = shown.media;
  const send = (channel: MediaCommandEvent, payload?: unknown) => {
    try {
      bus?.emit(channel, payload === undefined ? null : payload);
    } catch (e) {
      logger.warn("[LivePanel] Media command not sent:", String(e));
    }
  };
  const t = usePlayerTransport(true, send);
  const { el, playing, position, duration } = t;
  const [volume, setVolume] = useState(1);
  const [muted, setMuted] = useState(false);
  const [loop, setLoop] = useState(shown.loop);
  const [portrait, setPortrait] = useState(false);
  // Why the live clip cannot play, shown over the player.
  const [failure, setFailure] = useState<string | null>(null);

  // A new item starts playing from the start, its loop flag from the live content.
  useEffect(() => {
    t.reset();
    setLoop(shown.loop);
    setFailure(null);
  }, [stored]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const m = el.current;
    if (!m) return;
    m.volume = volume;
    m.muted = muted || volume === 0;
  }, [volume, muted, address]);

  useEffect(() => {
    const m = el.current;
    return () => releaseMediaElement(m);
  }, [address, kind]);

  // The remote media commands act on this player; applying one sends nothing back.
  useEffect(() => {
    if (!bus) return;
    const offs = LISTENED_MEDIA_CHANNELS.map((channel) =>
      bus.on(channel, (payload?: unknown) => {
        const m = el.current;
        if (m) applyMediaCommand(m, channel, payload, (e) => logger.warn("[LivePanel] Play failed:", String(e)));
      }),
    );
    return () => offs.forEach((off) => off());
  }, [bus, logger]);

  const play = () => {
    const m = el.current;
    if (!m) return;
    void Promise.resolve(m.play()).catch((e) => logger.warn("[LivePanel] Play failed:", String(e)));
    send(MEDIA_CHANNEL.play, { position: m.currentTime });
  };

  if (!address) return null;
  const events = {
    ...t.events,
    onLoadedMetadata: (e: { currentTarget: HTMLMediaElement }) => {
      t.events.onLoadedMetadata(e);
      const v = e.currentTarget as HTMLVideoElement;
      if (v.videoWidth) setPortrait(v.videoHeight > v.videoWidth);
    },
    onDurationChange: (e: { currentTarget: HTMLMediaElement }) => {
      const d = e.currentTarget.duration;
      if (Number.isFinite(d)) t.setDuration(d);
    },
    onError: (e: { currentTarget: HTMLMediaElement }) => {
      const reason = mediaErrorText(e.currentTarget.error);
      logger.warn(kind === "audio" ? "[LivePanel] Live audio failed to load:" : "[LivePanel] Live video failed to load:", `${stored}: ${reason}`);
      setFailure(reason);
    },
  };
  const failureNote = failure && (
    <div className="kivo-live-failure" role="alert" data-role="live-failure">
      <strong>{`Cannot play “${String(item.name ?? "") || stored}”`}</strong>
      <span>{failure}</span>
    </div>
  );
  const transport = kind === "image" ? null : (
    <MediaTransport
      state={{ playing, position, duration, loop, volume, muted }}
      titles={{ back: "Back 10s", forward: "Forward 10s", loopOn: "Loop is on — click to play once", loopOff: "Loop this clip" }}
      onSeek={t.seek}
      onSkip={t.skip}
      onPlay={play}
      onPause={t.pause}
      onStop={t.stop}
      onLoop={() => {
        const next = !loop;
        setLoop(next);
        const m = el.current;
        if (next && m?.ended) {
          m.currentTime = 0;
          void Promise.resolve(m.play()).catch(() => {});
        }
        send(MEDIA_CHANNEL.loop, { loop: next });
      }}
      onMute={() => {
        if (!muted && volume > 0) {
          setMuted(true);
          return;
        }
        setMuted(false);
        if (volume === 0) setVolume(1);
      }}
      onVolume={(v) => {
        setVolume(v);
        setMuted(v === 0);
      }}
    />
  );

  if (kind === "video") {
    return (
      <div className="kivo-live-player" data-kind="video" data-portrait={String(portrait)} style={fill}>
        <video key={address} ref={(v) => { el.current = v; }} className="kivo-monitor-media" src={address} autoPlay playsInline loop={loop}
          style={{ ...fill, width: "100%", height: "100%", objectFit: mediaFit(true, portrait), background: "#000" }} {...events} />
        {failureNote}
        {transport}
      </div>
    );
  }
  if (kind === "audio") {
    const cover = typeof item.thumbnail === "string" && item.thumbnail ? item.thumbnail : "";
    return (
      <div className="kivo-live-player" data-kind="audio" style={{ ...fill, background: "#000", overflow: "hidden" }}>
        {cover && <img alt="" src={cover} style={{ ...fill, width: "100%", height: "100%", objectFit: "cover", filter: "blur(24px)", opacity: 0.4 }} />}
        <Centered className="kivo-audio-card" style={{ paddingBottom: 48 }}>
          {cover ? (
            <img alt="" src={cover} style={{ aspectRatio: "1 / 1", maxWidth: "45%", maxHeight: "60%", objectFit: "cover", borderRadius: 8 }} />
          ) : (
            <Music size={48} color="rgba(255,255,255,0.6)" />
          )}
          <div className="kivo-media-name" style={{ color: "#fff", fontWeight: 700, fontSize: 13 }}>{withoutExtension(String(item.name ?? ""))}</div>
        </Centered>
        <audio key={address} ref={(a) => { el.current = a; }} src={address} autoPlay loop={loop} {...events} />
        {failureNote}
        {transport}
      </div>
    );
  }
  return (
    <img className="kivo-monitor-media" src={address} alt="" data-portrait={String(portrait)}
      onLoad={(e) => setPortrait(e.currentTarget.naturalHeight > e.currentTarget.naturalWidth)}
      style={{ ...fill, width: "100%", height: "100%", objectFit: mediaFit(true, portrait) }} />
  );
}

/** The teleprompter in panel mode, auto-advancing the live song unless the operator holds it. */
function PanelTeleprompter({ lyrics, slide, style, overrides, liveTab, onSlideChange, clock }: {
  lyrics: string[]; slide: number; style: StyleSettings; overrides: StyleOverrides | null; liveTab: string; onSlideChange?(n: number): void; clock: Clock;
}) {
  const auto = useTeleprompterAutoAdvance(
    { settings: style.songStyle?.teleprompter, liveTab, slideCount: lyrics.length, liveSlide: slide, canChange: Boolean(onSlideChange) },
    (n) => onSlideChange?.(n),
    clock,
  );
  return (
    <TeleprompterView lyrics={lyrics} activeIndex={slide} styleSettings={style} overrides={overrides}
      onManualInteraction={auto.manual} autoAdvanceHeld={auto.held} onResume={auto.resume} />
  );
}

/** Where the audience's screen lies in the monitor: its shape letterboxed into the area, and the scale of its pixels. */
export function screenBox(area: { width: number; height: number }, screen: ScreenSize) {
  const scale = area.width > 0 && area.height > 0 ? Math.min(area.width / screen.width, area.height / screen.height) : 0;
  const width = screen.width * scale;
  const height = screen.height * scale;
  return { left: (area.width - width) / 2, top: (area.height - height) / 2, width, height, scale };
}

/** The audience screen's box in the element's area, measured again whenever the element changes size. */
function useScreenBox(area: RefObject<HTMLElement | null>, screen: ScreenSize) {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const measure = () => setSize((a) => (a.width === el.clientWidth && a.height === el.clientHeight ? a : { width: el.clientWidth, height: el.clientHeight }));
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [area]);
  return screenBox(size, screen);
}

/** The audience's pixels scaled down to the monitor: what is drawn inside lays out as on the audience. */
function ScreenCanvas({ screen, scale, children }: { screen: ScreenSize; scale: number; children: ReactNode }) {
  return (
    <div className="kivo-live-canvas" style={{ position: "absolute", left: 0, top: 0, width: screen.width, height: screen.height, transform: `scale(${scale})`, transformOrigin: "0 0", pointerEvents: "none" }}>
      {children}
    </div>
  );
}


/** Clearing takes away whatever is live (words, a picture, a slide, a video); the background stays. */
export const CLEAR_TITLE = "Hide Live Text, Pictures and Video, Keep Background";
const BAR_LABELS = {
  clear: ["CLEAR TEXT", "TEXT CLEARED"],
  blackout: ["BLACKOUT", "BLACKOUT ON"],
  announcement: ["ANNOUNCEMENT", "ANNOUNCEMENT ON"],
} as const;

interface MonitorContext {
  p: LivePanelProps;
  style: StyleSettings;
  overrides: StyleOverrides | null;
  clock: Clock;
  content: ContentRecord | null;
  text(node: ReactNode): ReactNode;
  slideContent(c: ContentRecord | null, overrideText: string): ReactNode;
}

type MonitorDraw<K extends AudienceKind> = (shown: Extract<AudienceContent, { kind: K }>, ctx: MonitorContext) => ReactNode;

/** Nothing on the audience screen: the lower-third tab shows its overlay graphic, else the empty monitor. */
const nothing = (_shown: AudienceContent, { p, content }: MonitorContext): ReactNode =>
  p.liveTab === "overlays" ? <OverlayMonitor url={String(content?.speakerImageOverlayUrl || p.speakerImageOverlayUrl || "")} /> : <EmptyMonitor />;

/** How the live monitor draws each kind of audience content, with its own controls where it has them. */
const MONITOR: { [K in AudienceKind]: MonitorDraw<K> } = {
  none: nothing,
  standby: nothing,
  blank: () => null,
  // The web page itself is the monitor's browser panel, drawn in place of the content area.
  browser: () => null,
  speaker: (shown, { p }) => <OverlayMonitor url={String(shown.content.speakerImageOverlayUrl || p.speakerImageOverlayUrl || "")} />,
  teleprompter: (shown, { p, style, overrides, clock }) => (
    <PanelTeleprompter lyrics={shown.lyrics} slide={shown.slide} style={style} overrides={overrides} liveTab={p.liveTab} onSlideChange={p.onSlideChange} clock={clock} />
  ),
  text: (shown, { text, slideContent }) => text(slideContent(shown.source.content, shown.source.overrideText)),
  verse: (shown, { text, slideContent }) => text(slideContent(shown.source.content, shown.source.overrideText)),
  slide: (shown) =>
    shown.video ? (
      <div style={{ ...fill, background: "#000" }}>
        <VideoSlide url={shown.video} />
        <span className="kivo-slide-tag" style={{ position: "absolute", left: 8, bottom: 8, fontSize: 10, color: "#fff", background: "rgba(0,0,0,0.6)", padding: "2px 6px", borderRadius: 3 }}>Video Slide</span>
      </div>
    ) : (
      <PresentationSlide content={{ slideType: "image", slideHtml: shown.image }} logTag="[LivePanel]" />
    ),
  game: (shown) => <GameMonitor item={shown.gameId} mode="live" />,
  // The media player is driven from here; library media shows as a contained picture or muted video.
  media: (shown, { p }) =>
    shown.player ? <LivePlayer shown={shown} bus={p.bus} logger={p.logger} /> : shown.media === "audio" ? <EmptyMonitor /> : <MediaMonitor shown={shown} />,
};

export function LivePanel(p: LivePanelProps) {
  const clock = p.clock ?? realClock;
  const style: StyleSettings = p.styleSettings ?? {};
  const overrides = (p.liveOverrides ?? null) as StyleOverrides | null;
  const content = p.resolvedContent;
  const teleprompterOn = !!style.songStyle?.teleprompter?.enabled;
  // What the audience screen shows: the monitor draws the same value at panel scale.
  const state = {
    liveTab: p.liveTab, liveItem: p.liveItem, liveSlide: p.liveSlide, isClear: p.isClear, isProjecting: p.isProjecting,
    liveOverrideText: p.liveOverrideText, resolvedContent: p.resolvedContent, projectorStyle: style,
  };
  const lastMediaUrl = useRef("");
  const shown = audienceContent(state, { standby: false, lastMediaUrl: lastMediaUrl.current });
  if (shown.kind === "media") lastMediaUrl.current = shown.url;
  const type = contentTypeOf(content, p.liveTab);

  const bg = useLiveBackground(type, p);
  const colour = bg.finalBgColor || p.liveBgColor || String(style.backgroundColor || "#000000");

  // The audience's screen inside the monitor.
  const root = useRef<HTMLDivElement>(null);
  const screenRef = useRef<HTMLDivElement>(null);
  const screen = p.screen ?? DEFAULT_SCREEN;
  const box = useScreenBox(root, screen);

  // Drag to reposition: offsets follow the pointer, written at most once per frame.
  const styleRef = useRef(style);
  styleRef.current = style;
  const update = useRef(p.onStyleUpdate);
  update.current = p.onStyleUpdate;
  const save = useRef(perFrame((next: StyleSettings) => update.current?.(next)));
  const dragEnd = useRef<(() => void) | null>(null);
  useEffect(() => () => {
    dragEnd.current?.();
    save.current.flush();
  }, []);
  // Songs keep their offsets in their own style (contentTypes), other texts in the common one.
  const dragKind = type;
  const draggable = Boolean(p.onStyleUpdate) && isDraggable(shown);
  const onDrag = useCallback((e: ReactMouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    // Offsets are shares of the audience's screen.
    const rect = screenRef.current?.getBoundingClientRect();
    const size = { width: rect?.width ?? 0, height: rect?.height ?? 0 };
    const start = offsetsOf(styleRef.current, dragKind);
    const from = { x: e.clientX, y: e.clientY };
    const move = (ev: MouseEvent) => {
      const next = dragOffsets(start, { dx: ev.clientX - from.x, dy: ev.clientY - from.y }, size);
      if (next) save.current.call(withOffsets(styleRef.current, dragKind, next.x, next.y));
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      dragEnd.current = null;
      save.current.flush();
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    dragEnd.current = up;
  }, [dragKind]);
  const onDoubleClick = (e: ReactMouseEvent) => {
    if (!draggable || !(e.target as HTMLElement).closest?.(".kivo-monitor-text")) return;
    save.current.cancel();
    p.onStyleUpdate?.(withOffsets(style, dragKind, 0, 0));
  };

  // Words are laid out at the audience's full size on its screen, then scaled down with it.
  const text = (node: ReactNode) => (
    <div className="kivo-monitor-text" data-draggable={draggable || undefined} title={draggable ? "Drag to reposition · double-click to reset" : undefined}
      onMouseDown={draggable ? onDrag : undefined} style={{ ...fill, cursor: draggable ? "move" : undefined }}>
      <ScreenCanvas screen={screen} scale={box.scale}>{node}</ScreenCanvas>
    </div>
  );
  const slideContent = (c: ContentRecord | null, overrideText: string) => (
    <SlideContent content={c} tab={p.liveTab} slide={p.liveSlide} overrideText={overrideText} overrides={overrides} styleSettings={style} fullSize />
  );

  const ctx: MonitorContext = { p, style, overrides, clock, text, slideContent, content };
  const body = (): ReactNode => (MONITOR[shown.kind] as MonitorDraw<AudienceKind>)(shown, ctx);

  const still = !isTextType(type) || shown.kind === "teleprompter" || isStaticTransition(style, type);
  const key = still
    ? `static-${type}-${shown.kind}`
    : contentKey({ tab: p.liveTab, slide: p.liveSlide, liveItem: p.liveItem, content, teleprompter: false });
  const marquee: Partial<MarqueeSettings> = style.marquee ?? {};
  const voice = Boolean(p.isVoiceEnabled);
  const barButton = "kivo-live-bar-btn";

  return (
    <div
      ref={root}
      className="kivo-live-panel"
      data-blackout={String(p.isBlackout)}
      data-clear={String(p.isClear)}
      data-tab={p.liveTab}
      data-content={shown.kind}
      data-content-key={shownKey(state, shown)}
      data-voice={voice || undefined}
      onDoubleClick={onDoubleClick}
    >
      {shown.kind === "browser" ? (
        <div className="kivo-live-browser">
          <BrowserPanel onUrlChange={p.onBrowserUrlChange} onExit={p.onBrowserExit} />
        </div>
      ) : (
        <div ref={screenRef} className="kivo-live-screen" data-screen={`${screen.width}x${screen.height}`}
          style={{ position: "absolute", left: box.left, top: box.top, width: box.width, height: box.height, overflow: "hidden" }}>
          <LiveBackdrop className="kivo-live-background" liveTab={p.liveTab} bg={bg} surfaceName="live-panel" clock={clock}>
            {!bg.finalBgImage && !bg.finalBgVideo && (
              <div className="kivo-live-colour" data-colour={colour} style={{ ...fill, background: colour, transition: "background-color 200ms ease" }} />
            )}
          </LiveBackdrop>
          {/* Muted: the audience window plays the live background's sound (and silences it on blackout). */}
          {bg.finalBgAudio && <audio className="kivo-live-bg-audio" src={bg.finalBgAudio} autoPlay loop muted style={{ display: "none" }} />}
          <ContentTransition transitionKey={key} type={type} styleSettings={style} still={still} clock={clock} className="kivo-live-content" style={{ zIndex: 1 }}>
            {body()}
          </ContentTransition>
          <ScreenCanvas screen={screen} scale={box.scale}>
            <TickerBar settings={style.marquee} />
          </ScreenCanvas>
        </div>
      )}
      <MonitorBar className="kivo-live-bar" labelClassName="kivo-live-monitor-text" label="Live Monitor" pinned={voice}>
        {voice && (
          <>
            <button type="button" className={barButton} title="Resume Voice Mode Hub" onClick={p.onResumeVoice}>RESUME VOICE MODE</button>
            <button type="button" className={barButton} title={p.isVoiceMicActive ? "Stop Listening" : "Start Listening"} onClick={p.onToggleMic}>
              {p.isVoiceMicActive ? "STOP LISTENING" : "START LISTENING"}
            </button>
            <button type="button" className={barButton} title="End Voice Session" onClick={p.onEndVoice}>END VOICE SESSION</button>
          </>
        )}
        {p.onStyleUpdate && [p.liveTab, content?.type].some((t) => kindRow(t)?.teleprompter) && (
          <button type="button" className={barButton} data-on={teleprompterOn || undefined}
            title={teleprompterOn ? "Teleprompter on — click for one lyric at a time" : "Manual — click for the teleprompter reading view"}
            onClick={() => p.onStyleUpdate?.(toggledTeleprompter(style))}>
            {teleprompterOn ? "Teleprompter" : "Manual"}
          </button>
        )}
        <button type="button" className={barButton} data-on={p.isClear || undefined} title={CLEAR_TITLE} onClick={() => p.onClear(!p.isClear)}>
          {BAR_LABELS.clear[p.isClear ? 1 : 0]}
        </button>
        <button type="button" className={barButton} data-on={p.isBlackout || undefined} title="Hide Everything" onClick={() => p.onBlackout(!p.isBlackout)}>
          {BAR_LABELS.blackout[p.isBlackout ? 1 : 0]}
        </button>
        <button type="button" className={barButton} data-on={marquee.enabled || undefined} title="Toggle Scrolling Announcements"
          onClick={() => p.onStyleUpdate?.(toggledMarquee(style))}>
          {BAR_LABELS.announcement[marquee.enabled ? 1 : 0]}
        </button>
        <button type="button" className={barButton} title="Toggle Remote Fullscreen" onClick={p.onFullscreen}>FULL SCREEN</button>
      </MonitorBar>
      <div className="kivo-live-badges" data-ticker={marquee.enabled && marquee.text ? "on" : undefined}>
        {p.isVoiceActive && <span className="kivo-voice-badge">AI VOICE ASSISTED</span>}
        {p.isProjecting && <span className="kivo-on-air">On Air</span>}
      </div>
    </div>
  );
}
