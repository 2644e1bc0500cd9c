// Library media and the media player's file in preview: muted autoplay on the media tab, a
// transport on the player tab; a bookmark of media shows its picture or its name.
import { useEffect, useState } from "react";
import { Music } from "lucide-react";
import type { ContentRecord } from "../../live/types";
import type { MediaCommandEvent } from "../../output/audience";
import { useTrackedMediaAddress } from "../../output/render/background";
import { releaseMediaElement } from "../../output/render/BackgroundVideo";
import { withoutExtension } from "../../output/render/MediaContent";
import { mediaKindOf } from "../../content/audience";
import { kindRow, playsMedia } from "../../content/kinds";
import type { MediaItem } from "../../content/records";
import { MediaTransport } from "../MediaTransport";
import { usePlayerTransport } from "../playerTransport";
import { MEDIA_CHANNEL } from "../monitorRules";
import { fill, type MediaBus } from "../monitorParts";
import type { ConsoleFaces } from "./face";

/** The address and item of a media record; a record of another kind (a bookmark found as it) has neither. */
function mediaOf(c: ContentRecord): { stored: string; item: Partial<MediaItem> } {
  const m = playsMedia(c) ? c : null;
  const item = m?.mediaItem ?? {};
  return { stored: m?.mediaUrl || item.url || "", item };
}

/** The preview's player of a media item: muted autoplay on the media tab, a transport on the player tab. */
export function PreviewMedia({ content, tab, bus, logger = console }: { content: ContentRecord; tab: string; bus?: MediaBus; logger?: { warn(m: string, d?: unknown): void } }) {
  const { stored, item } = mediaOf(content);
  const kind = mediaKindOf(item, stored);
  const address = useTrackedMediaAddress(kind === "image" && item.thumbnail ? item.thumbnail : stored);
  const send = (channel: MediaCommandEvent, payload?: unknown) => bus?.emit(channel, payload === undefined ? null : payload);
  const t = usePlayerTransport(false, send);
  const { el, playing, position, duration } = t;
  const [loop, setLoop] = useState(true);
  const player = kindRow(tab)?.media === "player";
  const auto = kindRow(tab)?.media === "library";

  // A new item starts stopped at its start.
  useEffect(() => {
    t.reset();
    const m = el.current;
    if (m && !auto) {
      m.pause();
      m.currentTime = 0;
    }
    return () => releaseMediaElement(m);
  }, [address]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!address) return null;
  if (kind === "image") return <img className="kivo-monitor-media" src={address} alt="" style={{ ...fill, width: "100%", height: "100%", objectFit: "contain" }} />;

  const media = kind === "video" ? (
    <video key={address} ref={(v) => { el.current = v; }} className="kivo-monitor-media" src={address} autoPlay={auto} muted={auto} loop={loop} playsInline
      style={{ ...fill, width: "100%", height: "100%", objectFit: "contain" }} {...t.events} />
  ) : (
    <audio key={address} ref={(a) => { el.current = a; }} src={address} autoPlay={auto} muted={auto} loop={loop} {...t.events} />
  );
  const cover = item.thumbnail ?? "";
  return (
    <div className="kivo-preview-player" data-kind={kind} style={{ ...fill, background: "#000", overflow: "hidden" }}>
      {kind === "audio" && (
        <>
          {cover && <img alt="" src={cover} style={{ ...fill, width: "100%", height: "100%", objectFit: "cover", filter: "blur(24px)", opacity: 0.4 }} />}
          <div style={{ ...fill, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 8, paddingBottom: player ? 48 : 0 }}>
            {cover ? <img alt="" className="kivo-cover" src={cover} style={{ aspectRatio: "1 / 1", maxWidth: "45%", maxHeight: "55%", objectFit: "cover", borderRadius: 8 }} /> : <Music size={44} color="rgba(255,255,255,0.6)" />}
            <div className="kivo-media-name" style={{ fontWeight: 700, fontSize: 13 }}>{withoutExtension(String(item.name ?? ""))}</div>
          </div>
        </>
      )}
      {media}
      {player && (
        <MediaTransport
          state={{ playing, position, duration, loop }}
          titles={{ back: "Skip back 10s", forward: "Skip forward 10s", loopOn: "Loop is on — click to play once", loopOff: "Loop this clip in preview" }}
          onSeek={t.seek}
          onSkip={t.skip}
          onPlay={() => {
            const m = el.current;
            if (!m) return;
            void Promise.resolve(m.play()).catch((e) => logger.warn("[PreviewPanel] Play failed:", String(e)));
            send(MEDIA_CHANNEL.seek, { position: m.currentTime });
            send(MEDIA_CHANNEL.play, { position: m.currentTime });
          }}
          onPause={t.pause}
          onStop={t.stop}
          onLoop={() => setLoop((v) => !v)}
        />
      )}
    </div>
  );
}

/** A bookmark's media item: its picture, or its name for audio and video. */
export function BookmarkMedia({ content }: { content: ContentRecord }) {
  const { stored, item } = mediaOf(content);
  const kind = mediaKindOf(item, stored);
  const address = useTrackedMediaAddress(kind === "image" ? item.thumbnail || stored : "");
  if (kind === "image") return address ? <img className="kivo-monitor-media" src={address} alt="" style={{ ...fill, width: "100%", height: "100%", objectFit: "contain" }} /> : null;
  return <div className="kivo-media-name" style={{ ...fill, display: "flex", alignItems: "center", justifyContent: "center", fontWeight: 700 }}>{item.name ?? ""}</div>;
}

export const media: ConsoleFaces = {
  preview: ({ content, tab, bus, logger }) => <PreviewMedia content={content!} tab={tab} bus={bus} logger={logger} />,
  bookmark: ({ content }) => <BookmarkMedia content={content!} />,
};
