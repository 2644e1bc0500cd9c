// A song in the content view: its lyric slides, each a card that previews on a click and goes
// live on a second click, the live song's live slide marked.
import { useEffect, useState } from "react";
import { Music } from "lucide-react";
import { songSlides, type Song } from "../songs";
import { useLibrary } from "../panels/context";
import { useCardClick, useCurrentInSight, type ContentViewProps } from "../panels/cards";
import { Empty, LOADING_MIN_MS, LOADING_WAIT_MIN_MS, SlideCard, useSlideBookmark } from "../panels/contentCards";
import { isKind, KINDS } from "../../content/kinds";
import type { LibraryFaces } from "./face";

export function SongView(props: ContentViewProps) {
  const lib = useLibrary();
  const click = useCardClick();
  const [song, setSong] = useState<Song | null>(null);
  const [loading, setLoading] = useState(false);
  const { ids, toggle } = useSlideBookmark(props.activeTab);
  const ctx = props.contextId;

  useEffect(() => {
    if (!ctx) {
      setSong(null);
      setLoading(false);
      return;
    }
    let current = true;
    let timer: number | null = null;
    setLoading(true);
    const started = lib.clock.now();
    const cached = lib.songs.getSongSync(ctx);
    (cached ? Promise.resolve(cached) : lib.songs.getSongById(ctx)).then(
      (found) => {
        if (!current) return;
        const wait = Math.max(LOADING_MIN_MS - (lib.clock.now() - started), LOADING_WAIT_MIN_MS);
        timer = lib.clock.setTimeout(() => {
          if (!current) return;
          setSong(found ?? null);
          setLoading(false);
        }, wait);
      },
      () => current && setLoading(false),
    );
    return () => {
      current = false;
      lib.clock.clearTimeout(timer);
    };
  }, [ctx, lib]);

  useEffect(
    () =>
      lib.songs.subscribe((n) => {
        if (n.id !== ctx) return;
        setSong(n.kind === "updated" ? n.song : null);
      }),
    [ctx, lib.songs],
  );

  const slides = song ? songSlides(song) : [];
  useCurrentInSight("subpanel-song-item-", props.currentSlide, slides.length, props.activeTab);

  if (loading || (song && song.id !== ctx)) {
    return (
      <div className="kivo-cv" data-view="songs" data-loading="">
        <div className="kivo-cv-pulse" />
        <div className="kivo-cv-header"><strong>Loading lyrics...</strong></div>
        {[0, 1, 2, 3].map((i) => <div key={i} className="kivo-cv-card kivo-cv-placeholder" />)}
      </div>
    );
  }
  if (!song) return <Empty title="Select a song" line="to view lyrics" />;

  const liveSong = !!props.isProjecting && isKind(props.liveTab, KINDS.song) && (props.liveItem === song.id || String(props.liveItem ?? "").startsWith(`songs:${song.id}`));
  return (
    <div className="kivo-cv" data-view="songs">
      <div className="kivo-cv-header">
        <strong>{song.title}</strong> <span>({slides.length} slides)</span>
        {song.artist && <div className="kivo-cv-sub">{song.artist}</div>}
      </div>
      {slides.map((text, i) => {
        const bid = `songs:${song.id}:${i + 1}`;
        return (
          <SlideCard key={i} id={`subpanel-song-item-${i}`} index={i} live={liveSong && props.liveSlide === i} selected={props.currentSlide === i}
            bookmarked={ids.has(bid)}
            onClick={(e) => click(`${song.id}-${i}`, () => props.onSelectItem(song.id, i), () => props.onQuickLive("songs", song.id, i), e)}
            onGoLive={() => props.onQuickLive("songs", song.id, i)}
            onBookmark={() => void toggle({
              id: bid, tab: "songs", contentId: song.id, slide: i + 1, title: song.title,
              subtitle: text ? `SLIDE ${i + 1}: ${text.slice(0, 60)}...` : `SLIDE ${i + 1}`, previewText: text,
            })}>
            <div className="kivo-cv-text kivo-cv-lines-4">{text}</div>
          </SlideCard>
        );
      })}
    </div>
  );
}

export const song: LibraryFaces = {
  tab: { label: "Lyrics", short: "Lyrics", icon: Music, place: 6 },
  list: "songs",
  content: SongView,
  // A song's bookmark names its slide from 1 and previews the song.
  bookmark: { icon: Music, slideFromOne: true, previewContext: (item) => item },
};
