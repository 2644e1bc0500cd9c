import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createIpcRenderer } from "../bridge";
import { FakeHost } from "../bridge/fakeHost";
import { ManualClock } from "../core/clock";
import { OutputPage } from "./OutputPage";
import { OutputStore } from "./outputStore";
import type { LiveSnapshot } from "../live/types";
import { mediaCommandHandlers, MediaStatusReporter, STANDBY_MS, type MediaElementLike } from "./audience";
import { ProjectionView } from "./ProjectionView";
import type { ContentRecord } from "../content/audience";

afterEach(cleanup);

const SONG = { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["one", "two"] }, slide: 0 } satisfies ContentRecord;
const VERSE = { type: "bible", verse: { id: "v", book: "John", chapter: 3, verse: 16, text: "For God so loved", version: "KJV", translation: "KJV" } } satisfies ContentRecord;

function snapshot(patch: Partial<LiveSnapshot>): LiveSnapshot {
  const m = new OutputStore({ type: "main" });
  m.update({ isProjecting: true, ...patch });
  return m.getSnapshot();
}

describe("the audience video", () => {
  it("reports only moves over half a second and play or pause changes", () => {
    const sent: unknown[] = [];
    const r = new MediaStatusReporter((s) => sent.push(s));
    r.report({ currentTime: 10, duration: 60, paused: false });
    r.report({ currentTime: 10.3, duration: 60, paused: false });
    r.report({ currentTime: 10.4, duration: 60, paused: true });
    r.report({ currentTime: 11, duration: 60, paused: true });
    r.report({ currentTime: 11, duration: 60, paused: true }, true);
    // A clip that cannot play is reported at once with its reason; the next report goes out whatever it says.
    r.failed("clip.webm", "The file is damaged");
    r.report({ currentTime: 0, duration: 0, paused: true });
    expect(sent).toEqual([
      { currentTime: 10, duration: 60, isPlaying: true },
      { currentTime: 10.4, duration: 60, isPlaying: false },
      { currentTime: 11, duration: 60, isPlaying: false },
      { currentTime: 11, duration: 60, isPlaying: false },
      { currentTime: 0, duration: 0, isPlaying: false, failure: { name: "clip.webm", reason: "The file is damaged" } },
      { currentTime: 0, duration: 0, isPlaying: false },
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

  it("is the one window that plays the live background's sound, unmuted", () => {
    const { container } = render(<ProjectionView s={snapshot({ liveBgAudio: "https://example.org/pad.mp3", resolvedContent: SONG, liveTab: "songs" })} />);
    const audio = container.querySelector<HTMLAudioElement>("audio.kivo-projection-bg-audio");
    expect(audio?.muted).toBe(false);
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
