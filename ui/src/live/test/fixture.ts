// A small library for the live model's tests.
import type { BibleVerse } from "../../bible/types";
import { LiveModel, type LiveModelOptions } from "../model";
import { createMemoryServices, MemoryBible, MemoryBookmarks, MemoryMedia, MemoryNotes, MemoryPresentations, MemorySongs, type MemoryServices } from "./services";

/** The library fields a media record carries beside what a test is about. */
export const MEDIA_DEFAULTS = { category: "", fileSize: 0, format: "", timestamp: 0 };

function v(version: string, book: string, chapter: number, verse: number, text: string): BibleVerse {
  return { id: `${version}:${book}:${chapter}:${verse}`, version, book, chapter, verse, text, translation: version };
}

export const VERSES: BibleVerse[] = [
  v("KJV", "Genesis", 1, 1, "In the beginning God created the heaven and the earth."),
  v("KJV", "Genesis", 1, 2, "And the earth was without form, and void."),
  v("KJV", "John", 3, 15, "That whosoever believeth in him should not perish."),
  v("KJV", "John", 3, 16, "For God so loved the world."),
  v("KJV", "John", 3, 17, "For God sent not his Son into the world to condemn the world."),
  v("KJV", "John", 3, 18, "He that believeth on him is not condemned."),
  v("KJV", "John", 4, 1, "When therefore the Lord knew."),
  v("WEB", "John", 3, 16, "For God so loved the world (WEB)."),
  { ...v("KJV", "Psalms", 23, 1, "The LORD is my shepherd."), version: "", translation: "" },
];

export function makeServices(): MemoryServices {
  return createMemoryServices({
    bible: new MemoryBible(VERSES),
    songs: new MemorySongs([
      { id: "s1", title: "Amazing Grace", lyrics: ["Amazing grace", "Was blind", "Now I see"] },
      { id: "s2", title: "One Text", lyrics: "First verse\n\nSecond verse\n\nThird verse" },
      { id: "s3", title: "Empty", lyrics: [] },
    ]),
    notes: new MemoryNotes([{ id: "n1", title: "Welcome", content: "Hello\n\nNotices\n\nPrayer", updatedAt: 1 }]),
    presentations: new MemoryPresentations([
      {
        id: "p1",
        name: "Deck",
        slideCount: 3,
        slides: [
          { presentationId: "p1", slideIndex: 0, html: "<p>zero</p>" },
          { presentationId: "p1", slideIndex: 1, html: "<p>one</p>", type: "image" },
          { presentationId: "p1", slideIndex: 2, videoUrl: "file:///v.mp4", videoTitle: "Clip" },
        ],
      },
    ]),
    bookmarks: new MemoryBookmarks([
      { id: "b2", tab: "songs", contentId: "s2", order: 2 },
      { id: "b1", tab: "songs", contentId: "s1", order: 1 },
      { id: "b3", tab: "bible", contentId: "KJV:John:3:16", order: 3 },
    ]),
    media: new MemoryMedia(
      [
        { ...MEDIA_DEFAULTS, id: "m1", name: "Sunrise", type: "image", url: "file:///media/sunrise.jpg" },
        { ...MEDIA_DEFAULTS, id: "m2", name: "Hymn", type: "audio", url: "file:///media/hymn.mp3" },
      ],
      { "/music/SONG.MP3": "data:image/png;base64,AAAA", "/music/bad.mp3": "throw" },
    ),
  });
}

export async function makeModel(
  services: MemoryServices = makeServices(),
  options: LiveModelOptions = {},
): Promise<{ model: LiveModel; services: MemoryServices }> {
  const model = new LiveModel(services, options);
  await model.loadSettings();
  await model.idle();
  return { model, services };
}

/** How many states the publisher received while `fn` ran (and the work it started settled). */
export async function publishedDuring(model: LiveModel, services: MemoryServices, fn: () => unknown): Promise<number> {
  const before = services.publisher.states.length;
  await fn();
  await model.idle();
  return services.publisher.states.length - before;
}
