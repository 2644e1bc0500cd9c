import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { ManualClock } from "../core/clock";
import { OutputPage } from "./OutputPage";
import { OutputStore } from "./outputStore";
import type { LiveSnapshot } from "../live/types";
import { audienceContent, mediaCommandHandlers, MediaStatusReporter, STANDBY_MS, type MediaElementLike } from "./audience";
import { ProjectionView } from "./ProjectionView";

afterEach(cleanup);

const SONG = { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["one", "two"] }, slide: 0 };
const VERSE = { type: "bible", verse: { id: "v", book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV", translation: "KJV" } };
const NOTE = { type: "notes", note: { id: "n", title: "N", content: "<p>first</p><p>second</p>", fontSize: 60 }, slide: 1 };
const CLIP = { type: "media_player", mediaUrl: "file:///v/clip.mp4", mediaItem: { id: "/v/clip.mp4", name: "clip.mp4", type: "video" }, mediaLoop: false };

function snapshot(patch: Partial<LiveSnapshot>): LiveSnapshot {
  const m = new OutputStore({ type: "main" });
  m.update({ isProjecting: true, ...patch });
  return m.getSnapshot();
}

describe("what the audience window shows", () => {
  const cases: [string, Partial<LiveSnapshot>, Record<string, unknown>, boolean?][] = [
    ["cleared while projecting: nothing", { resolvedContent: SONG, isClear: true }, { kind: "none" }],
    ["a speaker tag", { resolvedContent: { type: "speaker_tag", speakerName: "Ann" } }, { kind: "speaker" }],
    ["the browser: nothing", { liveTab: "browser", resolvedContent: SONG }, { kind: "none" }],
    ["a song with the teleprompter on", { resolvedContent: SONG, projectorStyle: { songStyle: { teleprompter: { enabled: true } } } }, { kind: "teleprompter", lyrics: ["one", "two"] }],
    ["override text on notes: its note slide", { liveTab: "notes", resolvedContent: NOTE, liveSlide: 1, liveOverrideText: "<p>a</p><p>b</p>" }, { kind: "text", text: "b", style: "notes", rich: true }],
    ["override text on a verse: the verse view with the text", { liveTab: "bible", resolvedContent: VERSE, liveOverrideText: "edited" }, { kind: "verse", verse: { text: "edited", reference: "John 3:16" } }],
    ["override text on a song", { liveTab: "songs", resolvedContent: SONG, liveOverrideText: "line" }, { kind: "text", text: "line", style: "songs", rich: false }],
    ["override text is not shown on the games tab", { liveTab: "games", liveItem: "game:live-poll", resolvedContent: { type: "games" }, liveOverrideText: "x" }, { kind: "game", gameId: "game:live-poll" }],
    ["a note at its slide, with its own size", { liveTab: "notes", resolvedContent: NOTE }, { kind: "text", text: "second", fontSize: 60 }],
    ["a verse", { liveTab: "bible", resolvedContent: VERSE }, { kind: "verse", verse: { verse: 16 } }],
    ["a song at the live slide", { liveTab: "songs", resolvedContent: SONG, liveSlide: 1 }, { kind: "text", text: "two" }],
    ["a song past its lyrics falls back to the slide text", { liveTab: "songs", resolvedContent: { ...SONG, slideText: "typed" }, liveSlide: 5 }, { kind: "text", text: "typed" }],
    ["a picture slide", { liveTab: "powerpoint", resolvedContent: { type: "powerpoint", slideHtml: "indexeddb://slide-p1-0", slideType: "image" } }, { kind: "slide", image: "indexeddb://slide-p1-0", video: "" }],
    ["a video slide", { liveTab: "powerpoint", resolvedContent: { type: "powerpoint", slideHtml: "", videoUrl: "file:///v.mp4" } }, { kind: "slide", video: "file:///v.mp4" }],
    ["an unknown game: the placeholder", { liveTab: "games", liveItem: "game:other", resolvedContent: { type: "games" } }, { kind: "game", gameId: "" }],
    ["a media-player clip: muted, once without loop", { liveTab: "media_player", resolvedContent: CLIP }, { kind: "media", media: "video", muted: true, loop: false }],
    ["a phone's picture", { liveTab: "media", resolvedContent: { type: "media", mediaUrl: "http://x/p.jpg", mediaItem: { id: "remote-media" } } }, { kind: "media", media: "image", phone: true, loop: true, muted: false }],
    ["a bookmarked clip", { liveTab: "bookmarks", resolvedContent: { type: "media", mediaUrl: "file:///a.webm", mediaItem: {} } }, { kind: "media", media: "video" }],
    ["nothing, in standby", { isProjecting: false, resolvedContent: null }, { kind: "standby" }, true],
    ["nothing", { isProjecting: false, resolvedContent: null }, { kind: "none" }],
  ];
  it.each(cases)("%s", (_name, patch, want, standby = false) => {
    expect(audienceContent(snapshot(patch), { standby, lastMediaUrl: "" })).toMatchObject(want);
  });

  it("media without an address keeps the last one shown", () => {
    const shown = audienceContent(snapshot({ liveTab: "media", resolvedContent: { type: "media", mediaItem: { type: "image" } } }), { standby: false, lastMediaUrl: "file:///last.png" });
    expect(shown).toMatchObject({ kind: "media", url: "file:///last.png" });
  });
});

describe("the audience video", () => {
  it("reports only moves over half a second and play or pause changes", () => {
    const sent: unknown[] = [];
    const r = new MediaStatusReporter((s) => sent.push(s));
    r.report({ currentTime: 10, duration: 60, paused: false });
    r.report({ currentTime: 10.3, duration: 60, paused: false });
    r.report({ currentTime: 10.4, duration: 60, paused: true });
    r.report({ currentTime: 11, duration: 60, paused: true });
    r.report({ currentTime: 11, duration: 60, paused: true }, true);
    expect(sent).toEqual([
      { currentTime: 10, duration: 60, isPlaying: true },
      { currentTime: 10.4, duration: 60, isPlaying: false },
      { currentTime: 11, duration: 60, isPlaying: false },
      { currentTime: 11, duration: 60, isPlaying: false },
    ]);
  });

  it("follows the transport commands; a loop switched on after the end restarts the clip", async () => {
    const calls: string[] = [];
    const v: MediaElementLike = {
      currentTime: 30, loop: false, ended: false, muted: false,
      play: () => { calls.push(`play@${v.currentTime}`); return Promise.reject(new Error("not allowed")); },
      pause: () => void calls.push(`pause@${v.currentTime}`),
    };
    const warned: string[] = [];
    const h = mediaCommandHandlers(() => v, { warn: (m) => void warned.push(m) });
    h.remote_command_media_play({ position: 12 });
    h.remote_command_media_seek({ position: "x" });
    h.remote_command_media_pause();
    h.remote_command_media_stop();
    h.remote_command_media_loop({ loop: "yes" });
    v.ended = true;
    h.remote_command_media_loop({ loop: true });
    await Promise.resolve();
    expect(calls).toEqual(["play@12", "pause@12", "pause@12", "play@0"]);
    expect([v.loop, v.currentTime]).toEqual([true, 0]);
    await new Promise((r) => setTimeout(r, 0));
    expect(warned).toEqual(["[ProjectionView] Play failed:", "[ProjectionView] Play failed:"]);
    // Without a video the commands do nothing.
    expect(() => mediaCommandHandlers(() => null, { warn() {} }).remote_command_media_stop()).not.toThrow();
  });
});

describe("the audience window", () => {
  it("goes to standby 30 minutes after the show ended; content ends it", () => {
    const clock = new ManualClock();
    const s = snapshot({ isProjecting: false, resolvedContent: null });
    const { container, rerender } = render(<ProjectionView s={s} clock={clock} />);
    const state = () => container.querySelector(".kivo-projection-window")!.getAttribute("data-content");
    act(() => clock.advance(STANDBY_MS - 1));
    expect(state()).toBe("none");
    act(() => clock.advance(1));
    expect(state()).toBe("standby");
    rerender(<ProjectionView s={snapshot({ resolvedContent: VERSE, liveTab: "bible" })} clock={clock} />);
    expect(state()).toBe("verse");
  });

  it("blackout shows black and nothing else; clear keeps the background", () => {
    const bg = { liveBgImage: "https://example.org/bg.jpg", resolvedContent: SONG, liveTab: "songs" };
    const { container, rerender } = render(<ProjectionView s={snapshot({ ...bg, isBlackout: true })} />);
    expect(container.querySelector('.kivo-projection-view[data-blackout="true"]')).not.toBeNull();
    expect(container.querySelector(".kivo-projection-background, .kivo-slide-frame")).toBeNull();
    rerender(<ProjectionView s={snapshot({ ...bg, isClear: true })} />);
    expect(container.querySelector(".kivo-projection-background")?.innerHTML).toContain("bg.jpg");
    expect(container.querySelector(".kivo-slide-frame")).toBeNull();
    rerender(<ProjectionView s={snapshot(bg)} />);
    expect(container.querySelector(".kivo-slide-frame")).not.toBeNull();
  });

  it("acts on no phone or toggle command: the console does, and the state follows", async () => {
    const host = new FakeHost();
    const model = new OutputStore({ type: "main" });
    model.update({ resolvedContent: SONG, liveTab: "songs", liveSlide: 0 });
    render(<OutputPage hash="#projection?type=main" bridge={createIpcRenderer(host)} store={model} settings={{ getAppSettings: async () => null, getProjectorSettings: async () => null } as never} />);
    const before = model.getSnapshot();
    for (const [event, payload] of [
      ["remote_command_project_song", { title: "Other", lyrics: ["x"] }],
      ["remote_command_project_scripture", { book: "John", chapter: 1, verse: 1, text: "In the beginning" }],
      ["remote_command_next", null],
      ["remote_command_toggle_blackout", { enabled: true }],
      ["remote_command_toggle_clear", null],
    ] as const) {
      await act(async () => host.deliver(event, payload));
    }
    expect(model.getSnapshot()).toMatchObject({ resolvedContent: before.resolvedContent, liveSlide: 0, isBlackout: false, isClear: false });
  });

  it("looks for the command bridge every second, ten more times, and mounts its listeners when found", async () => {
    const clock = new ManualClock();
    const host = new FakeHost();
    let found: ReturnType<typeof createIpcRenderer> | undefined;
    const { container } = render(<OutputPage hash="#projection?type=main" clock={clock} findBridge={() => found} settings={{ getAppSettings: async () => null, getProjectorSettings: async () => null } as never} />);
    const page = () => container.querySelector(".kivo-output-page")!.getAttribute("data-bridge");
    act(() => clock.advance(3000));
    expect(page()).toBe("missing");
    found = createIpcRenderer(host);
    act(() => clock.advance(1000));
    expect(page()).toBe("ready");
    await act(async () => {});
    expect(host.calls.map((c) => c.cmd)).toContain("sync_request_initial_data");
  });
});
