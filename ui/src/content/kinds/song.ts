import { lyricsOf } from "../lyrics";
import { isRich } from "../shown";
import type { ContentKindRow } from "./row";
import { map, recordShape, text, type ContentBase } from "./shape";

/** A song on the live state: the song (any of its fields may be missing) at a slide. */
export interface SongContent extends ContentBase {
  type: "songs" | "song";
  song?: { id?: string; title?: string; artist?: string; category?: string; lyrics?: string[] | string; [field: string]: unknown };
  /** The slide's text as edited for the outputs. */
  slideText?: string;
  /** One text standing for the song's, as older records carry it. */
  text?: string;
}

// The kind's record joins the content union the live state carries.
declare module "../shown" {
  interface ContentKindRecords {
    songs: SongContent;
  }
}

export const song: ContentKindRow<"songs", SongContent, "song"> = {
  type: "songs",
  aliases: ["song"],
  record: recordShape(["songs", "song"], [
    map("song", [text("id"), text("title"), text("artist"), text("category"), { key: "lyrics", type: "text_list", required: false, either: [{ type: "text" }] }]),
    text("slideText"),
    text("text"),
  ]),
  shownAs: "song",
  family: "songs",
  needs: "song",
  draggable: true,
  teleprompter: true,
  lines: (c) => lyricsOf(c.song),
  // The teleprompter keeps one content area for the whole song.
  transition: {
    teleprompter: ({ content }) => `songs-teleprompter-${(content?.type === "songs" || content?.type === "song" ? content.song?.id : undefined) ?? "live"}`,
  },
  monitorText: (c, slide, overrideText) => {
    const lyrics = Array.isArray(c.song?.lyrics) ? c.song.lyrics : [];
    const at = c.slide ?? slide;
    return { text: overrideText || c.slideText || lyrics[at] || "", caption: c.song?.title ?? "" };
  },
  // A song shows at a slide it has.
  preview: { face: "songs", content: (a) => lyricsOf(a.content?.song)[a.slide] !== undefined },
  audience: {
    // The teleprompter, when it is on, reads the whole song.
    record: ({ s, c }) => {
      const songStyle = (s.projectorStyle?.songStyle ?? {}) as { teleprompter?: { enabled?: boolean } };
      if (!songStyle.teleprompter?.enabled) return null;
      const lyrics = lyricsOf(c.song);
      return lyrics.length > 0 ? { kind: "teleprompter", lyrics, slide: s.liveSlide } : null;
    },
    text: (_a, text, source) => ({ kind: "text", text, style: "songs", rich: isRich(text), source }),
    shown: ({ s, c }) => {
      const lyrics = lyricsOf(c.song);
      const at = Number.isInteger(s.liveSlide) && lyrics[s.liveSlide] !== undefined ? s.liveSlide : c.slide ?? 0;
      const text = lyrics[at] || c.slideText || c.text || "";
      return text ? { kind: "text", text, style: "songs", rich: false, source: { content: c, overrideText: "" } } : { kind: "none" };
    },
  },
  display: { needs: "song", content: (p) => ({ type: "songs", song: p.song, slide: p.slide }) },
};
