// A live song on the phone: its title and lyric, and the song and slide its list highlights.
import { songLyricSlides } from "../content";
import type { SongContent } from "../../content/records";
import type { PhoneCard } from "./card";

export const song: PhoneCard<SongContent> = {
  kind: "song",
  markers: ["songId", "songSlide"],
  fill(view, content, _state, liveSlide) {
    const s = content.song ?? {};
    const at = content.slide ?? liveSlide ?? 0;
    const id = s.id ?? "";
    view.markers.songId = id && id !== "remote-draft" ? id : s.title ?? "";
    view.markers.songSlide = at;
    view.title = s.title || "Song";
    const lyric = songLyricSlides(s)[at];
    view.text = { as: "plain", value: lyric ? lyric : "No lyrics on this slide" };
    view.pill = { label: "SONG", icon: "♪" };
  },
};
