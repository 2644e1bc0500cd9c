import { lyricsOf } from "../lyrics";
import { isRich, str } from "../shown";
import type { ContentKindRow } from "./row";

export const song: ContentKindRow<"songs"> = {
  type: "songs",
  aliases: ["song"],
  shownAs: "song",
  family: "songs",
  needs: "song",
  draggable: true,
  teleprompter: true,
  // A song going live from its tab becomes the tab's selection (its list marks it).
  liveContext: (c) => (c.song as { id?: string } | undefined)?.id ?? null,
  monitorText: (c, slide, overrideText) => {
    const song = c.song as { lyrics?: unknown; title?: unknown } | undefined;
    const lyrics = Array.isArray(song?.lyrics) ? (song.lyrics as unknown[]) : [];
    const at = typeof c.slide === "number" ? c.slide : slide;
    return { text: overrideText || str(c.slideText) || str(lyrics[at]), caption: str(song?.title) };
  },
  // A song shows at a slide it has.
  preview: { face: "songs", content: (a) => lyricsOf(a.content?.song)[a.slide] !== undefined },
  audience: {
    // The teleprompter, when it is on, reads the whole song.
    record: ({ s, c }) => {
      const songStyle = (s.projectorStyle?.songStyle ?? {}) as { teleprompter?: { enabled?: boolean } };
      if (!songStyle.teleprompter?.enabled) return null;
      const lyrics = lyricsOf(c!.song);
      return lyrics.length > 0 ? { kind: "teleprompter", lyrics, slide: s.liveSlide } : null;
    },
    text: (_a, text, source) => ({ kind: "text", text, style: "songs", rich: isRich(text), source }),
    shown: ({ s, c }) => {
      const lyrics = lyricsOf(c!.song);
      const at = Number.isInteger(s.liveSlide) && lyrics[s.liveSlide] !== undefined ? s.liveSlide : typeof c!.slide === "number" ? c!.slide : 0;
      const text = lyrics[at] || str(c!.slideText) || str(c!.text);
      return text ? { kind: "text", text, style: "songs", rich: false, source: { content: c, overrideText: "" } } : { kind: "none" };
    },
  },
  display: { needs: "song", content: (p) => ({ type: "songs", song: p.song, slide: p.slide as number }) },
};
