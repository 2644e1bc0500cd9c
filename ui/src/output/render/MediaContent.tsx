// Media on the audience output: a presentation slide (picture or video), a picture, a video or an
// audio item, fitted by its orientation.
import { Music } from "lucide-react";
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { releaseMediaElement } from "./BackgroundVideo";
import { useTrackedMediaAddress } from "./background";
import type { AudienceContent } from "../../content/audience";
import type { SlideRecord } from "../../content/records";
import { mediaErrorText } from "../../media/player";
import { keepPlaying } from "../../content/playback";

/** What a presentation slide is drawn from: its picture or its video (older records name either `url`). */
export type SlidePicture = Pick<SlideRecord, "slideType" | "slideHtml" | "videoUrl"> & { url?: string };

const fill: CSSProperties = { position: "absolute", inset: 0, width: "100%", height: "100%" };

/** A name without its extension. */
export const withoutExtension = (name: string) => name.replace(/\.[^./\\]+$/, "");

/** How the audience fits a picture or video: the media player fills the screen with a landscape item; all else is contained. */
export const mediaFit = (player: boolean, portrait: boolean): CSSProperties["objectFit"] => (player && !portrait ? "cover" : "contain");

export interface MediaContentProps {
  /** The live media as the audience screen shows it. */
  shown: Extract<AudienceContent, { kind: "media" }>;
  /** The page attaches its playback reports and remote controls to the video. */
  onVideoElement?(el: HTMLVideoElement | null): void;
  /** A video or audio item that cannot play: its name and the reason, for the operator. */
  onMediaError?(name: string, reason: string): void;
  logTag?: string;
}

/** A presentation slide: its video, playing inline and looped, or its picture on black. */
export function PresentationSlide({ content, logTag = "[ProjectionView]" }: { content: SlidePicture; logTag?: string }) {
  const video = content.slideType === "video" || !!content.videoUrl;
  const address = useTrackedMediaAddress(video ? content.videoUrl ?? content.url ?? "" : content.slideHtml ?? content.url ?? "");
  const ref = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || !address) return;
    el.play()?.catch((e: unknown) => {
      console.warn(`${logTag} Video autoplay blocked, attempting muted playback:`, e);
      el.muted = true;
      el.play()?.catch(() => {});
    });
    return () => releaseMediaElement(el);
  }, [address, logTag]);
  return (
    <div className="kivo-presentation-slide" style={{ ...fill, background: "#000" }}>
      {address && (video
        ? <video key={address} ref={ref} src={address} autoPlay loop playsInline style={{ ...fill, objectFit: "contain" }} />
        : <img src={address} alt="" style={{ ...fill, objectFit: "contain" }} />)}
    </div>
  );
}

export function MediaContent({ shown, onVideoElement, onMediaError, logTag = "[ProjectionView]" }: MediaContentProps) {
  const item = shown.item;
  const stored = shown.url;
  const address = useTrackedMediaAddress(stored);
  const [portrait, setPortrait] = useState(false);
  const video = useRef<HTMLVideoElement | null>(null);
  const { player, loop, muted, phone: fromPhone, media: kind } = shown;
  const fit = mediaFit(player, portrait);

  useEffect(() => {
    onVideoElement?.(video.current);
    const el = video.current;
    const unwatch = el ? keepPlaying(el) : undefined;
    return () => {
      unwatch?.();
      onVideoElement?.(null);
      releaseMediaElement(el);
    };
  }, [address, kind]); // eslint-disable-line react-hooks/exhaustive-deps

  const failed = (e: { currentTarget: HTMLMediaElement }) => {
    const reason = mediaErrorText(e.currentTarget.error);
    console.warn(`${logTag} Media failed to load:`, stored, reason);
    onMediaError?.(String(item.name ?? "") || stored, reason);
  };

  if (!address) return null;
  if (kind === "audio") {
    const cover = typeof item.thumbnail === "string" ? item.thumbnail : typeof item.coverArt === "string" ? item.coverArt : "";
    return (
      <div className="kivo-media-audio" style={{ ...fill, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 24, background: "#000", overflow: "hidden" }}>
        {cover && <img src={cover} alt="" style={{ ...fill, objectFit: "cover", filter: "blur(40px)", opacity: 0.5, transform: "scale(1.2)" }} />}
        {cover
          ? <img src={cover} alt="" style={{ position: "relative", width: "36vh", height: "36vh", objectFit: "cover", borderRadius: 16, boxShadow: "0 20px 60px rgba(0,0,0,0.6)" }} />
          : <Music size={160} color="rgba(255,255,255,0.6)" style={{ position: "relative" }} />}
        <div style={{ position: "relative", color: "#fff", fontSize: "4vh", fontWeight: 700 }}>{withoutExtension(String(item.name ?? ""))}</div>
        <audio key={address} ref={(a) => void (a && keepPlaying(a))} src={address} autoPlay loop={loop} muted={muted} onError={failed} />
      </div>
    );
  }
  if (kind === "video") {
    return (
      <video
        key={address}
        ref={video}
        className="kivo-media-video"
        src={address}
        autoPlay
        playsInline
        muted={muted}
        loop={loop}
        onLoadedMetadata={(e) => setPortrait(e.currentTarget.videoHeight > e.currentTarget.videoWidth)}
        onError={failed}
        style={{ ...fill, objectFit: fit, background: "#000" }}
      />
    );
  }
  const image = (
    <img
      className="kivo-media-image"
      src={address}
      alt=""
      onLoad={(e) => setPortrait(e.currentTarget.naturalHeight > e.currentTarget.naturalWidth)}
      onError={() => console.warn(`${logTag} Image failed to load:`, stored)}
      style={{ ...fill, objectFit: fromPhone ? "contain" : fit }}
    />
  );
  if (!fromPhone) return image;
  return (
    <div style={{ ...fill, background: "#000", overflow: "hidden" }}>
      <img src={address} alt="" style={{ ...fill, objectFit: "cover", filter: "blur(30px)", opacity: 0.5, transform: "scale(1.1)" }} />
      {image}
    </div>
  );
}
