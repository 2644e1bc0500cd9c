import { describe, expect, it } from "vitest";
import { audienceContent, isDraggable, mediaKindOf, shownKey, type AudienceState } from "./audience";
import type { ContentRecord } from "./audience";

const SONG = { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["one", "two"] }, slide: 0 } satisfies ContentRecord;
const VERSE = { type: "bible", verse: { id: "v", book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV", translation: "KJV" } } satisfies ContentRecord;
const NOTE = { type: "notes", note: { id: "n", title: "N", content: "<p>first</p><p>second</p>", fontSize: 60 }, slide: 1 } satisfies ContentRecord;
const CLIP = { type: "media_player", mediaUrl: "file:///v/clip.mp4", mediaItem: { id: "/v/clip.mp4", name: "clip.mp4", type: "video" }, mediaLoop: false } satisfies ContentRecord;
const TELEPROMPTER = { songStyle: { teleprompter: { enabled: true } } };

const state = (patch: Partial<AudienceState>): AudienceState => ({
  liveTab: "bible", liveItem: "", liveSlide: 0, isClear: false, isProjecting: true, liveOverrideText: "", resolvedContent: null, ...patch,
});

describe("what the audience screen shows", () => {
  const cases: [string, Partial<AudienceState>, Record<string, unknown>, boolean?][] = [
    ["cleared while projecting: the background alone", { resolvedContent: SONG, isClear: true }, { kind: "blank" }],
    ["a web page wins over clear", { liveTab: "songs", isClear: true, resolvedContent: { type: "browser", url: "https://a" } }, { kind: "browser" }],
    ["the browser tab", { liveTab: "browser", resolvedContent: SONG }, { kind: "browser" }],
    ["a speaker tag", { resolvedContent: { type: "speaker_tag", speakerName: "Ann" } }, { kind: "speaker" }],
    ["a cleared speaker tag while projecting", { resolvedContent: { type: "speaker_tag" }, isClear: true }, { kind: "blank" }],
    ["a song with the teleprompter on", { liveTab: "songs", resolvedContent: SONG, projectorStyle: TELEPROMPTER }, { kind: "teleprompter", lyrics: ["one", "two"] }],
    ["the teleprompter wins over an override text", { liveTab: "songs", liveOverrideText: "one", resolvedContent: SONG, projectorStyle: TELEPROMPTER }, { kind: "teleprompter" }],
    ["override text on notes: its note slide", { liveTab: "notes", resolvedContent: NOTE, liveSlide: 1, liveOverrideText: "<p>a</p><p>b</p>" }, { kind: "text", text: "b", style: "notes", rich: true }],
    ["override text on the notes tab without a note: a note's text", { liveTab: "notes", liveOverrideText: "Welcome" }, { kind: "text", style: "notes", source: { content: { type: "notes", note: { content: "Welcome" } } } }],
    ["override text on a verse: the verse view with the text", { liveTab: "bible", resolvedContent: VERSE, liveOverrideText: "edited" }, { kind: "verse", verse: { text: "edited", reference: "John 3:16" } }],
    ["override text on a song", { liveTab: "songs", resolvedContent: SONG, liveOverrideText: "line" }, { kind: "text", text: "line", style: "songs", rich: false }],
    ["override text is not shown on the games tab", { liveTab: "games", liveItem: "game:live-poll", resolvedContent: { type: "games" }, liveOverrideText: "x" }, { kind: "game", gameId: "game:live-poll" }],
    ["a note at its slide, with its own size", { liveTab: "notes", resolvedContent: NOTE }, { kind: "text", text: "second", fontSize: 60 }],
    ["an empty note: nothing", { liveTab: "notes", resolvedContent: { type: "notes", note: { content: "" } } }, { kind: "none" }],
    ["a verse", { liveTab: "bible", resolvedContent: VERSE }, { kind: "verse", verse: { verse: 16 } }],
    ["a song at the live slide", { liveTab: "songs", resolvedContent: SONG, liveSlide: 1 }, { kind: "text", text: "two" }],
    ["a song past its lyrics shows its own slide", { liveTab: "songs", resolvedContent: { ...SONG, slide: 1 }, liveSlide: 5 }, { kind: "text", text: "two" }],
    ["a song without the lyric falls back to the slide text", { liveTab: "songs", resolvedContent: { type: "songs", song: { id: "s", lyrics: [] }, slideText: "typed" } }, { kind: "text", text: "typed" }],
    ["a picture slide", { liveTab: "powerpoint", resolvedContent: { type: "powerpoint", slideHtml: "indexeddb://slide-p1-0", slideType: "image" } }, { kind: "slide", image: "indexeddb://slide-p1-0", video: "" }],
    ["a video slide", { liveTab: "powerpoint", resolvedContent: { type: "powerpoint", slideHtml: "", videoUrl: "file:///v.mp4" } }, { kind: "slide", video: "file:///v.mp4" }],
    ["a slide wins over the text its refresh left", { liveTab: "powerpoint", liveOverrideText: "PowerPoint Slide", resolvedContent: { type: "powerpoint", slideHtml: "a.jpg" } }, { kind: "slide", image: "a.jpg" }],
    ["the slides tab without a slide has nothing", { liveTab: "powerpoint", resolvedContent: null }, { kind: "none" }],
    ["a game", { liveTab: "games", liveItem: "game:tug-of-war", resolvedContent: { type: "games" } }, { kind: "game", gameId: "game:tug-of-war" }],
    ["a media-player clip: muted, once without loop", { liveTab: "media_player", resolvedContent: CLIP }, { kind: "media", media: "video", muted: true, loop: false, player: true }],
    ["a phone's picture", { liveTab: "media", resolvedContent: { type: "media", mediaUrl: "http://x/p.jpg", mediaItem: { id: "remote-media" } } }, { kind: "media", media: "image", phone: true, loop: true, muted: false }],
    ["a bookmarked clip", { liveTab: "bookmarks", resolvedContent: { type: "media", mediaUrl: "file:///a.webm", mediaItem: {} } }, { kind: "media", media: "video", player: false }],
    ["library media by its item's address", { liveTab: "media", resolvedContent: { type: "media", mediaItem: { type: "image", url: "file:///p.png" } } }, { kind: "media", url: "file:///p.png" }],
    ["the lower-third tab: nothing of its own", { liveTab: "overlays" }, { kind: "none" }],
    ["nothing, in standby", { isProjecting: false, resolvedContent: null }, { kind: "standby" }, true],
    ["nothing", { isProjecting: false, resolvedContent: null }, { kind: "none" }],
  ];
  it.each(cases)("%s", (_name, patch, want, standby = false) => {
    expect(audienceContent(state(patch), { standby, lastMediaUrl: "" })).toMatchObject(want);
  });

  it("media without an address keeps the last one shown", () => {
    const shown = audienceContent(state({ liveTab: "media", resolvedContent: { type: "media", mediaItem: { type: "image" } } }), { standby: false, lastMediaUrl: "file:///last.png" });
    expect(shown).toMatchObject({ kind: "media", url: "file:///last.png" });
  });

  it.each([
    ["clip.MP4?x=1", undefined, "video"],
    ["clip.m4v", undefined, "video"],
    ["song.flac", undefined, "audio"],
    ["stream", "audio", "audio"],
    ["clip.mp4", "image", "video"],
    ["photo.jpeg", undefined, "image"],
  ])("media at %s (item type %s) plays as %s", (url, type, want) => expect(mediaKindOf({ type }, url)).toBe(want));

  it.each<[string, Partial<AudienceState>, boolean]>([
    ["a verse", { resolvedContent: VERSE }, true],
    ["a lyric", { liveTab: "songs", resolvedContent: SONG }, true],
    ["a text on a verse's tab", { liveOverrideText: "x" }, true],
    ["a note", { liveTab: "notes", resolvedContent: NOTE }, false],
    ["a slide", { liveTab: "powerpoint", resolvedContent: { type: "powerpoint", slideHtml: "a.jpg" } }, false],
  ])("the operator may drag %s into place: %s", (_n, patch, want) => {
    expect(isDraggable(audienceContent(state(patch), { standby: false, lastMediaUrl: "" }))).toBe(want);
  });

  it("the key changes with the slide and a new instance of the content, not with a re-render", () => {
    const at = (patch: Partial<AudienceState>) => {
      const s = state({ liveTab: "songs", liveItem: "s1", resolvedContent: { ...SONG, version: 1 }, ...patch });
      return shownKey(s, audienceContent(s, { standby: false, lastMediaUrl: "" }));
    };
    expect(at({})).toBe(at({}));
    expect(at({ liveSlide: 1 })).not.toBe(at({}));
    expect(at({ resolvedContent: { ...SONG, version: 2 } })).not.toBe(at({}));
  });
});
