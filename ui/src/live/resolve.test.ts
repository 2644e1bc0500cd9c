import { describe, expect, test } from "vitest";
import { makeModel, makeServices } from "./test/fixture";
import { reResolveLive } from "./kinds";

describe("resolveContent per content type", () => {
  const cases: [string, string, string, number, Record<string, unknown> | null, string?][] = [
    // tab, id, what, slide, expected (subset), actualTab
    ["bible", "KJV:John:3:16", "verse by id", 0, { type: "bible", verse: { id: "KJV:John:3:16", version: "KJV", translation: "KJV" } }],
    ["bible", "John|3", "chapter, slide 2 → second verse", 2, { type: "bible", verse: { verse: 16 } }],
    ["bible", "John|3", "chapter, slide 0 → first verse", 0, { type: "bible", verse: { verse: 15 } }],
    ["bible", "John|3|16-18", "verse list → composite", 0, { type: "bible", verse: { reference: "John 3:16-18 (KJV)", verseEnd: 18 } }],
    ["bible", "KJV:Psalms:23:1", "version falls back to KJV", 0, { type: "bible", verse: { version: "KJV", translation: "KJV" } }],
    ["bible", "nothing", "unknown verse", 0, null],
    ["songs", "s1", "song", 1, { type: "songs", song: { id: "s1" }, slide: 1 }],
    ["songs", "nope", "unknown song", 0, null],
    ["bookmarks", "s2", "bookmark of a song", 0, { type: "songs", song: { id: "s2" } }, "songs"],
    ["bookmarks", "KJV:John:3:17", "bookmark of a verse", 0, { type: "bible", verse: { verse: 17 } }, "bible"],
    ["bookmarks", "m1", "bookmark of media", 0, { type: "media", mediaUrl: "file:///media/sunrise.jpg" }, "media"],
    ["media", "color:#112233", "colour", 0, { type: "media", mediaUrl: "#112233", mediaItem: { url: "#112233", type: "image", category: "background" } }],
    ["media", "#abcdef", "hex colour", 0, { type: "media", mediaUrl: "#abcdef" }],
    ["media", "m1", "media item", 0, { type: "media", mediaItem: { id: "m1" } }],
    ["powerpoint", "ppt:p1:1", "slide by index in the id", 0, { type: "powerpoint", slideHtml: "<p>one</p>", slideType: "image" }],
    ["powerpoint", "ppt:p1", "slide from the slide argument", 2, { type: "powerpoint", slideType: "video", videoUrl: "file:///v.mp4" }],
    ["powerpoint", "ppt:p1:x", "non-number index counts as 0", 2, { type: "powerpoint", slideHtml: "<p>zero</p>" }],
    ["notes", "n1", "note", 1, { type: "notes", note: { id: "n1" }, slide: 1 }],
    ["bible", "note:n1", "note prefix on another tab", 0, { type: "notes", note: { id: "n1" } }, "notes"],
    ["browser", "browser:https://example.org/x", "browser", 0, { type: "browser", url: "https://example.org/x" }],
    ["media_player", "/videos/clip.MKV", "media-player video", 0, { type: "media_player", mediaItem: { type: "video", name: "clip.MKV", category: "worship" } }],
    ["media_player", "file:///pics/a%20b.png", "media-player image", 0, { type: "media_player", mediaItem: { type: "image", name: "a b.png" } }],
    ["games", "trivia", "games tab", 0, { type: "games" }, "games"],
    ["songs", "game:poll", "game id on any tab", 0, { type: "games" }, "games"],
  ];
  test.each(cases)("%s %s: %s", async (tab, id, _what, slide, expected, actualTab) => {
    const { model } = await makeModel();
    const { resolved, actualTab: got } = await model.resolveContent(tab, id, slide);
    if (expected === null) expect(resolved).toBeNull();
    else expect(resolved).toMatchObject(expected);
    expect(got).toBe(actualTab ?? tab);
  });

  test("media-player audio asks for cover art; an upper-case extension counts; a failure is logged", async () => {
    const { model, services } = await makeModel();
    const { resolved } = await model.resolveContent("media_player", "/music/SONG.MP3", 0, true);
    expect(resolved).toMatchObject({ mediaItem: { type: "audio", thumbnail: "data:image/png;base64,AAAA" }, mediaLoop: true });
    expect(services.media.coverArtAsked).toEqual(["/music/SONG.MP3"]);
    await model.resolveContent("media_player", "/music/bad.mp3");
    expect(services.logger.has("[App] media_player cover-art failed:")).toBe(true);
  });

  test("a media-player audio file goes live with its own cover art, not the one of the audio before it", async () => {
    const { model, services } = await makeModel();
    await model.quickLive("media_player", "/music/SONG.MP3", 0, true);
    expect(model.getSnapshot().resolvedContent).toMatchObject({ type: "media_player", mediaItem: { type: "audio", thumbnail: "data:image/png;base64,AAAA" }, mediaLoop: true });
    const s = { ...model.getSnapshot(), liveItem: "/music/other.mp3" };
    const { content } = await reResolveLive(services, s);
    expect(content).toMatchObject({ type: "media_player", mediaItem: { id: "/music/other.mp3", thumbnail: "" } });
    expect(content).not.toHaveProperty("mediaLoop");
    expect(services.media.coverArtAsked.at(-1)).toBe("/music/other.mp3");
  });

  test("a store that throws counts as nothing found", async () => {
    const services = makeServices();
    services.songs.getSongById = async () => {
      throw new Error("db gone");
    };
    const { model } = await makeModel(services);
    expect(await model.resolveContent("songs", "zzz")).toEqual({ resolved: null, actualTab: "songs" });
  });
});

describe("preview content", () => {
  test("follows the selection and drops a reply that arrives after a newer change", async () => {
    const services = makeServices();
    const { model } = await makeModel(services);
    model.selectTab("songs");
    const slow = async (id: string) => services.songs.songs.find((x) => x.id === id) ?? null;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    services.songs.getSongSync = () => undefined;
    services.songs.getSongById = async (id) => {
      if (id === "s1") await gate;
      return slow(id);
    };
    await model.selectPreviewItem("s1");
    await model.selectPreviewItem("s2");
    await new Promise((r) => setTimeout(r, 0));
    expect(model.getSnapshot().previewResolvedContent).toMatchObject({ song: { id: "s2" } });
    release();
    await model.idle();
    expect(model.getSnapshot().previewResolvedContent).toMatchObject({ song: { id: "s2" } });
    await model.selectPreviewItem("");
    await model.idle();
    expect(model.getSnapshot().previewResolvedContent).toBeNull();
  });
});

describe("background re-resolution", () => {
  test("a song whose lyrics are one text is split at blank lines; its slide text becomes the override", async () => {
    const { model } = await makeModel();
    await model.quickLive("songs", "s2", 1);
    await model.idle();
    const s = model.getSnapshot();
    expect(s.resolvedContent).toMatchObject({ type: "songs", slide: 1, slideText: "Second verse" });
    expect(s.liveOverrideText).toBe("Second verse");
    expect(s.liveVersion).toBe(1);
  });

  test("stored data that changed reaches the outputs; unchanged data publishes nothing", async () => {
    const { model, services } = await makeModel();
    await model.quickLive("songs", "s1", 0);
    await model.idle();
    let count = services.publisher.states.length;
    model.bumpContentRevision();
    await model.idle();
    expect(services.publisher.states.length).toBe(count);
    services.songs.songs[0] = { id: "s1", title: "Amazing Grace", lyrics: ["Amazing grace!", "Was blind", "Now I see"] };
    model.bumpContentRevision();
    await model.idle();
    expect(services.publisher.states.length).toBe(count + 1);
    // The carried slide text stays until the slide moves.
    expect(services.publisher.last!.resolvedContent).toMatchObject({ song: { lyrics: ["Amazing grace!", "Was blind", "Now I see"] } });
  });

  test("a live remote-draft is never replaced", async () => {
    const { model, services } = await makeModel();
    model.applyLive({ liveItem: "remote-draft", liveTab: "songs", isProjecting: true, resolvedContent: { type: "songs", song: { id: "remote-draft", title: "x", lyrics: ["a"] } } });
    await model.idle();
    expect(model.getSnapshot().resolvedContent).toMatchObject({ song: { id: "remote-draft" } });
    expect(services.logger.has("Skipping background database resolution for Fast-Lane remote-draft")).toBe(true);
  });

  test("a verse put live by voice and found again within the latch is not published twice", async () => {
    let now = 1_000_000;
    const { model, services } = await makeModel(makeServices(), { now: () => now });
    model.lastVoiceProjection = now;
    const before = services.publisher.states.length;
    model.applyLive({
      liveTab: "bible",
      liveItem: "KJV:John:3:16",
      liveSlide: 16,
      isProjecting: true,
      resolvedContent: { type: "bible", verse: { ...services.bible.verses[3], confidence: 0.9 } },
    });
    await model.idle();
    expect(services.publisher.states.length).toBe(before + 1);
    expect(services.logger.has("Sync latch active: voice content already matches")).toBe(true);
    now += 2000;
  });

  test("nothing found while projecting keeps the live content", async () => {
    const { model, services } = await makeModel();
    model.applyLive({ liveTab: "songs", liveItem: "gone", isProjecting: true, resolvedContent: { type: "songs", song: { id: "gone", title: "Gone", lyrics: ["x"] } } });
    await model.idle();
    expect(model.getSnapshot().resolvedContent).toMatchObject({ song: { id: "gone" } });
    expect(services.logger.has("Preserving active live projection")).toBe(true);
  });

  test("a slow re-resolution of an older live item does not overwrite the newer one", async () => {
    const services = makeServices();
    const { model } = await makeModel(services);
    const real = services.songs.getSongById.bind(services.songs);
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    services.songs.getSongById = async (id) => {
      if (id === "s1") await gate;
      return real(id);
    };
    void model.quickLive("songs", "s1", 0);
    await new Promise((r) => setTimeout(r, 0));
    await model.quickLive("songs", "s2", 0);
    release();
    await model.idle();
    expect(model.getSnapshot().resolvedContent).toMatchObject({ song: { id: "s2" } });
  });
});
