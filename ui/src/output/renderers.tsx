// The renderers of the output windows, fed from the page's own copy of the live fields: the
// audience view, the stage display and the lower third.
import type { CSSProperties } from "react";
import type { ContentRecord, LiveSnapshot, OutputType } from "../live/types";

/** The output type named by the page's fragment. */
export function outputTypeOf(hash: string): OutputType {
  if (hash.includes("type=stage")) return "stage";
  if (hash.includes("type=lowerthird")) return "lowerthird";
  return "main";
}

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

function mediaOf(content: ContentRecord | null): { url: string; video: boolean } | null {
  if (!content) return null;
  const rec = content as Record<string, any>;
  if (content.type === "media" || content.type === "media_player") {
    const url = str(rec.mediaUrl) || str(rec.mediaItem?.url);
    return url ? { url, video: rec.mediaItem?.type === "video" } : null;
  }
  if (content.type === "powerpoint") {
    if (rec.slideType === "video" && str(rec.videoUrl)) return { url: rec.videoUrl, video: true };
    return str(rec.slideHtml) ? { url: rec.slideHtml, video: false } : null;
  }
  return null;
}

interface Feed {
  content: ContentRecord | null;
  slide: number;
  overrideText: string;
}

function Background({ s }: { s: LiveSnapshot }) {
  const style = s.projectorStyle ?? {};
  const color = s.liveBgColor || str(style.backgroundColor) || "#000000";
  const image = s.liveBgImage || (s.liveBgVideo ? "" : str(s.appSettings?.defaultBgImage));
  const layer: CSSProperties = { position: "absolute", inset: 0 };
  return (
    <div className="kivo-output-background" data-color={color} style={{ ...layer, background: color }}>
      {image && <div className="kivo-output-background-image" style={{ ...layer, backgroundImage: `url("${image}")`, backgroundSize: "cover", backgroundPosition: "center" }} />}
      {s.liveBgVideo && <video className="kivo-output-background-video" src={s.liveBgVideo} autoPlay muted loop playsInline style={{ ...layer, width: "100%", height: "100%", objectFit: "cover" }} />}
    </div>
  );
}

function Content({ feed, color, font }: { feed: Feed; color: string; font: string }) {
  const media = mediaOf(feed.content);
  const shown = contentText(feed.content, feed.slide, feed.overrideText);
  return (
    <div className="kivo-output-content" data-content-type={feed.content?.type ?? ""} style={{ position: "absolute", inset: "6%", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", color, fontFamily: font, textAlign: "center" }}>
      {media && (media.video
        ? <video className="kivo-output-media" src={media.url} autoPlay playsInline style={{ maxWidth: "100%", maxHeight: "100%" }} />
        : <img className="kivo-output-media" src={media.url} alt="" style={{ maxWidth: "100%", maxHeight: "100%", objectFit: "contain" }} />)}
      {shown.text && <div className="kivo-output-text" style={{ fontSize: "4.5vh", whiteSpace: "pre-wrap", lineHeight: 1.3 }}>{shown.text}</div>}
      {shown.caption && <div className="kivo-output-caption" style={{ fontSize: "2.6vh", marginTop: "2vh", opacity: 0.8 }}>{shown.caption}</div>}
    </div>
  );
}

function textColor(s: LiveSnapshot): string {
  return str(s.projectorStyle?.textColor) || str(s.projectorStyle?.fontColor) || "#ffffff";
}

function fontOf(s: LiveSnapshot): string {
  return str(s.projectorStyle?.fontFamily) || "inherit";
}

/** The audience output: backgrounds, then the live content unless cleared; blackout hides all. */
export function ProjectionView({ s }: { s: LiveSnapshot }) {
  const showContent = s.isProjecting && !s.isClear && s.resolvedContent !== null;
  return (
    <div className="kivo-projection-view" data-blackout={String(s.isBlackout)} data-clear={String(s.isClear)} style={{ position: "fixed", inset: 0, overflow: "hidden", background: "#000" }}>
      {!s.isBlackout && <Background s={s} />}
      {!s.isBlackout && showContent && <Content feed={{ content: s.resolvedContent, slide: s.liveSlide, overrideText: s.liveOverrideText }} color={textColor(s)} font={fontOf(s)} />}
    </div>
  );
}

/** The stage display: the preview feed when the console previews something, else the live feed. */
export function StageDisplay({ s }: { s: LiveSnapshot }) {
  const previewing = Boolean(s.previewItem) || s.previewResolvedContent !== null;
  const feed: Feed = previewing
    ? { content: s.previewResolvedContent ?? s.resolvedContent, slide: s.previewItem ? s.previewSlide ?? 0 : s.liveSlide, overrideText: "" }
    : { content: s.resolvedContent, slide: s.liveSlide, overrideText: s.liveOverrideText };
  const hidden = s.isBlackout || (!previewing && (s.isClear || !s.isProjecting));
  return (
    <div className="kivo-stage-display" data-feed={previewing ? "preview" : "live"} style={{ position: "fixed", inset: 0, overflow: "hidden", background: "#030208" }}>
      {!hidden && <Content feed={feed} color="#ffffff" font={fontOf(s)} />}
    </div>
  );
}

/** The lower third: a transparent page with the live (else previewed) text in a bar. */
export function LowerThird({ s }: { s: LiveSnapshot }) {
  const content = s.resolvedContent ?? s.previewResolvedContent;
  const shown = contentText(content, s.resolvedContent ? s.liveSlide : s.previewSlide, s.resolvedContent ? s.liveOverrideText : "");
  const visible = !s.isBlackout && !s.isClear && s.isProjecting && Boolean(shown.text || shown.caption);
  return (
    <div className="kivo-lower-third" style={{ position: "fixed", inset: 0, background: "transparent" }}>
      {visible && (
        <div className="kivo-output-content" data-content-type={content?.type ?? ""} style={{ position: "absolute", left: "5%", right: "5%", bottom: "6%", padding: "1.5vh 2vw", background: "rgba(0,0,0,0.72)", color: "#fff", fontFamily: fontOf(s) }}>
          {shown.text && <div className="kivo-output-text" style={{ fontSize: "3.4vh", whiteSpace: "pre-wrap" }}>{shown.text}</div>}
          {shown.caption && <div className="kivo-output-caption" style={{ fontSize: "2.2vh", opacity: 0.85 }}>{shown.caption}</div>}
        </div>
      )}
    </div>
  );
}

/** The renderer for the window's output type. */
export function selectOutputRenderer(type: OutputType) {
  return type === "stage" ? StageDisplay : type === "lowerthird" ? LowerThird : ProjectionView;
}
