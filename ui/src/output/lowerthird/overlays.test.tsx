import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { ManualClock } from "../../core/clock";
import { openKivoDB, type KivoDB } from "../../content/db";
import { MemoryStorage } from "../../live/test/services";
import { makeModel, makeServices } from "../../live/test/fixture";
import { OverlaysTab, resetOverlaysTabSession, type SpeakerTag } from "./OverlaysTab";
import { checkOverlayUpload, loadSavedOverlays, METADATA_KEY, overlayName, saveSavedOverlays, type SavedOverlay } from "./overlayLibrary";
import { SAVED_OVERLAYS_STORE } from "./overlayGraphic";
import { SAMPLE_SPEAKER_NAME, SAMPLE_SPEAKER_TITLE } from "./lowerThirdModel";

afterEach(cleanup);
configure({ asyncUtilTimeout: 15000 });

const MIB = 1024 * 1024;

describe("upload rules", () => {
  test.each([
    [{ name: "intro.webm", type: "video/webm", size: 41 * MIB }, { kind: "video", error: '"intro.webm" is 41MB — overlays must be under 40MB. Compress or shorten the clip.' }],
    [{ name: "intro.webm", type: "video/webm", size: 40 * MIB }, { kind: "video" }],
    [{ name: "Clip.MOV", type: "video/quicktime", size: 10 * MIB }, { kind: "video", note: "MOV plays, but its transparency (alpha) is ignored. Use WebM (VP9) for a transparent overlay." }],
    // a .mov the browser does not name as QuickTime still gets the note
    [{ name: "clip.mov", type: "", size: 10 }, { kind: "image", note: "MOV plays, but its transparency (alpha) is ignored. Use WebM (VP9) for a transparent overlay." }],
    [{ name: "spin.gif", type: "image/gif", size: 10 }, { kind: "animated" }],
    [{ name: "spin.png", type: "image/apng", size: 10 }, { kind: "animated" }],
    [{ name: "logo.webp", type: "image/webp", size: 10 }, { kind: "image" }],
  ])("%j", (file, want) => expect(checkOverlayUpload(file)).toEqual(want));

  test.each([
    ["A very long name for a lower third graphic.png", "A very long name for a lower t"],
    ["logo.final.png", "logo.final"],
    ["plain", "plain"],
    ["", "Unnamed Graphic"],
  ])("%s is saved as %s", (file, name) => expect(overlayName(file)).toBe(name));
});

const entry = (id: string, timestamp: number, imageUrl = `data:image/png;base64,${id}`): SavedOverlay => ({ id, name: id, imageUrl, timestamp });

describe("saved graphics in the page database", () => {
  let db: KivoDB;
  let storage: MemoryStorage;
  beforeEach(async () => {
    db = await openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
    storage = new MemoryStorage();
  });
  const deps = () => ({ db: async () => db, storage, log: { error() {} } });

  test("an empty store is filled from the metadata copy; the entries come back without pictures, newest first", async () => {
    storage.setItem(METADATA_KEY, JSON.stringify([{ id: "old", name: "Old", imageUrl: "", timestamp: 1 }, { id: "new", name: "New", imageUrl: "", timestamp: 5 }, { nope: 1 }]));
    const list = await loadSavedOverlays(deps());
    expect(list.map((o) => [o.id, o.imageUrl])).toEqual([["new", ""], ["old", ""]]);
    expect((await db.getAll(SAVED_OVERLAYS_STORE)).length).toBe(2);
  });

  test("saving deletes what is no longer listed, keeps pictures in the store and only metadata in local storage", async () => {
    const a = entry("a", 1);
    const b = entry("b", 2);
    expect(await saveSavedOverlays([b, a], null, deps())).toBe(true);
    const renamed = { ...b, name: "Renamed" };
    expect(await saveSavedOverlays([renamed], [b, a], deps())).toBe(true);
    expect(await db.getAll(SAVED_OVERLAYS_STORE)).toEqual([renamed]);
    expect(JSON.parse(storage.getItem(METADATA_KEY)!)).toEqual([{ ...renamed, imageUrl: "" }]);
    // the metadata copy does not come back over a store that has entries
    expect(await loadSavedOverlays(deps())).toEqual([renamed]);
  });

  test("a database that refuses the write answers false and logs", async () => {
    const lines: unknown[][] = [];
    const broken = { db: async () => { throw new Error("QuotaExceededError"); }, storage, log: { error: (...a: unknown[]) => void lines.push(a) } };
    expect(await saveSavedOverlays([entry("a", 1)], [], broken as never)).toBe(false);
    expect(lines[0][0]).toBe("[LeftPanel] Failed to save overlays:");
    expect(storage.getItem(METADATA_KEY)).toBeNull();
  });
});

// The tab on a real page database and a real live model, as the console wires it.
async function mountTab(opts: { storage?: MemoryStorage; db?: KivoDB } = {}) {
  const db = opts.db ?? (await openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } }));
  const storage = opts.storage ?? new MemoryStorage();
  const clock = new ManualClock(0);
  const { model, services } = await makeModel(makeServices(), { timers: clock });
  const notes: string[] = [];
  const notify = { success: (m: string) => void notes.push(m), error: (m: string) => void notes.push(`error: ${m}`), message: (m: string) => void notes.push(m) };
  const previews: SpeakerTag[] = [];
  render(
    <OverlaysTab storage={storage} db={async () => db} notify={notify} thumbnail={async () => "data:image/jpeg;base64,THUMB"}
      previewSpeakerTag={(t) => { previews.push(t); model.previewSpeakerTag(t); }}
      goLiveSpeakerTag={(t) => model.goLiveSpeakerTag(t)} clearSpeakerTag={() => model.clearSpeakerTag()} />,
  );
  await screen.findByText("0 saved");
  return { db, storage, model, services, notes, previews, clock };
}

const picker = () => document.querySelector<HTMLInputElement>("input[data-overlay-picker]")!;
async function upload(file: File) {
  await act(async () => {
    fireEvent.change(picker(), { target: { files: [file] } });
  });
}
const png = (name: string, bytes = "PNGDATA") => new File([bytes], name, { type: "image/png" });

describe("overlays tab", () => {
  beforeEach(resetOverlaysTabSession);

  test("uploading the same picture twice keeps one saved entry, which is the active graphic", async () => {
    const { db, notes } = await mountTab();
    await upload(png("Welcome banner for the morning service.png"));
    await screen.findByText("1 saved");
    await upload(png("copy.png"));
    await waitFor(() => expect(notes).toEqual(['"Welcome banner for the morning" saved to library']));
    const stored = await db.getAll<SavedOverlay>(SAVED_OVERLAYS_STORE);
    expect(stored.map((o) => o.name)).toEqual(["Welcome banner for the morning"]);
    expect(stored[0].imageUrl).toMatch(/^data:image\/png;base64,/);
    expect(screen.getByText("Active")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Replace Image/ })).toBeTruthy();
  });

  test("a refused file is not saved and says why; a video gets its thumbnail and the VID tag", async () => {
    const { db, notes } = await mountTab();
    const big = new File(["x"], "huge.mp4", { type: "video/mp4" });
    Object.defineProperty(big, "size", { value: 41 * MIB });
    await upload(big);
    expect(notes).toEqual(['error: "huge.mp4" is 41MB — overlays must be under 40MB. Compress or shorten the clip.']);
    await upload(new File(["webm"], "loop.webm", { type: "video/webm" }));
    await waitFor(() => expect(notes.at(-1)).toBe('"loop" saved to library'));
    const [saved] = await db.getAll<SavedOverlay>(SAVED_OVERLAYS_STORE);
    expect(saved.thumbnailUrl).toBe("data:image/jpeg;base64,THUMB");
    expect(screen.getByText("VID")).toBeTruthy();
    expect(screen.getByRole("radio", { name: "Video" }).getAttribute("aria-checked")).toBe("true");
  });

  test("Go Live needs a name that is not blank or a graphic; its title says which", async () => {
    await mountTab();
    const name = screen.getByLabelText("Speaker Name");
    const goLive = () => screen.getByRole("button", { name: "Go Live" });
    fireEvent.change(name, { target: { value: "   " } });
    expect(goLive()).toHaveProperty("disabled", true);
    expect(goLive().title).toBe("Enter a speaker name or select an overlay graphic first");
    await upload(png("logo.png"));
    await waitFor(() => expect(goLive()).toHaveProperty("disabled", false));
    expect(goLive().title).toBe("Send overlay to the live lower third");
  });

  test("preview, go live and clear: the tag names its graphic by reference and the full state stays small", async () => {
    const { model, services, previews, storage } = await mountTab();
    fireEvent.change(screen.getByLabelText("Speaker Name"), { target: { value: "  Ada Quinn " } });
    fireEvent.change(screen.getByLabelText("Title / Subtitle"), { target: { value: "Guest Speaker\n" } });
    expect(storage.getItem("kivo_speaker_name")).toBe("  Ada Quinn ");
    await upload(png("banner.png", "P".repeat(200_000)));
    await screen.findByText("Active");
    fireEvent.click(screen.getByRole("radio", { name: "10S" }));
    const tag = previews.at(-1)!;
    expect(tag).toMatchObject({ type: "speaker_tag", speakerName: "Ada Quinn", speakerTitle: "Guest Speaker", speakerTimer: 10, speakerIsImageOverlay: true });
    expect(tag.speakerImageOverlayUrl).toMatch(/^kivo-overlay:[0-9a-z]{9}$/);
    expect(model.getSnapshot().previewResolvedContent).toMatchObject({ speakerName: "Ada Quinn" });

    fireEvent.click(screen.getByRole("button", { name: "Go Live" }));
    const live = services.publisher.last!;
    expect(live).toMatchObject({ speakerImageOverlayUrl: tag.speakerImageOverlayUrl });
    expect(live.liveSpeakerTag).toMatchObject({ type: "speaker_tag", speakerName: "Ada Quinn" });
    const text = JSON.stringify(live);
    expect(text).not.toContain("data:image");
    expect(text.length).toBeLessThan(20_000);

    fireEvent.click(screen.getByRole("button", { name: "Clear Live" }));
    expect(services.publisher.last).toMatchObject({ liveSpeakerTag: null, speakerImageOverlayUrl: "" });
  });

  test("typing a name publishes nothing the outputs do not show; Go Live right after puts the whole name up", async () => {
    const { model, services } = await mountTab();
    await model.quickLive("bible", "KJV:John:3:16", 16);
    await model.idle();
    // Going live made the verse the preview: the first key turns the stage's preview feed to a tag.
    const field = screen.getByLabelText("Speaker Name");
    const perKey = ["S", "Sa", "Sam", "Sam ", "Sam L", "Sam Le", "Sam Lee"].map((text) => {
      const before = services.publisher.states.length;
      fireEvent.change(field, { target: { value: text } });
      return services.publisher.states.length - before;
    });
    expect(perKey).toEqual([1, 0, 0, 0, 0, 0, 0]);
    expect(model.getSnapshot().previewResolvedContent).toMatchObject({ type: "speaker_tag", speakerName: "Sam Lee" });
    const sent = services.publisher.states.length;
    fireEvent.click(screen.getByRole("button", { name: "Go Live" }));
    expect(services.publisher.states.length).toBe(sent + 1);
    expect(services.publisher.last).toMatchObject({ liveSpeakerTag: { type: "speaker_tag", speakerName: "Sam Lee" }, resolvedContent: { type: "bible" } });
    // The preview tag goes out by its kind alone, in every state: no output holds a part of a name typed since.
    const tags = services.publisher.states.slice(sent - 1).map((st) => st.previewResolvedContent);
    expect(tags).toEqual([{ type: "speaker_tag" }, { type: "speaker_tag" }]);
  });

  test("renaming: blank keeps the old name, Escape cancels, Enter saves; Use and delete say what they did", async () => {
    const db = await openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
    await db.put(SAVED_OVERLAYS_STORE, entry("aaaaaaaaa", 1));
    await db.put(SAVED_OVERLAYS_STORE, entry("bbbbbbbbb", 2));
    const { notes } = await mountTab({ db });
    await screen.findByText("2 saved");
    const row = (id: string) => document.querySelector<HTMLElement>(`[data-overlay-id="${id}"]`)!;
    const rename = async (id: string, text: string, key: string) => {
      fireEvent.click(within(row(id)).getByRole("button", { name: /^Rename/ }));
      const input = within(row(id)).getByLabelText("Overlay name");
      fireEvent.change(input, { target: { value: text } });
      await act(async () => {
        fireEvent.keyDown(input, { key });
      });
    };
    await rename("aaaaaaaaa", "   ", "Enter");
    await rename("aaaaaaaaa", "Dropped", "Escape");
    expect(row("aaaaaaaaa").textContent).toContain("aaaaaaaaa");
    await rename("aaaaaaaaa", " Host card ", "Enter");
    await waitFor(() => expect(notes).toEqual(["Overlay renamed"]));
    expect((await db.get<SavedOverlay>(SAVED_OVERLAYS_STORE, "aaaaaaaaa"))?.name).toBe("Host card");

    fireEvent.click(within(row("bbbbbbbbb")).getByRole("button", { name: "Use" }));
    expect(row("bbbbbbbbb").dataset.active).toBe("true");
    await act(async () => {
      fireEvent.click(within(row("bbbbbbbbb")).getByTitle("Delete — Remove this speaker overlay image"));
    });
    await screen.findByText("1 saved");
    expect(await db.get(SAVED_OVERLAYS_STORE, "bbbbbbbbb")).toBeUndefined();
    // The active graphic is let go once the removal has been stored.
    await screen.findByText("No Media Selected");
    await waitFor(() => expect(notes).toEqual(["Overlay renamed", '"bbbbbbbbb" set as active overlay', "Overlay deleted"]));
  });

  test("Clear empties both fields and forgets them; without stored values the fields start empty, the samples only shown as hints", async () => {
    const storage = new MemoryStorage();
    const { previews } = await mountTab({ storage });
    const name = screen.getByLabelText<HTMLInputElement>("Speaker Name");
    const title = screen.getByLabelText<HTMLTextAreaElement>("Title / Subtitle");
    expect([name.value, title.value]).toEqual(["", ""]);
    expect([name.placeholder, title.placeholder]).toEqual([SAMPLE_SPEAKER_NAME, SAMPLE_SPEAKER_TITLE]);
    // Nothing made up can go live from a fresh tab.
    expect(screen.getByRole("button", { name: "Go Live" })).toHaveProperty("disabled", true);
    fireEvent.change(name, { target: { value: "Ada" } });
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect([name.value, screen.getByLabelText<HTMLTextAreaElement>("Title / Subtitle").value]).toEqual(["", ""]);
    expect([storage.getItem("kivo_speaker_name"), storage.getItem("kivo_speaker_title")]).toEqual([null, null]);
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    // The emptied fields are what the preview and Go Live take.
    expect(previews.at(-1)).toMatchObject({ speakerName: "", speakerTitle: "" });
    expect(screen.getByRole("button", { name: "Go Live" })).toHaveProperty("disabled", true);
  });
});

describe("the console's dismissal of a timed speaker tag", () => {
  const tag = (timer: number): SpeakerTag => ({ type: "speaker_tag", speakerName: "Ada", speakerTitle: "", speakerTimer: timer, speakerIsImageOverlay: false, speakerImageOverlayUrl: "" });

  test.each([
    ["10 s, no transition duration", 10, undefined, 10_800],
    ["5 s, a 300 ms transition", 5, 300, 5_300],
  ])("%s: cleared once after the timer and the exit", async (_n, timer, duration, at) => {
    const clock = new ManualClock(0);
    const { model, services } = await makeModel(makeServices(), { timers: clock });
    if (duration !== undefined) model.setSettings({ projectorStyle: { ...model.getSnapshot().projectorStyle, transitionDuration: duration } });
    model.goLiveSpeakerTag(tag(timer));
    clock.advance(at - 1);
    expect(model.getSnapshot().liveSpeakerTag?.type).toBe("speaker_tag");
    clock.advance(1);
    expect(services.publisher.last).toMatchObject({ liveSpeakerTag: null, speakerImageOverlayUrl: "" });
    expect(clock.pending).toBe(0);
  });

  test("MANUAL never dismisses; a tag sent again restarts the time; content going live meanwhile stays", async () => {
    const clock = new ManualClock(0);
    const { model } = await makeModel(makeServices(), { timers: clock });
    model.goLiveSpeakerTag(tag(0));
    expect(clock.pending).toBe(0);

    model.goLiveSpeakerTag(tag(5));
    clock.advance(4_000);
    model.goLiveSpeakerTag(tag(5));
    clock.advance(4_000);
    expect(model.getSnapshot().liveSpeakerTag?.type).toBe("speaker_tag");

    await model.quickLive("songs", "s1");
    await model.idle();
    expect(model.getSnapshot().liveSpeakerTag?.type).toBe("speaker_tag");
    clock.advance(10_000);
    expect(model.getSnapshot()).toMatchObject({ liveSpeakerTag: null, resolvedContent: { type: "songs" } });
  });

  // The stage display follows the preview: it is sent what it shows of it, a tag only as "a tag".
  test("a preview change is published when the outputs show it", async () => {
    const { model, services } = await makeModel();
    await model.quickLive("bible", "KJV:John:3:16", 16);
    await model.idle();
    const verse = model.getSnapshot().resolvedContent!;
    const steps: [string, () => void, number][] = [
      ["a tag comes into the preview", () => model.previewSpeakerTag({ ...tag(0), speakerName: "S" }), 1],
      ["its text changes", () => model.previewSpeakerTag({ ...tag(0), speakerName: "Sa" }), 0],
      ["its graphic changes", () => model.previewSpeakerTag({ ...tag(0), speakerName: "Sa", speakerImageOverlayUrl: "kivo-overlay:aaaaaaaaa" }), 0],
      ["a verse replaces it", () => model.applyWorkspace({ previewResolvedContent: verse }), 1],
      ["another tag", () => model.previewSpeakerTag(tag(0)), 1],
      ["nothing is previewed", () => model.applyWorkspace({ previewResolvedContent: null }), 1],
    ];
    for (const [what, change, states] of steps) {
      const before = services.publisher.states.length;
      change();
      expect([what, services.publisher.states.length - before]).toEqual([what, states]);
    }
  });

  test("previewing another tag leaves the live tag's graphic on the outputs", async () => {
    const { model, services } = await makeModel();
    model.goLiveSpeakerTag({ ...tag(0), speakerIsImageOverlay: true, speakerImageOverlayUrl: "kivo-overlay:aaaaaaaaa" });
    model.previewSpeakerTag({ ...tag(0), speakerName: "Next", speakerIsImageOverlay: true, speakerImageOverlayUrl: "kivo-overlay:bbbbbbbbb" });
    model.publishLiveState();
    expect(services.publisher.last).toMatchObject({ speakerImageOverlayUrl: "kivo-overlay:aaaaaaaaa", liveSpeakerTag: { speakerImageOverlayUrl: "kivo-overlay:aaaaaaaaa" } });
    expect(services.publisher.last!.previewResolvedContent).toEqual({ type: "speaker_tag" });
  });

  test.each([
    ["a verse", "bible", "KJV:John:3:16", 16],
    ["a note", "notes", "note:n1", 0],
  ])("a tag over %s: the audience keeps it, put up and taken down", async (_what, tab, id, slide) => {
    const { model, services } = await makeModel();
    await model.quickLive(tab, id, slide);
    await model.idle();
    const audience = () => {
      const s = model.getSnapshot();
      return [s.liveTab, s.liveItem, s.liveSlide, s.isProjecting, s.isClear, s.resolvedContent];
    };
    const before = audience();
    model.goLiveSpeakerTag(tag(0));
    await model.idle();
    expect(audience()).toEqual(before);
    expect(services.publisher.last).toMatchObject({ liveItem: id, resolvedContent: before[5], liveSpeakerTag: { type: "speaker_tag" } });
    model.clearSpeakerTag();
    await model.idle();
    expect(audience()).toEqual(before);
    expect(services.publisher.last).toMatchObject({ liveItem: id, liveSpeakerTag: null });
  });
});
