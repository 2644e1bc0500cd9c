import { describe, expect, test } from "vitest";
import { acceptedLocalPath, localMediaUrl, phoneCommandHandlers, stageDetectedVerse } from "./phone";
import { MemorySettings } from "./test/services";
import { makeModel, makeServices, publishedDuring } from "./test/fixture";

const UPLOADS = "/home/op/Documents/Kivo/Library/Media/Cache";

async function phone() {
  const { model, services } = await makeModel();
  return { model, services, cmd: phoneCommandHandlers(model, { uploadDir: UPLOADS }) };
}

describe("project_song", () => {
  const cases: [string, Record<string, unknown>, string[] | null, number][] = [
    ["a lyrics list", { title: "T", lyrics: ["a", "b"], slide: 1 }, ["a", "b"], 1],
    ["two lines a slide", { title: "T", lyrics: "l1\nl2\n\nl3\nl4\nl5", linesPerSlide: 2 }, ["l1\nl2", "l3\nl4", "l5"], 0],
    ["a text split at blank lines", { title: "T", lyrics: "v1 a\nv1 b\n\nv2" }, ["v1 a\nv1 b", "v2"], 0],
    ["slide text past the end pads", { title: "T", lyrics: ["a"], slide: 3, slideText: "d" }, ["a", "", "", "d"], 3],
    ["slide text alone", { title: "T", slideText: "only" }, ["only"], 0],
    ["no title", { lyrics: ["a"] }, null, 0],
    ["no lyrics", { title: "T" }, null, 0],
    ["the last slide a song may have", { title: "T", slide: 499, slideText: "x" }, [...Array(499).fill(""), "x"], 499],
    ["a slide past the most a song may have", { title: "T", slideText: "x", slide: 1e9 }, null, 0],
    ["a slide of 500", { title: "T", lyrics: ["a"], slideText: "x", slide: 500 }, null, 0],
    // The door refuses these; past it, a number that is no slide or no small count of lines is
    // read as none given.
    ["a fractional slide", { title: "T", lyrics: ["a", "b"], slide: 0.5 }, ["a", "b"], 0],
    ["lines per slide near zero", { title: "T", lyrics: "a\nb", linesPerSlide: 1e-9 }, ["a\nb"], 0],
    ["no lines per slide", { title: "T", lyrics: "a\nb", linesPerSlide: 0 }, ["a\nb"], 0],
    ["lines per slide past 64", { title: "T", lyrics: "a\nb", linesPerSlide: 65 }, ["a\nb"], 0],
    ["lyrics that make more slides than a song may have", { title: "T", lyrics: "a\n".repeat(501), linesPerSlide: 1 }, null, 0],
  ];
  test.each(cases)("%s", async (_what, payload, lyrics, slide) => {
    const { model, services, cmd } = await phone();
    const n = await publishedDuring(model, services, () => cmd.project_song(payload));
    if (!lyrics) {
      expect(n).toBe(0);
      return;
    }
    expect(n).toBe(1);
    expect(model.getSnapshot()).toMatchObject({
      liveItem: "remote-draft",
      previewItem: "remote-draft",
      liveTab: "songs",
      activeTab: "songs",
      liveSlide: slide,
      previewSlide: slide,
      isProjecting: true,
      isClear: false,
      isBlackout: false,
      resolvedContent: { type: "songs", slide, song: { id: "remote-draft", title: "T", lyrics, category: "worship" } },
    });
    expect(model.getSnapshot().liveEvents[0]).toMatchObject({ action: "Remote Song", detail: "T", type: "song" });
  });

  test("the same live song keeps its lyrics; its queue item id is published", async () => {
    const { model, services, cmd } = await phone();
    cmd.project_song({ title: "T", lyrics: ["a", "b"], queueItemId: 7 });
    const first = model.getSnapshot().resolvedContent!.song;
    cmd.project_song({ title: "T", lyrics: ["ignored"], slide: 1, slideText: "b" });
    expect(model.getSnapshot().resolvedContent!.song).toBe(first);
    expect(services.publisher.last).toMatchObject({ queueItemId: "7", liveSlide: 1 });
  });
});

describe("project_text, project_media, project_item, project_scripture", () => {
  test("project_text puts a note live with the text as its override", async () => {
    const { model, services, cmd } = await phone();
    expect(await publishedDuring(model, services, () => cmd.project_text({ text: "Welcome all" }))).toBe(1);
    expect(model.getSnapshot()).toMatchObject({ liveTab: "notes", liveOverrideText: "Welcome all", resolvedContent: { type: "notes", note: { title: "Note", content: "Welcome all" } } });
    expect(services.logger.has("[App] Remote PROJECT_TEXT: Note")).toBe(true);
    expect(await publishedDuring(model, services, () => cmd.project_text({ title: "x" }))).toBe(0);
  });

  test("project_media: a LAN /local-media URL becomes localhost; the SYNC state carries that local address", async () => {
    const { model, services, cmd } = await phone();
    cmd.project_media({ url: "http://192.168.1.20:8123/local-media/a.jpg?t=1", title: "Photo" });
    expect(model.getSnapshot()).toMatchObject({
      liveTab: "media",
      activeTab: "media",
      resolvedContent: { type: "media", mediaUrl: "http://localhost:8123/local-media/a.jpg?t=1", networkUrl: "http://192.168.1.20:8123/local-media/a.jpg?t=1", mediaItem: { id: "remote-media", isMobileProjected: true, name: "Photo", type: "image" } },
    });
    expect(services.publisher.last!.resolvedContent).toMatchObject({ mediaUrl: "http://localhost:8123/local-media/a.jpg?t=1" });
  });

  test("project_media without localPath shows an upload named by the phone server's media address by its file", async () => {
    const { model, cmd } = await phone();
    const media = (url: string) => {
      cmd.project_media({ url, type: "image" });
      return (model.getSnapshot().resolvedContent as unknown as { mediaUrl: string }).mediaUrl;
    };
    const inside = `http://192.168.1.20:8123/local-media?path=${encodeURIComponent(`${UPLOADS}/1_a.png`)}`;
    expect(media(inside)).toMatch(/^asset:\/\/localhost\//);
    const outside = `http://192.168.1.20:8123/local-media?path=${encodeURIComponent("/etc/passwd")}`;
    expect(media(outside)).toBe(outside.replace("192.168.1.20", "localhost"));
  });

  test.each([
    [`${UPLOADS}/clip.mp4`, true],
    [`file://${UPLOADS}/a%20b.mp4`, true],
    [`${UPLOADS}/../../secret.mp4`, false],
    ["/etc/passwd", false],
    [UPLOADS, false],
    [`${UPLOADS}-other/x.mp4`, false],
    ["relative/x.mp4", false],
  ])("project_media localPath %s accepted: %s", async (localPath, accepted) => {
    const { model, cmd } = await phone();
    cmd.project_media({ url: "http://192.168.1.20:8123/local-media/x", type: "video", localPath });
    const url = (model.getSnapshot().resolvedContent as unknown as { mediaUrl: string }).mediaUrl;
    if (accepted) expect(url).toMatch(/^asset:\/\/localhost\//);
    else expect(url).toBe("http://localhost:8123/local-media/x");
    expect(acceptedLocalPath(localPath, UPLOADS) !== null).toBe(accepted);
  });

  test.each([
    ["http://localhost:9/local-media/a", "http://localhost:9/local-media/a"],
    ["http://10.0.0.2:9/other/a", "http://10.0.0.2:9/other/a"],
    ["https://10.0.0.2:9/local-media/a", "https://10.0.0.2:9/local-media/a"],
  ])("localMediaUrl(%s)", (url, expected) => expect(localMediaUrl(url)).toBe(expected));

  test("project_item goes live through quickLive; a missing tab does nothing", async () => {
    const { model, services, cmd } = await phone();
    await cmd.project_item({ tab: "songs", id: "s1", slide: "2" });
    expect(model.getSnapshot()).toMatchObject({ liveItem: "s1", liveSlide: 0, liveTab: "songs" });
    await model.idle();
    expect(await publishedDuring(model, services, () => cmd.project_item({ id: "s2" }))).toBe(0);
  });

  test("project_scripture with text goes live as a draft, without text through the Bible store", async () => {
    const { model, cmd } = await phone();
    await cmd.project_scripture({ book: "John", chapter: 3, verse: 16, version: "KJV", reference: "John 3:16", text: "For God so loved", queueItemId: "q9" });
    expect(model.getSnapshot()).toMatchObject({ liveItem: "remote-draft", liveTab: "bible", currentQueueItemId: "q9", resolvedContent: { verse: { text: "For God so loved", version: "KJV" } } });
    await cmd.project_scripture({ book: "John", chapter: 3, verse: 17, version: "KJV" });
    await model.idle();
    expect(model.getSnapshot()).toMatchObject({ liveItem: "KJV:John:3:17", liveTab: "bible" });
    expect(model.getSnapshot().liveEvents[0]).toMatchObject({ action: "Remote Scripture" });
  });
});

describe("project_scripture as sent", () => {
  test("the verse id, numbers and activity detail follow the values as received", async () => {
    const cases: [payload: Record<string, unknown>, id: string, chapter: number, verse: number, detail: string][] = [
      [{ text: "For God so loved", book: "John", chapter: "3", verse: "16" }, "KJV:John:3:16", 3, 16, "John 3:16"],
      [{ text: "In the beginning", reference: "Gen 1", book: "Genesis", version: "NIV", chapter: 1 }, "NIV:Gen 1:1:1", 1, 1, "Gen 1 1:1"],
      [{ text: "Selah", chapter: "x", verse: 0, version: "" }, "KJV:Bible:x:1", 0, 1, "Bible x:1"],
    ];
    for (const [payload, id, chapter, verse, detail] of cases) {
      const { model, cmd } = await phone();
      await cmd.project_scripture(payload);
      const s = model.getSnapshot();
      const v = (s.resolvedContent as unknown as { verse: Record<string, unknown> }).verse;
      expect([v.id, v.chapter, v.verse, v.translation, s.liveItem], JSON.stringify(payload)).toEqual([id, chapter, verse, (payload.version as string) || "KJV", "remote-draft"]);
      expect(s.liveEvents[0]).toMatchObject({ action: "Remote Scripture", detail, type: "bible" });
    }
  });

  test("a draft verse steps on in the Bible store; without text the book is trimmed and the verse is 1", async () => {
    const { model, cmd } = await phone();
    model.selectTab("bible");
    await cmd.project_scripture({ text: "For God so loved", book: "John", chapter: 3, verse: 16, version: "KJV" });
    await model.navigateNext();
    expect(model.getSnapshot().liveItem).toBe("KJV:John:3:17");
    await cmd.project_scripture({ book: " John ", chapter: 4, version: "KJV" });
    await model.idle();
    expect(model.getSnapshot().liveItem).toBe("KJV:John:4:1");
  });
});

describe("stageDetectedVerse", () => {
  const verse = { book: "John", chapter: 3, verse: 16, text: "For God so loved" };

  async function voice(now: number, autoSync = false) {
    const services = makeServices();
    services.settings = new MemorySettings({ selectedBibleVersion: "KJV", voiceAutoSync: autoSync });
    const { model } = await makeModel(services, { now: () => now });
    model.setSettings({ voiceMode: true });
    model.selectTab("bible");
    return { model, services };
  }

  test("stages the verse in the preview on the Bible tab", async () => {
    const { model, services } = await voice(1_000_000);
    expect(stageDetectedVerse(model, verse)).toBe(true);
    await model.idle();
    expect(model.getSnapshot()).toMatchObject({
      selectedContextId: "John|3",
      previewItem: "John|3|16",
      previewSlide: 16,
      voicePreviewStaged: true,
      previewResolvedContent: { type: "bible", verse: { reference: "John 3:16", version: "KJV", translation: "KJV", text: "For God so loved" } },
    });
    expect(services.logger.has("[VoiceMode] Staged detected verse in Preview Monitor: John 3:16")).toBe(true);
  });

  test("is suppressed while the operator works, on another tab, with auto sync, or in front", async () => {
    let now = 1_000_000;
    const { model, services } = await voice(now);
    now += 0;
    await model.selectPreviewItem("KJV:John:3:15");
    expect(stageDetectedVerse(model, verse)).toBe(false);
    expect(services.logger.has("operator interacting (John 3:16)")).toBe(true);

    const other = await voice(1_000_000);
    other.model.selectTab("songs");
    expect(stageDetectedVerse(other.model, verse)).toBe(false);
    expect(other.services.logger.has("operator on tab 'songs'")).toBe(true);

    expect(stageDetectedVerse((await voice(1_000_000, true)).model, verse)).toBe(false);
    const front = await voice(1_000_000);
    front.model.setVoiceHubInBackground(false);
    expect(stageDetectedVerse(front.model, verse)).toBe(false);
  });
});
