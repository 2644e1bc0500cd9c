// The stage display: what the audience sees, large and fitted, with what comes next, a countdown,
// the wall clock and whether it mirrors the live output or the operator's preview.
import { Clock as ClockIcon, Gamepad2, Timer } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { EVENTS, ipc, type IpcRenderer } from "../../bridge";
import { bibleService } from "../../bible/bibleService";
import { verseReferenceText } from "../../bible/verseFormat";
import { msToNextSecond, realClock, type Clock } from "../../core/clock";
import { useResolvedBackground, useTrackedMediaAddress } from "../render/background";
import { BackgroundLayer } from "../render/BackgroundLayer";
import { releaseMediaElement } from "../render/BackgroundVideo";
import { ContentTransition, contentKey, isTextType } from "../render/ContentTransition";
import { noteSlideAt, lyricsOf, songSlideText } from "../render/SlideContent";
import { slideText } from "../../content/noteSlides";
import {
  bibleReferenceStyle, bibleTextStyle, normalizeContentType, noteTextStyle, resolveAlignment, songTextStyle, type StyleOverrides, type StyleSettings,
} from "../../content/textStyle";
import { VerseView } from "../render/VerseView";
import { toDisplayUrl } from "../render/mediaLocation";
import { OperatorMenu } from "../operator/OperatorMenu";
import { toggleFullscreen } from "../operator/operatorControls";
import { FitText } from "./FitText";
import { contentTypeRow, type ShownAs } from "../../content/contentTypes";
import { KINDS, ofKind, shownRecord, type ShownRecords } from "../../content/kinds";
import type { ContentRecord } from "../../content/shown";
import {
  contentKindLabel, contentTitle, countdownEnd, countdownText, findFollowingVerse, remainingSeconds, wallClock, type CountdownSettings, type VerseLike, type VerseSource,
} from "./stageModel";

type Content = ContentRecord;

export interface StageDisplayProps {
  activeTab: string;
  currentItem: string;
  currentSlide: number;
  resolvedContent: Content | null;
  styleSettings: StyleSettings | null | undefined;
  overrides?: StyleOverrides | null;
  liveBgImage?: string;
  liveBgVideo?: string;
  defaultBgImage?: string;
  defaultBgVideo?: string;
  contentBackgrounds?: Record<string, { url: string; type: string }> | null;
  feedSource?: "live" | "preview";
  isInstant?: boolean;
  bridge?: IpcRenderer;
  bible?: VerseSource;
  clock?: Clock;
}

/**
 * The clock's time, taken again just after each second turns while the page is visible and not at
 * all while it is hidden (taken at once when it shows again, or when `restart` changes). Only the
 * component that calls it re-renders on a tick.
 */
export function useSecondTick(clock: Clock = realClock, restart?: unknown): number {
  const [now, setNow] = useState(() => clock.now());
  useEffect(() => {
    let id: ReturnType<Clock["setTimeout"]> | null = null;
    const tick = () => {
      const t = clock.now();
      setNow(t);
      id = clock.setTimeout(tick, msToNextSecond(t));
    };
    const start = () => {
      if (id === null) tick();
    };
    const stop = () => {
      clock.clearTimeout(id);
      id = null;
    };
    const onVisibility = () => (document.visibilityState === "hidden" ? stop() : start());
    onVisibility();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [clock, restart]);
  return now;
}

/** The countdown's end instant: fixed when the page shows it or its settings change. */
export function useCountdownEnd(countdown: CountdownSettings | null | undefined, clock: Clock = realClock): number {
  // The settings are written out only when they come as another object.
  const written = useRef<{ of: unknown; key: string } | null>(null);
  if (!written.current || written.current.of !== countdown) written.current = { of: countdown, key: JSON.stringify(countdown ?? {}) };
  const settingsKey = written.current.key;
  return useMemo(() => countdownEnd(countdown, clock.now()), [settingsKey, clock]); // eslint-disable-line react-hooks/exhaustive-deps
}

/** The verse after the shown one; an answer for a verse that has changed since is dropped. */
function useFollowingVerse(verse: VerseLike | null, source: VerseSource): VerseLike | null {
  const [next, setNext] = useState<VerseLike | null>(null);
  const key = verse ? [verse.id, verse.book, verse.chapter, verse.verse, verse.verseEnd, verse.version, verse.translation].join("|") : "";
  useEffect(() => {
    setNext(null);
    if (!verse) return;
    let current = true;
    findFollowingVerse(verse, source).then(
      (v) => current && setNext(v),
      (e) => {
        console.error("[StageDisplay] Failed to fetch next Bible verse:", e);
        if (current) setNext(null);
      },
    );
    return () => {
      current = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return next;
}

const ACCENTS = {
  lyric: { box: { height: "22%", minHeight: 92, borderTop: "8px solid rgba(250, 204, 21, 0.3)", background: "rgba(0,0,0,0.4)", backdropFilter: "blur(12px)" }, label: "#facc15", pulse: true, text: { fontSize: "2.6vw", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", fontStyle: "italic", color: "rgba(255,255,255,0.4)" } },
  bible: { box: { minHeight: 100, maxHeight: "35%", borderTop: "8px solid rgba(74, 222, 128, 0.4)", background: "rgba(74, 222, 128, 0.05)" }, label: "#4ade80", pulse: true, text: { fontSize: "2.2vw", overflowY: "auto", color: "rgba(255,255,255,0.7)" } },
  note: { box: { height: "22%", minHeight: 92, borderTop: "8px solid rgba(96, 165, 250, 0.2)", background: "rgba(96, 165, 250, 0.05)" }, label: "#60a5fa", pulse: false, text: { fontSize: "2.6vw", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", color: "rgba(255,255,255,0.3)" } },
} as const;

function NextBox({ accent, label, children }: { accent: keyof typeof ACCENTS; label: ReactNode; children: ReactNode }) {
  const a = ACCENTS[accent];
  return (
    <div className={`kivo-stage-next kivo-stage-next-${accent}`} style={{ ...(a.box as CSSProperties), flexShrink: 0, boxSizing: "border-box", padding: "1rem 4rem", display: "flex", flexDirection: "column", gap: 8 }}>
      <div className="kivo-stage-next-label" style={{ fontSize: "1.5vw", textTransform: "uppercase", letterSpacing: "0.4em", color: a.label, display: "flex", alignItems: "center", gap: 10 }}>
        <span style={{ width: 10, height: 10, borderRadius: 5, background: a.label, animation: a.pulse ? "kivo-stage-pulse 1.6s steps(3, jump-none) 5" : undefined }} />
        {label}
      </div>
      <div className="kivo-stage-next-text" style={a.text as CSSProperties}>{children}</div>
    </div>
  );
}

function Standby({ hint }: { hint: string }) {
  return (
    <div className="kivo-stage-standby" style={{ position: "absolute", inset: 0, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: "2vw" }}>
      <div style={{ fontSize: "5vw", letterSpacing: "0.3em", textTransform: "uppercase", color: "rgba(255,255,255,0.1)", fontWeight: 800, animation: "kivo-stage-pulse 3s steps(3, jump-none) 3" }}>Kivo Stage standby</div>
      <div className="kivo-stage-hint" style={{ fontSize: "2vw", textTransform: "uppercase", letterSpacing: "0.2em", color: "rgba(255,255,255,0.05)" }}>{hint}</div>
    </div>
  );
}

function StageMedia({ content, bridge }: { content: ShownRecords["media"] | null; bridge?: IpcRenderer }) {
  const stored = content?.mediaUrl ?? content?.mediaItem?.url ?? "";
  const address = useTrackedMediaAddress(stored ? toDisplayUrl(stored) : "");
  const video = content?.mediaItem?.type === "video" || /\.(mp4|mov|webm|m4v|ogv|mkv)(?:[?#]|$)/i.test(stored);
  const [portrait, setPortrait] = useState(false);
  const ref = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || !bridge) return () => releaseMediaElement(el);
    const offs = [
      bridge.on(EVENTS.remote_command_media_play, (p: { position?: unknown } | null) => {
        if (typeof p?.position === "number") el.currentTime = p.position;
        el.play()?.catch((e: unknown) => console.warn("[StageDisplay] Play failed:", e));
      }),
      bridge.on(EVENTS.remote_command_media_pause, () => el.pause()),
      bridge.on(EVENTS.remote_command_media_stop, () => {
        el.pause();
        el.currentTime = 0;
      }),
      bridge.on(EVENTS.remote_command_media_seek, (p: { position?: unknown } | null) => {
        if (typeof p?.position === "number") el.currentTime = p.position;
      }),
    ];
    return () => {
      offs.forEach((off) => off());
      releaseMediaElement(el);
    };
  }, [address, bridge]);
  const fit: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: portrait ? "contain" : "cover" };
  return (
    <div style={{ position: "absolute", inset: 0, padding: "2.5rem 4rem", display: "flex", flexDirection: "column", gap: 16 }}>
      <div style={{ fontSize: "1.4vw", letterSpacing: "0.3em", textTransform: "uppercase", color: "rgba(255,255,255,0.5)" }}>Live Media Projection</div>
      <div className="kivo-stage-media" style={{ position: "relative", flex: 1, borderRadius: 32, overflow: "hidden", border: "2px solid rgba(255,255,255,0.1)", background: "#000" }}>
        {address && (video
          ? <video key={address} ref={ref} src={address} autoPlay muted loop playsInline onLoadedMetadata={(e) => setPortrait(e.currentTarget.videoHeight > e.currentTarget.videoWidth)} style={fit} />
          : <img src={address} alt="" onLoad={(e) => setPortrait(e.currentTarget.naturalHeight > e.currentTarget.naturalWidth)} style={fit} />)}
        <span style={{ position: "absolute", top: 16, right: 16, padding: "4px 12px", borderRadius: 999, background: "#dc2626", color: "#fff", fontSize: "1vw", fontWeight: 800, letterSpacing: "0.2em", textTransform: "uppercase" }}>On Air</span>
      </div>
    </div>
  );
}

function TextArea({ children }: { children: ReactNode }) {
  return <div style={{ position: "absolute", inset: 0, display: "flex", flexDirection: "column" }}>{children}</div>;
}

export function StageDisplay(p: StageDisplayProps) {
  const clock = p.clock ?? realClock;
  const bridge = p.bridge ?? ipc();
  const style = p.styleSettings ?? {};
  const content = p.resolvedContent;
  const [view, setView] = useState<"preview" | "countdown">("preview");
  const countdown = (style.countdown ?? null) as CountdownSettings | null;
  const endAt = useCountdownEnd(countdown, clock);
  const type = normalizeContentType(content?.type) ?? p.activeTab;
  const verse: VerseLike | null = ofKind(content, KINDS.verse)?.verse ?? null;
  const following = useFollowingVerse(verse, p.bible ?? (bibleService as unknown as VerseSource));
  const bg = useResolvedBackground({ contentType: type, assignments: p.contentBackgrounds, bgImage: p.liveBgImage, bgVideo: p.liveBgVideo, defaultBgImage: p.defaultBgImage, defaultBgVideo: p.defaultBgVideo });

  // Positioned: the fitted text's twin is laid out in its box.
  const textPad: CSSProperties = { position: "relative", padding: "2.5rem 4rem", boxSizing: "border-box", flex: 1, minHeight: 0, display: "flex", flexDirection: "column" };

  // What the content is shown as: by its own type, else by the tab it came from.
  const shownAs = contentTypeRow(content?.type)?.shownAs ?? contentTypeRow(p.activeTab)?.shownAs;
  // Each view reads the record of the kind it draws; a record of another kind (on that kind's tab) reads as none.
  const views: { [K in ShownAs]: (c: ShownRecords[K] | null) => ReactNode } = {
    verse: () => {
      if (!verse) return null;
      const text = String(verse.text ?? verse.content ?? "");
      return (
        <TextArea>
          <div style={{ ...textPad, ...resolveAlignment(style, p.overrides, "bible").container }}>
            <VerseView verse={verse} styleSettings={style} textStyle={bibleTextStyle(style, text, p.overrides, true)} referenceStyle={bibleReferenceStyle(style, text, p.overrides, true)} />
          </div>
          {following && (
            <NextBox accent="bible" label={<>Next Verse — {verseReferenceText(following)}</>}>{String(following.text ?? "")}</NextBox>
          )}
        </TextArea>
      );
    },
    song: (c) => {
      const text = songSlideText(c, p.currentSlide);
      const lyrics = lyricsOf(c?.song);
      const nextLyric = lyrics[p.currentSlide + 1];
      const align = resolveAlignment(style, p.overrides, "songs");
      return (
        <TextArea>
          <div style={{ ...textPad, textAlign: align.textAlign }}>
            <FitText text={text} style={songTextStyle(style, p.overrides, true, text)} vAlign={align.vAlign} clock={clock} />
          </div>
          {nextLyric && <NextBox accent="lyric" label="Upcoming Lyric">{`${nextLyric.split(/\r?\n/)[0]}...`}</NextBox>}
        </TextArea>
      );
    },
    note: (c) => {
      const plain = c?.note?.isPlainText === true;
      const { slides, html } = noteSlideAt(c?.note?.content ?? "", p.currentSlide, plain);
      const index = slides[p.currentSlide] !== undefined ? p.currentSlide : 0;
      const nextPoint = slides[index + 1];
      const align = resolveAlignment(style, p.overrides, "notes");
      return (
        <TextArea>
          {c?.note?.title && (
            <div className="kivo-stage-note-topic" style={{ margin: "1.5rem 4rem 0", padding: "0.8rem 1.2rem", border: "1px solid rgba(96,165,250,0.25)", borderRadius: 12, background: "rgba(96,165,250,0.06)", display: "flex", gap: 16, alignItems: "baseline", whiteSpace: "nowrap", overflow: "hidden" }}>
              <span style={{ fontSize: "1.2vw", textTransform: "uppercase", letterSpacing: "0.3em", color: "#60a5fa" }}>Note Topic</span>
              <span style={{ fontSize: "1.8vw", color: "#fff", overflow: "hidden", textOverflow: "ellipsis" }}>{c.note.title}</span>
            </div>
          )}
          <div style={{ ...textPad, textAlign: align.textAlign }}>
            <FitText {...(plain ? { text: html } : { html })} style={noteTextStyle(style, p.overrides, true, html, c?.note?.fontSize)} vAlign={align.vAlign} clock={clock} />
          </div>
          {nextPoint && <NextBox accent="note" label="Next Point">{plain ? nextPoint : slideText(nextPoint)}</NextBox>}
        </TextArea>
      );
    },
    media: (c) => <StageMedia content={c} bridge={bridge} />,
    slide: (c) => <StageSlide content={c} />,
    browser: () => <Standby hint="Browser mode active on Dashboard" />,
    game: () => {
      return (
        <div style={{ position: "absolute", inset: 0, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 24, color: "rgba(255,255,255,0.7)" }}>
          <div style={{ fontSize: "3vw", fontWeight: 800, textTransform: "uppercase", letterSpacing: "0.2em" }}>Interactive Game Active</div>
          <Gamepad2 size={120} />
          <div style={{ fontSize: "1.6vw", textTransform: "uppercase", letterSpacing: "0.3em", opacity: 0.5 }}>Game Session In Progress</div>
        </div>
      );
    },
  };

  const body = (): ReactNode => {
    if (view === "countdown") return <CountdownView endAt={endAt} countdown={countdown} style={style} clock={clock} />;
    if (!content) return <Standby hint="Waiting for content..." />;
    const draw = <S extends ShownAs>(as: S) => views[as](shownRecord(content, as));
    return (shownAs && draw(shownAs)) || <Standby hint="System Online | Ready for content" />;
  };

  const key =
    view === "countdown" ? "countdown" :
    shownAs === "game" ? "games-static" :
    shownAs === "media" ? `media-${shownRecord(content, shownAs)?.mediaUrl ?? ""}` :
    verse ? contentKey({ tab: "bible", slide: 0, content }) :
    `${type}-${p.currentItem}-${p.currentSlide}`;
  const feed = p.feedSource === "preview" ? "preview" : "live";

  return (
    <div className="kivo-stage-display" data-feed={feed} data-view={view} onDoubleClick={() => toggleFullscreen(bridge)} style={{ position: "fixed", inset: 0, overflow: "hidden", background: "#000", color: "#fff", fontFamily: "Inter, system-ui, sans-serif", display: "flex", flexDirection: "column" }}>
      <style>{"@keyframes kivo-stage-pulse { 0%, 100% { opacity: 1; } 50% { opacity: 0.4; } }"}</style>
      <div style={{ position: "absolute", inset: 0, opacity: 0.2 }}>
        <BackgroundLayer image={bg.finalBgImage} video={bg.finalBgVideo} videoPosterKey={bg.finalBgVideoKey} surfaceName="stage-display" clock={clock} />
      </div>
      <div className="kivo-stage-views" role="tablist" style={{ position: "absolute", top: 16, right: 16, zIndex: 20, display: "flex", gap: 6 }}>
        {([["preview", "Preview"], ["countdown", "Count Down Timer"]] as const).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={view === id} onClick={() => setView(id)}
            style={{ padding: "6px 14px", borderRadius: 8, border: "1px solid rgba(255,255,255,0.2)", background: view === id ? "rgba(255,255,255,0.15)" : "rgba(0,0,0,0.4)", color: "#fff", fontSize: 12, letterSpacing: "0.1em", textTransform: "uppercase", cursor: "pointer" }}>
            {label}
          </button>
        ))}
      </div>
      <div style={{ position: "relative", flex: 1, minHeight: 0 }}>
        <ContentTransition transitionKey={key} type={view === "countdown" ? "countdown" : type} styleSettings={style} still={!!p.isInstant || view === "countdown" || !isTextType(type)} clock={clock}>
          {body()}
        </ContentTransition>
      </div>
      <footer className="kivo-stage-footer" style={{ position: "relative", zIndex: 10, height: "4rem", flexShrink: 0, display: "flex", alignItems: "center", justifyContent: "space-between", padding: "0 2rem", background: "rgba(0,0,0,0.7)", borderTop: "1px solid rgba(255,255,255,0.08)", fontSize: 18 }}>
        <div style={{ display: "flex", gap: 28, alignItems: "center", fontFamily: "ui-monospace, monospace" }}>
          <StageTimes endAt={endAt} countdown={countdown} clock={clock} />
        </div>
        <div style={{ display: "flex", gap: 20, alignItems: "center" }}>
          <span className="kivo-stage-feed" title={feed === "preview" ? "Mirroring the operator preview" : "Mirroring the live output"}
            style={{ padding: "3px 10px", borderRadius: 999, fontSize: 12, fontWeight: 800, letterSpacing: "0.15em", textTransform: "uppercase", background: feed === "preview" ? "rgba(245,158,11,0.2)" : "rgba(220,38,38,0.2)", color: feed === "preview" ? "#fbbf24" : "#f87171" }}>
            {feed === "preview" ? "Preview Feed" : "Live Feed"}
          </span>
          <span style={{ display: "flex", flexDirection: "column", lineHeight: 1.1 }}>
            <span className="kivo-stage-kind" style={{ fontSize: 11, textTransform: "uppercase", letterSpacing: "0.2em", opacity: 0.6 }}>{content ? contentKindLabel(p.activeTab) : ""}</span>
            <span className="kivo-stage-title" style={{ maxWidth: 200, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", fontSize: 14 }}>{contentTitle(p.resolvedContent)}</span>
          </span>
          {/* With nothing to show there is no kind and no slide to name. */}
          {content && <span className="kivo-stage-slide" style={{ fontFamily: "ui-monospace, monospace" }}>SLIDE {p.currentSlide + 1}</span>}
        </div>
      </footer>
      <OperatorMenu bridge={bridge} pulseClose heading={<>STAGE: <span style={{ color: "#4ade80" }}>ACTIVE</span></>} />
    </div>
  );
}

function StageSlide({ content }: { content: ShownRecords["slide"] | null }) {
  const address = useTrackedMediaAddress(content?.slideHtml ?? "");
  return (
    <div style={{ position: "absolute", inset: 0, padding: "2.5rem 4rem", display: "flex", flexDirection: "column", gap: 16 }}>
      <div style={{ fontSize: "1.4vw", letterSpacing: "0.3em", textTransform: "uppercase", color: "rgba(255,255,255,0.5)" }}>Powerpoint Slide</div>
      <div style={{ position: "relative", flex: 1 }}>{address && <img src={address} alt="" style={{ position: "absolute", inset: 0, width: "100%", height: "100%", objectFit: "contain" }} />}</div>
    </div>
  );
}

/**
 * A text that changes every second, drawn as a new node each time (keyed by the text) rather than
 * the old text node changed in place: WebKitGTK runs its display link for some twenty frames after
 * a text node's data changes, so an in-place seconds clock keeps the output's display link and web
 * process waking ~25 times a second; replaced children are laid out and painted once.
 */
function TickText({ text }: { text: string }) {
  return <span key={text}>{text}</span>;
}

// The times' boxes and icons, made once: a tick then leaves the icons as they are (the same element
// is not drawn again) and writes only the two texts. Icons drawn again each second left about a
// megabyte a minute of garbage that the engine's collector took back only every ten minutes or more.
const TIME_BOX: CSSProperties = { display: "flex", gap: 8, alignItems: "center", contain: "layout paint" };
const TIMER_ICON = <Timer size={18} />;
const CLOCK_ICON = <ClockIcon size={18} />;

/** The footer's countdown and wall clock: the one part of the stage that a second's tick redraws, and a new content does not. */
const StageTimes = memo(function StageTimes({ endAt, countdown, clock }: { endAt: number; countdown: CountdownSettings | null; clock: Clock }) {
  const now = useSecondTick(clock, endAt);
  return (
    <>
      <span className="kivo-stage-countdown-time" style={TIME_BOX}>{TIMER_ICON}<TickText text={countdownText(remainingSeconds(endAt, now), countdown)} /></span>
      <span className="kivo-stage-clock" style={TIME_BOX}>{CLOCK_ICON}<TickText text={wallClock(new Date(now))} /></span>
    </>
  );
});

function CountdownView({ endAt, countdown, style, clock }: { endAt: number; countdown: CountdownSettings | null; style: StyleSettings; clock: Clock }) {
  const now = useSecondTick(clock, endAt);
  const remaining = remainingSeconds(endAt, now);
  const text = countdownText(remaining, countdown);
  const c = countdown ?? {};
  const look: CSSProperties = { color: c.textColor || "#FFFFFF", fontFamily: c.fontName || style.fontName, fontWeight: c.fontWeight || "bold", textShadow: "0 8px 32px rgba(0,0,0,0.8)" };
  if (remaining <= 0 && c.completedMessage) {
    return (
      <div className="kivo-stage-countdown" data-done="true" style={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "center", textAlign: "center", padding: "0 4rem" }}>
        <div style={{ ...look, fontSize: 0.8 * (c.fontSize || 72), textTransform: "uppercase" }}>{c.completedMessage}</div>
      </div>
    );
  }
  return (
    <div className="kivo-stage-countdown" data-done="false" style={{ position: "absolute", inset: 0, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 24 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 12, color: "#facc15", fontSize: "1.4vw", letterSpacing: "0.4em" }}>
        <span style={{ width: 12, height: 12, borderRadius: 6, background: "#facc15", animation: "kivo-stage-pulse 1.6s steps(3, jump-none) 5" }} />
        COUNT DOWN TIMER
      </div>
      <div className="kivo-stage-countdown-value" style={{ ...look, fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace", fontSize: c.fontSize || 100 }}><TickText text={text} /></div>
      {c.completedMessage && <div style={{ fontSize: "1.4vw", textTransform: "uppercase", letterSpacing: "0.3em", color: "rgba(255,255,255,0.3)" }}>{c.completedMessage}</div>}
    </div>
  );
}
