// The live record checked where the live state comes in from outside: a record of a known kind that
// fits its kind's shape is taken whole (the fields its shape does not name too); any other is refused
// with the reason.
import { describe, expect, it } from "vitest";
import { checkContent } from "./liveContent";

describe("a live record from outside", () => {
  it.each<[string, unknown]>([
    ["a verse, with the detection's own fields", { type: "bible", version: 3, verse: { id: "KJV:John:3:16", book: "John", chapter: 3, verse: 16, text: "For God", confidence: 0.9 } }],
    ["a passage with its verses", { type: "bible", verse: { reference: "John 3:16-17", verseEnd: 17, verses: [{ verse: 16, text: "a" }, { verse: 17, text: "b" }] } }],
    ["a verse with fields missing", { type: "bible", verse: { verse: 16 } }],
    ["a song of one text, under the older name", { type: "song", song: { lyrics: "one\n\ntwo" }, slide: 1 }],
    ["a song with its edited slide text", { type: "songs", song: { id: "s", title: "Grace", lyrics: ["one", "two"] }, slideText: "edited" }],
    ["a phone's plain note", { type: "notes", note: { title: "N", content: "a\n\nb", isPlainText: true } }],
    ["a slide", { type: "powerpoint", slideHtml: "indexeddb://slide-p-0", slideType: "image" }],
    ["a phone's picture, with its network address", { type: "media", mediaUrl: "http://h/p.jpg", networkUrl: "http://n/p.jpg", mediaItem: { id: "remote-media", isMobileProjected: true } }],
    ["a player's clip with a duration as text", { type: "media_player", mediaUrl: "file:///a.mp3", mediaItem: { duration: "3:10" }, mediaLoop: false }],
    ["a game", { type: "games" }],
    ["a page", { type: "browser", url: "https://a.example" }],
    ["a speaker tag", { type: "speaker_tag", speakerName: "Ann", speakerTimer: 10, speakerShowImage: false }],
    ["a record whose optional field is null", { type: "songs", song: { id: "s", title: null } }],
  ])("fits: %s", (_name, value) => {
    const checked = checkContent(value);
    expect(checked).toEqual({ ok: true, content: value });
    if (checked.ok) expect(checked.content).toBe(value);
  });

  it.each<[string, unknown, string]>([
    ["a verse that is a text", { type: "bible", verse: "John 3:16" }, "`verse` is a text, not a map"],
    ["a verse whose text is a map", { type: "bible", verse: { book: "John", text: { html: "x" } } }, "`verse.text` is a map, not a text"],
    ["a verse whose chapter is a text", { type: "bible", verse: { book: "John", chapter: "3" } }, "`verse.chapter`"],
    ["a passage whose verse is a list", { type: "bible", verse: { verses: [["a"]] } }, "`verse.verses`"],
    ["a song whose lyric is a map", { type: "songs", song: { lyrics: ["one", { line: "two" }] } }, "`song.lyrics`"],
    ["a song that is a list", { type: "songs", song: ["one"] }, "`song` is a list, not a map"],
    ["a slide past any number", { type: "songs", song: {}, slide: Number.NaN }, "`slide`"],
    ["a new instance that is a text", { type: "games", version: "2" }, "`version`"],
    ["a note whose text is a number", { type: "notes", note: { content: 7 } }, "`note.content`"],
    ["a slide whose picture is a map", { type: "powerpoint", slideHtml: { src: "a.png" } }, "`slideHtml`"],
    ["media whose item address is a list", { type: "media", mediaItem: { url: ["a"] } }, "`mediaItem.url`"],
    ["a player's loop that is a text", { type: "media_player", mediaLoop: "yes" }, "`mediaLoop`"],
    ["a page whose address is a map", { type: "browser", url: { href: "x" } }, "`url`"],
    ["a speaker tag whose timer is a text", { type: "speaker_tag", speakerTimer: "10" }, "`speakerTimer`"],
    ["a type no kind has", { type: "hymns", song: {} }, 'no content is of type "hymns"'],
    ["a type that is a prototype's name", { type: "toString" }, 'no content is of type "toString"'],
    ["no type", { verse: {} }, "`type` is missing"],
    ["a list", [{ type: "bible" }], "`type` is missing"],
    ["a text", "bible", "`type` is missing"],
  ])("is refused: %s", (_name, value, why) => {
    const checked = checkContent(value);
    expect(checked.ok).toBe(false);
    if (!checked.ok) expect(checked.why).toContain(why);
  });
});
