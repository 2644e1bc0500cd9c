// A song: its slides are its lyrics; an edited slide text travels on with the song.
import { findSong, songLyrics } from "../resolve";
import { slideStepper, type ContentKind, type SlideList } from "./rule";
import { KINDS } from "../../content/kinds";
import { isSongContent, type SongContent } from "../../content/records";

const TYPE = KINDS.song.type;

const songSlides: SlideList = {
  tabItem: (s) => [s.selectedContextId, s.previewItem, s.liveItem].find((x) => x && !x.startsWith("ppt:") && !x.includes("|")) ?? "",
  async count(deps, s, item) {
    const found = await findSong(deps, s, item);
    const lyrics = songLyrics(found);
    if (!found || lyrics.length === 0) return null;
    const c = s.resolvedContent;
    const live = s.liveItem === found.id || (isSongContent(c) && c.song?.id === found.id);
    return { count: lyrics.length, live, item: found.id };
  },
  liveCount: async (_deps, s) => (isSongContent(s.resolvedContent) ? songLyrics(s.resolvedContent.song).length : 0),
  previewId: (item) => item,
};

export const song: ContentKind<SongContent> = {
  id: TYPE,
  async resolve(deps, s, id, slide) {
    const found = await findSong(deps, s, id);
    return found ? { type: TYPE, song: found, slide } : null;
  },
  async refresh(deps, s) {
    const current = s.resolvedContent;
    const found = await deps.songs.getSongById(s.liveItem);
    if (!found) return { content: null, text: "" };
    const record: SongContent = { type: TYPE, song: found, slide: s.liveSlide };
    // An edited slide text travels on with the same song.
    const carried = isSongContent(current) && current.song?.id === found.id ? current.slideText : undefined;
    if (carried !== undefined) record.slideText = carried;
    const lyrics = songLyrics(found);
    let text = "";
    if (s.liveSlide >= 0 && s.liveSlide < lyrics.length) {
      text = lyrics[s.liveSlide];
      if (carried === undefined) record.slideText = text;
    }
    return { content: record, text };
  },
  async atSlide(_deps, s, i) {
    const c = s.resolvedContent;
    if (!isSongContent(c)) return null;
    const lyrics = songLyrics(c.song);
    const follows = s.previewItem === s.liveItem;
    return {
      resolvedContent: { ...c, slide: i, slideText: lyrics[i] ?? "" },
      ...(follows ? { previewResolvedContent: { type: TYPE, song: c.song, slide: i } } : {}),
    };
  },
  slides: songSlides,
  ...slideStepper(songSlides),
  activity: (c) => ({ detail: c.song?.title || "Song", kind: "song" }),
  // The tab opens on no song, then on the first of the library.
  tab: { context: {}, clearsContext: true, firstItems: (deps) => deps.songs.getAllSongs() },
};
