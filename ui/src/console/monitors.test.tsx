import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ManualClock } from "../core/clock";
import { createLiveModel } from "../live/model";
import type { MediaItem } from "../live/services";
import { createMemoryServices, MemoryBible, MemoryMedia, MemoryNotes, MemorySongs } from "../live/test/services";
import type { ContentRecord } from "../live/types";
import { CLEAR_TITLE, LivePlayer, screenBox, type LivePanelProps, type MediaBus } from "./LivePanel";
import { editorInput } from "./PreviewPanel";
import {
  applyMediaCommand, dragOffsets, LivePanel, MEDIA_CHANNEL, MonitorColumn, monitorLayout, perFrame, previewCase,
  clockText, skipTo, toggledMarquee, toggledTeleprompter, withOffsets, type PreviewCaseInput,
} from "./monitors";
import { audienceContent, type AudienceContent } from "../content/audience";
import { OutputStore } from "../output/outputStore";
import { ProjectionView } from "../output/ProjectionView";
import type { LiveSnapshot } from "../live/types";

afterEach(cleanup);

/** The page's event bus as the media players use it: what was sent, and a way to deliver. */
class Bus implements MediaBus {
  sent: unknown[][] = [];
  private listeners = new Map<string, Set<(...a: any[]) => void>>();
  emit(channel: string, payload: unknown) {
    this.sent.push(payload === null ? [channel] : [channel, payload]);
  }
  on(channel: string, fn: (...a: any[]) => void) {
    if (!this.listeners.has(channel)) this.listeners.set(channel, new Set());
    this.listeners.get(channel)!.add(fn);
    return () => this.listeners.get(channel)?.delete(fn);
  }
  deliver(channel: string, payload?: unknown) {
    for (const fn of this.listeners.get(channel) ?? []) fn(payload);
  }
}

const VERSE = { id: "KJV_John_3_16", version: "KJV", translation: "KJV", book: "John", chapter: 3, verse: 16, text: "For God so loved the world" };
const NEXT = { ...VERSE, id: "KJV_John_3_17", verse: 17, text: "For God sent not his Son" };

async function setup(seed: Parameters<typeof createMemoryServices>[0] = {}) {
  const services = createMemoryServices({ bible: new MemoryBible([VERSE, NEXT]), ...seed });
  const model = createLiveModel(services);
  await act(async () => {
    model.setSettings({ appSettings: { ...model.getSnapshot().appSettings, selectedBibleVersion: "KJV" } });
    await model.idle();
  });
  const bus = new Bus();
  const storage = new Map<string, string>();
  const store = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) };
  function Column() {
    return <MonitorColumn model={model} bus={bus} storage={store} />;
  }
  const view = render(<Column />);
  const q = (sel: string) => view.container.querySelector(sel) as HTMLElement | null;
  const run = async (fn: () => unknown) => {
    await act(async () => {
      await fn();
      await model.idle();
    });
  };
  return { model, services, view, q, run, bus, storage };
}

describe("monitor column", () => {
  it.each([
    ["bible", true, true, null, false],
    ["songs", true, true, null, false],
    ["games", false, true, null, false],
    ["browser", true, false, "browser", true],
    ["media_player", true, false, null, false],
  ])("preview tab %s: live %s, preview %s, live tab %s, override dropped %s", (tab, live, preview, liveTab, drop) => {
    expect(monitorLayout(tab)).toEqual({ live, preview, liveTab, dropOverrideText: drop });
  });

  it("games hide the live monitor; the browser hides the preview and takes the live monitor", async () => {
    const { model, q, run } = await setup();
    await run(() => model.selectTab("games"));
    expect(q(".kivo-live-panel")).toBeNull();
    expect(q(".kivo-preview-panel")).not.toBeNull();
    await run(() => model.selectTab("browser"));
    expect(q(".kivo-preview-panel")).toBeNull();
    expect(q(".kivo-live-panel")?.dataset.content).toBe("browser");
    expect(q(".kivo-live-browser")).not.toBeNull();
  });
});

describe("what the live monitor draws", () => {
  const panel = (over: Partial<LivePanelProps> = {}) => {
    const props: LivePanelProps = {
      liveItem: VERSE.id, liveTab: "bible", liveSlide: 16, liveBgImage: "", liveBgVideo: "", liveBgAudio: "", liveBgColor: "",
      liveOverrideText: "", liveOverrides: {}, resolvedContent: { type: "bible", verse: VERSE }, isProjecting: true, isBlackout: false,
      isClear: false, styleSettings: {}, onBlackout: () => {}, onClear: () => {}, onFullscreen: () => {}, ...over,
    };
    return props;
  };

  // One live state, drawn by the live monitor and the audience window: both report the same content.
  const SONG = { type: "songs", song: { id: "s1", title: "Grace", lyrics: ["one", "two"] }, slide: 0 } satisfies ContentRecord;
  it.each<[string, Partial<LiveSnapshot>]>([
    ["a verse", { liveTab: "bible", liveItem: VERSE.id, resolvedContent: { type: "bible", verse: VERSE } }],
    ["a lyric", { liveTab: "songs", liveItem: "s1", liveSlide: 1, resolvedContent: SONG }],
    ["the teleprompter", { liveTab: "songs", liveItem: "s1", resolvedContent: SONG, projectorStyle: { songStyle: { teleprompter: { enabled: true } } } }],
    ["a note slide", { liveTab: "notes", liveItem: "note:n", liveSlide: 1, liveOverrideText: "second", resolvedContent: { type: "notes", note: { id: "n", content: "<p>first</p><p>second</p>" } } }],
    ["a picture slide", { liveTab: "powerpoint", liveItem: "ppt:p:0", resolvedContent: { type: "powerpoint", slideHtml: "https://cdn.test/s.png" } }],
    ["library media", { liveTab: "media", liveItem: "m", resolvedContent: { type: "media", mediaUrl: "https://cdn.test/p.png", mediaItem: { type: "image" } } }],
    ["a web page", { liveTab: "browser", liveItem: "browser:https://a", resolvedContent: { type: "browser", url: "https://a" } }],
    ["a game", { liveTab: "games", liveItem: "game:tug-of-war", resolvedContent: { type: "games" } }],
    ["a cleared screen", { liveTab: "songs", liveItem: "s1", isClear: true, resolvedContent: SONG }],
    ["a blackout", { liveTab: "songs", liveItem: "s1", isBlackout: true, resolvedContent: SONG }],
  ])("the live monitor and the audience window report the same content: %s", (_n, patch) => {
    const m = new OutputStore({ type: "main" });
    m.update({ isProjecting: true, ...patch });
    const s = m.getSnapshot();
    const live = render(<LivePanel {...panel({ ...s, styleSettings: s.projectorStyle })} />);
    const out = render(<ProjectionView s={s} />);
    const monitor = live.container.querySelector<HTMLElement>(".kivo-live-panel")!.dataset;
    const audience = out.container.querySelector<HTMLElement>(".kivo-projection-view")!.dataset;
    expect([monitor.content, monitor.contentKey]).toEqual([audience.content, audience.contentKey]);
    expect(monitor.content).not.toBe("none");
  });

  it.each([
    ["a landscape picture fills both", 1600, 900, "cover"],
    ["a portrait picture is contained on both", 900, 1600, "contain"],
  ])("the live monitor fits a media-player picture as the audience does: %s", (_n, w, h, fit) => {
    const m = new OutputStore({ type: "main" });
    const item = { id: "/p/wide.jpg", name: "wide.jpg", type: "image" };
    m.update({ isProjecting: true, liveTab: "media_player", liveItem: item.id, resolvedContent: { type: "media_player", mediaUrl: "https://cdn.test/wide.jpg", mediaItem: item, mediaLoop: false } });
    const s = m.getSnapshot();
    const views = [render(<LivePanel {...panel({ ...s, styleSettings: s.projectorStyle })} />), render(<ProjectionView s={s} />)];
    const fits = views.map((v) => {
      const img = v.container.querySelector<HTMLImageElement>('img[src="https://cdn.test/wide.jpg"]')!;
      Object.defineProperties(img, { naturalWidth: { value: w }, naturalHeight: { value: h } });
      fireEvent.load(img);
      return img.style.objectFit;
    });
    expect(fits).toEqual([fit, fit]);
  });

  it("the live monitor draws the audience's screen at its shape, letterboxed into the panel", () => {
    expect(screenBox({ width: 800, height: 600 }, { width: 1920, height: 1080 })).toEqual({ left: 0, top: 75, width: 800, height: 450, scale: 800 / 1920 });
    expect(screenBox({ width: 1000, height: 300 }, { width: 1280, height: 720 })).toMatchObject({ top: 0, height: 300, width: (1280 * 300) / 720 });
    expect(screenBox({ width: 0, height: 0 }, { width: 1920, height: 1080 }).scale).toBe(0);
  });

  it("CLEAR TEXT does what its tooltip says: a live picture goes from the monitor and the audience, the background stays", () => {
    const picture = { liveTab: "media", liveItem: "m", resolvedContent: { type: "media", mediaUrl: "https://cdn.test/p.png", mediaItem: { type: "image" } } } satisfies Partial<LiveSnapshot>;
    const shows = (isClear: boolean) => {
      const m = new OutputStore({ type: "main" });
      m.update({ isProjecting: true, ...picture, isClear, liveBgImage: "https://cdn.test/bg.png" });
      const s = m.getSnapshot();
      const views = [render(<LivePanel {...panel({ ...s, styleSettings: s.projectorStyle })} />), render(<ProjectionView s={s} />)];
      const seen = views.map((v) => ({
        picture: !!v.container.querySelector('img[src="https://cdn.test/p.png"]'),
        background: !!v.container.querySelector('img[src="https://cdn.test/bg.png"]'),
      }));
      cleanup();
      return seen;
    };
    expect(shows(false)).toEqual([{ picture: true, background: true }, { picture: true, background: true }]);
    expect(shows(true)).toEqual([{ picture: false, background: true }, { picture: false, background: true }]);
    expect(CLEAR_TITLE).toMatch(/Pictures/);
    const view = render(<LivePanel {...panel({ isClear: true })} />);
    expect(view.getByTitle(CLEAR_TITLE).textContent).toBe("TEXT CLEARED");
  });

  it.each([
    ["a near-black live colour shows the default picture", "#000", true],
    ["a chosen live colour shows the colour", "#336699", false],
  ])("%s", (_n, colour, picture) => {
    const view = render(<LivePanel {...panel({ liveBgColor: colour, defaultBgImage: "https://cdn.test/bg.png" })} />);
    expect(!!view.container.querySelector('img[src="https://cdn.test/bg.png"]')).toBe(picture);
    expect(view.container.querySelector<HTMLElement>(".kivo-live-colour")?.dataset.colour).toBe(picture ? undefined : colour);
  });

  it("the live background's sound is the audience window's: the live monitor's copy is muted", () => {
    const view = render(<LivePanel {...panel({ liveBgAudio: "https://cdn.test/pad.mp3" })} />);
    expect(view.container.querySelector<HTMLAudioElement>("audio.kivo-live-bg-audio")?.muted).toBe(true);
  });

  it("blackout leaves the live monitor's content in place", () => {
    const view = render(<LivePanel {...panel({ isBlackout: true })} />);
    expect(view.container.querySelector(".kivo-live-panel .kivo-output-text")?.textContent).toContain(VERSE.text);
    expect(view.getByTitle("Hide Everything").textContent).toBe("BLACKOUT ON");
  });

  it.each([
    ["fadeOut", 500, true],
    ["none", 500, false],
  ])("the next verse with out transition %s: the old verse leaves over it (%s ms): %s", (out, ms, overlaid) => {
    const clock = new ManualClock();
    const style = { bibleTransition: { inTransition: "fadeIn", outTransition: out, transitionDuration: ms } };
    const view = render(<LivePanel {...panel({ styleSettings: style, clock })} />);
    view.rerender(<LivePanel {...panel({ styleSettings: style, clock, liveItem: NEXT.id, resolvedContent: { type: "bible", verse: NEXT } })} />);
    const outgoing = () => view.container.querySelector(".kivo-content-outgoing");
    expect(!!outgoing()).toBe(overlaid);
    if (overlaid) expect(outgoing()!.textContent).toContain(VERSE.text);
    act(() => clock.advance(ms));
    expect(outgoing()).toBeNull();
    expect(view.container.querySelector(".kivo-content .kivo-output-text")?.textContent).toContain(NEXT.text);
  });
});

describe("live top bar", () => {
  it("the teleprompter toggle flips it and keeps the chosen fields, filling absent ones", () => {
    const style = { songStyle: { fontSize: 50, teleprompter: { animationMode: "char-wave", transitionSpeed: 2000 } } };
    const on = toggledTeleprompter(style);
    expect(on.songStyle).toEqual({
      fontSize: 50,
      teleprompter: { animationMode: "char-wave", transitionSpeed: 2000, enabled: true, autoScroll: false, secondsPerLyric: 8, contextLines: 4, activeScale: 1, fadeIntensity: 0.6 },
    });
    expect(toggledTeleprompter(on).songStyle.teleprompter).toEqual({ ...on.songStyle.teleprompter, enabled: false });
  });

  it("the announcement starts from the default ticker when there is none", () => {
    const on = toggledMarquee({});
    expect(on.marquee.enabled).toBe(true);
    expect(on.marquee.text).toMatch(/Welcome/);
    expect(toggledMarquee({ marquee: { enabled: true, text: "x" } }).marquee).toEqual({ enabled: false, text: "x" });
  });

  it("each button asks for the opposite of what is on", async () => {
    const { model, view, run } = await setup();
    await run(() => model.quickLive("bible", VERSE.id, 16));
    await run(() => fireEvent.click(view.getByTitle(CLEAR_TITLE)));
    expect(model.getSnapshot().isClear).toBe(true);
    expect(view.getByTitle(CLEAR_TITLE).textContent).toBe("TEXT CLEARED");
    await run(() => fireEvent.click(view.getByTitle(CLEAR_TITLE)));
    expect(model.getSnapshot().isClear).toBe(false);
    await run(() => fireEvent.click(view.getByTitle("Toggle Scrolling Announcements")));
    expect(model.getSnapshot().projectorStyle.marquee.enabled).toBe(true);
    expect(view.getByTitle("Toggle Scrolling Announcements").textContent).toBe("ANNOUNCEMENT ON");
    expect(view.container.querySelector(".kivo-live-badges")?.getAttribute("data-ticker")).toBe("on");
  });
});

describe("drag to reposition", () => {
  const size = { width: 400, height: 200 };
  it.each([
    ["4 px does nothing", { x: 0, y: 0 }, { dx: 4, dy: 0 }, null],
    ["just under the threshold on both axes", { x: 0, y: 0 }, { dx: 4, dy: 4 }, null],
    ["30% of the width to the right", { x: 0, y: 0 }, { dx: 120, dy: 0 }, { x: 30, y: 0 }],
    ["from a start offset", { x: 10, y: -5 }, { dx: 40, dy: 20 }, { x: 20, y: 5 }],
    ["past the edge clamps at 45", { x: 30, y: 0 }, { dx: 200, dy: -400 }, { x: 45, y: -45 }],
    ["kept to one decimal", { x: 0, y: 0 }, { dx: 7, dy: 0 }, { x: 1.8, y: 0 }],
  ])("%s", (_name, start, move, want) => {
    expect(dragOffsets(start, move, size)).toEqual(want);
  });

  it("songs keep their offsets in the song style; other kinds in the base style", () => {
    const style = { offsetY: 3, songStyle: { fontSize: 40 } };
    expect(withOffsets(style, "songs", 30, 0)).toEqual({ offsetY: 3, songStyle: { fontSize: 40, offsetX: 30, offsetY: 0 } });
    expect(withOffsets(style, "bible", 5, 6)).toEqual({ offsetX: 5, offsetY: 6, songStyle: { fontSize: 40 } });
  });

  it("a drag saves at most once per frame, with the latest offsets; release flushes", () => {
    const frames: (() => void)[] = [];
    const saved: number[] = [];
    const t = perFrame((x: number) => saved.push(x), (cb) => frames.push(cb), () => frames.pop());
    t.call(1);
    t.call(2);
    t.call(3);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(saved).toEqual([3]);
    t.call(4);
    t.flush();
    expect(saved).toEqual([3, 4]);
    expect(frames).toHaveLength(0);
  });

  it("dragging a live song writes the song's offsets through the style update; a double-click resets them; notes do not drag", () => {
    const updates: Record<string, any>[] = [];
    const frames: (() => void)[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => frames.push(cb));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    try {
      const song = { type: "songs", song: { id: "s", lyrics: ["Amazing grace"] } };
      const props = {
        liveItem: "s", liveTab: "songs", liveSlide: 0, liveBgImage: "", liveBgVideo: "", liveBgAudio: "", liveBgColor: "", liveOverrideText: "",
        liveOverrides: {}, resolvedContent: song as ContentRecord, isProjecting: true, isBlackout: false, isClear: false,
        styleSettings: { songStyle: { fontSize: 40 } }, onBlackout() {}, onClear() {}, onFullscreen() {}, onStyleUpdate: (st: Record<string, any>) => void updates.push(st),
      };
      const view = render(<LivePanel {...props} />);
      // Offsets are shares of the audience's screen as the monitor shows it.
      const screen = view.container.querySelector(".kivo-live-screen") as HTMLElement;
      screen.getBoundingClientRect = () => ({ width: 400, height: 200, top: 0, left: 0, right: 400, bottom: 200, x: 0, y: 0, toJSON() {} });
      const text = view.container.querySelector(".kivo-monitor-text") as HTMLElement;
      expect(text.title).toBe("Drag to reposition · double-click to reset");
      fireEvent.mouseDown(text, { button: 0, clientX: 100, clientY: 100 });
      fireEvent.mouseMove(window, { clientX: 104, clientY: 100 });
      expect(frames).toHaveLength(0);
      fireEvent.mouseMove(window, { clientX: 160, clientY: 100 });
      fireEvent.mouseMove(window, { clientX: 220, clientY: 100 });
      expect(frames).toHaveLength(1);
      frames.shift()!();
      expect(updates).toEqual([{ songStyle: { fontSize: 40, offsetX: 30, offsetY: 0 } }]);
      fireEvent.mouseMove(window, { clientX: 400, clientY: 100 });
      fireEvent.mouseUp(window);
      expect(updates.at(-1)!.songStyle).toEqual({ fontSize: 40, offsetX: 45, offsetY: 0 });
      fireEvent.doubleClick(text);
      expect(updates.at(-1)!.songStyle).toEqual({ fontSize: 40, offsetX: 0, offsetY: 0 });

      view.rerender(<LivePanel {...props} liveTab="notes" liveItem="note:n" resolvedContent={{ type: "notes", note: { content: "Welcome" } }} />);
      expect(view.container.querySelector<HTMLElement>(".kivo-monitor-text")!.title).toBe("");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("media players and the remote media channels", () => {
  const element = () => ({ currentTime: 30, playing: true, play() { this.playing = true; }, pause() { this.playing = false; } });
  it.each<[string, string, unknown, { currentTime: number; playing: boolean }]>([
    ["play at a position", MEDIA_CHANNEL.play, { position: 12 }, { currentTime: 12, playing: true }],
    ["play where it is", MEDIA_CHANNEL.play, undefined, { currentTime: 30, playing: true }],
    ["pause, then seek", MEDIA_CHANNEL.pause, { position: 5 }, { currentTime: 5, playing: false }],
    ["stop rewinds", MEDIA_CHANNEL.stop, undefined, { currentTime: 0, playing: false }],
    ["seek", MEDIA_CHANNEL.seek, { position: 44 }, { currentTime: 44, playing: true }],
    ["a position that is no number", MEDIA_CHANNEL.seek, { position: "9" }, { currentTime: 30, playing: true }],
  ])("%s", (_n, channel, payload, want) => {
    const el = element();
    applyMediaCommand(el, channel, payload);
    expect({ currentTime: el.currentTime, playing: el.playing }).toEqual(want);
  });

  it.each([[0, "0:00"], [65.9, "1:05"], [600, "10:00"], [Number.NaN, "0:00"]])("%s s reads %s", (s, want) => expect(clockText(s)).toBe(want));
  it.each([[5, -10, 100, 0], [95, 10, 100, 100], [50, 10, 100, 60]])("skip from %s by %s in %s s lands at %s", (from, d, dur, want) =>
    expect(skipTo(from, d, dur)).toBe(want));

  describe("the live player", () => {
    beforeEach(() => {
      vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
      vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
      vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    });
    afterEach(() => vi.restoreAllMocks());

    const clip = { type: "media_player", mediaUrl: "https://cdn.test/clip.mp4", mediaItem: { id: "/v/clip.mp4", name: "clip.mp4", type: "video" }, mediaLoop: false } satisfies ContentRecord;
    const shown = audienceContent(
      { liveTab: "media_player", liveItem: "/v/clip.mp4", liveSlide: 0, isClear: false, isProjecting: true, liveOverrideText: "", resolvedContent: clip },
      { standby: false, lastMediaUrl: "" },
    ) as Extract<AudienceContent, { kind: "media" }>;

    it("a received stop rewinds the clip and sends nothing back; the controls send their channel with the position", () => {
      const bus = new Bus();
      const view = render(<LivePlayer shown={shown} bus={bus} />);
      const video = view.container.querySelector("video")!;
      let t = 42;
      Object.defineProperty(video, "currentTime", { get: () => t, set: (v) => (t = v), configurable: true });
      bus.deliver(MEDIA_CHANNEL.stop);
      expect(t).toBe(0);
      expect(HTMLMediaElement.prototype.pause).toHaveBeenCalled();
      expect(bus.sent).toEqual([]);
      fireEvent.pause(video);

      t = 7;
      fireEvent.click(view.getByTitle("Play"));
      fireEvent.click(view.getByTitle("Stop"));
      fireEvent.click(view.getByTitle("Loop this clip"));
      expect(bus.sent).toEqual([
        [MEDIA_CHANNEL.play, { position: 7 }],
        [MEDIA_CHANNEL.stop],
        [MEDIA_CHANNEL.loop, { loop: true }],
      ]);
      expect(view.getByTitle("Loop is on — click to play once")).toBeTruthy();
    });

    it("mute and volume apply to the element; volume 0 counts as muted", () => {
      const view = render(<LivePlayer shown={shown} bus={new Bus()} />);
      const video = view.container.querySelector("video")!;
      fireEvent.click(view.getByTitle("Mute"));
      expect(video.muted).toBe(true);
      fireEvent.click(view.getByTitle("Unmute"));
      expect(video.muted).toBe(false);
      fireEvent.change(view.getByLabelText("Volume"), { target: { value: "0" } });
      expect(video.muted).toBe(true);
      expect(view.getByTitle("Unmute")).toBeTruthy();
    });

    it("a new clip gets a new element that keeps its address, and a clip that cannot play says why until the next one", () => {
      const next = { ...shown, url: "https://cdn.test/next.webm", item: { ...shown.item, id: "/v/next.webm", name: "next.webm" } };
      const view = render(<LivePlayer shown={shown} bus={new Bus()} />);
      const first = view.container.querySelector("video")!;
      Object.defineProperty(first, "error", { value: { code: 4, message: "no decoder" }, configurable: true });
      fireEvent.error(first);
      expect(view.container.querySelector('[data-role="live-failure"]')?.textContent)
        .toBe("Cannot play “clip.mp4”This format is not supported, or the file could not be opened (no decoder)");

      view.rerender(<LivePlayer shown={next} bus={new Bus()} />);
      const second = view.container.querySelector("video")!;
      expect(second).not.toBe(first);
      expect(second.getAttribute("src")).toBe("https://cdn.test/next.webm");
      expect(first.hasAttribute("src")).toBe(false);
      expect(view.container.querySelector('[data-role="live-failure"]')).toBeNull();
    });
  });
});

describe("what the preview draws", () => {
  const base: PreviewCaseInput = { previewTab: "bible", previewItem: "", previewSlide: 0, previewOverrideText: "", content: null, loaded: true };
  it.each<[string, Partial<PreviewCaseInput>, string]>([
    ["the lower-third tab before anything", { previewTab: "overlays", previewOverrideText: "x" }, "overlays"],
    ["a browser item on another tab", { previewTab: "bookmarks", previewItem: "browser:https://a" }, "browser"],
    ["a game", { previewTab: "games", previewItem: "game:live-poll" }, "games"],
    ["a slide", { previewTab: "powerpoint", previewItem: "ppt:p:0", content: { type: "powerpoint", slideHtml: "a.jpg" } }, "powerpoint"],
    ["a media item", { previewTab: "media", previewItem: "m1", content: { type: "media", mediaItem: { type: "image" }, mediaUrl: "a.png" } }, "media"],
    ["an override text over the verse", { previewItem: VERSE.id, previewOverrideText: "edited", content: { type: "bible", verse: VERSE } }, "text"],
    ["a note item", { previewTab: "bookmarks", previewItem: "note:n1" }, "text"],
    ["a bookmark found as a song", { previewTab: "bookmarks", previewItem: "s1", content: { type: "songs", song: { lyrics: ["a"] } } }, "bookmark"],
    ["a verse", { previewItem: VERSE.id, content: { type: "bible", verse: VERSE } }, "bible"],
    ["a song at its slide", { previewTab: "songs", previewItem: "s1", previewSlide: 1, content: { type: "songs", song: { lyrics: ["a", "b"] } } }, "songs"],
    ["an item still loading", { previewItem: VERSE.id, loaded: false }, "loading"],
    ["an item found as nothing", { previewTab: "bookmarks", previewItem: "zzz", loaded: true }, "empty"],
    ["no item", {}, "empty"],
  ])("%s", (_n, patch, want) => expect(previewCase({ ...base, ...patch })).toBe(want));

  it("a bookmark is shown as the kind it is found as; nothing found leaves the preview empty", async () => {
    const media: MediaItem = { id: "m1", name: "Sunrise.png", type: "image", url: "https://cdn.test/sunrise.png", category: "", fileSize: 0, format: "", timestamp: 0 };
    const { model, q, run } = await setup({
      songs: new MemorySongs([{ id: "song1", title: "Grace", lyrics: ["Amazing grace", "How sweet"] }]),
      media: new MemoryMedia([media]),
    });
    await run(() => model.selectTab("bookmarks"));
    const text = () => q(".kivo-preview-panel .kivo-output-text")?.textContent ?? null;
    await run(() => model.selectPreviewItem(VERSE.id));
    expect(text()).toContain(VERSE.text);
    await run(() => model.selectPreviewItem("song1"));
    expect(text()).toBe("Amazing grace");
    await run(() => model.selectPreviewItem("m1"));
    expect(q(".kivo-preview-panel img.kivo-monitor-media")?.getAttribute("src")).toBe(media.url);
    await run(() => model.selectPreviewItem("nothing-here"));
    expect(q(".kivo-preview-panel")?.dataset.case).toBe("empty");
    expect(q(".kivo-preview-loading")).toBeNull();
  });

  it("a note loads its content as the override text and its own size as the override size; a note without one clears the overrides", async () => {
    const { model, run, q } = await setup({
      notes: new MemoryNotes([
        { id: "n1", title: "Welcome", content: "<p>Welcome all</p>", fontSize: 64 },
        { id: "n2", title: "Plain", content: "Announcements" },
      ]),
    });
    await run(() => model.selectTab("notes"));
    await run(() => model.previewOverridesChanged({ fontColor: "#ff0000" }));
    await run(() => model.selectPreviewItem("note:n1"));
    expect(model.getSnapshot()).toMatchObject({ previewOverrideText: "<p>Welcome all</p>", previewOverrides: { fontColor: "#ff0000", fontSize: 64 } });
    expect(q(".kivo-preview-panel .kivo-output-text")?.textContent).toBe("Welcome all");
    await run(() => model.selectPreviewItem("note:n2"));
    expect(model.getSnapshot()).toMatchObject({ previewOverrideText: "Announcements", previewOverrides: {} });
    // Leaving notes for a verse clears what the note prepared.
    await run(() => model.selectTab("bible"));
    await run(() => model.selectPreviewItem(VERSE.id));
    expect(model.getSnapshot()).toMatchObject({ previewOverrideText: "", previewOverrides: {} });
  });

  it("an audio file on the media-player tab asks for its cover once; a cover for a file left behind is dropped", async () => {
    let release: (v: string) => void = () => {};
    class SlowCovers extends MemoryMedia {
      override async coverArt(path: string): Promise<string> {
        this.coverArtAsked.push(path);
        if (path.endsWith("a.mp3")) return new Promise<string>((r) => (release = r));
        return "";
      }
    }
    const media = new SlowCovers();
    const { model, run } = await setup({ media });
    await run(() => model.selectTab("media_player"));
    await act(async () => {
      void model.selectPreviewItem("/music/a.mp3");
    });
    await act(async () => {
      void model.selectPreviewItem("/music/b.mp3");
    });
    await run(() => release("data:image/png;base64,AAAA"));
    expect(media.coverArtAsked).toEqual(["/music/a.mp3", "/music/b.mp3"]);
    const item = model.getSnapshot().previewResolvedContent?.mediaItem as MediaItem;
    expect(item).toMatchObject({ name: "b.mp3", thumbnail: "" });
  });

  it("Go Live is disabled without an item; blackout hides the preview's content", async () => {
    const { model, view, q, run } = await setup();
    await run(() => model.selectTab("bible"));
    expect((view.getByTitle("Push to Live") as HTMLButtonElement).disabled).toBe(true);
    await run(() => model.selectPreviewItem(VERSE.id, 16));
    expect((view.getByTitle("Push to Live") as HTMLButtonElement).disabled).toBe(false);
    await run(() => fireEvent.click(view.getByTitle("Push to Live")));
    expect(q(".kivo-live-panel .kivo-output-text")?.textContent).toContain(VERSE.text);
    await run(() => model.setBlackout(true));
    expect(q(".kivo-preview-content")?.dataset.hidden).toBe("true");
    expect(q(".kivo-preview-content")?.style.opacity).toBe("0");
  });

  it("Go Live stays disabled while the preview shows nothing, and pressing it anyway keeps the live verse", async () => {
    const { model, view, q, run } = await setup();
    await run(() => model.selectTab("bible"));
    await run(() => model.selectPreviewItem(VERSE.id, 16));
    await run(() => fireEvent.click(view.getByTitle("Push to Live")));
    // An item its store no longer has: the preview is empty.
    await run(() => model.selectPreviewItem("KJV:Nowhere:9:9", 9));
    expect(q(".kivo-preview-panel")?.dataset.case).toBe("empty");
    expect((view.getByTitle("Push to Live") as HTMLButtonElement).disabled).toBe(true);
    await run(() => model.goLive());
    expect(model.getSnapshot()).toMatchObject({ liveItem: VERSE.id, isProjecting: true, resolvedContent: { type: "bible" } });
    expect(q(".kivo-live-panel .kivo-output-text")?.textContent).toContain(VERSE.text);
  });

  it("the lower-third banner switch is remembered", async () => {
    const { model, view, q, run, storage } = await setup();
    await run(() => model.selectTab("overlays"));
    expect(q(".kivo-preview-panel")?.textContent).toContain("Lower Third Banner Hidden");
    await run(() => fireEvent.click(view.getByText("ON")));
    expect(storage.get("kivo_preview_show_lower_third")).toBe("true");
    expect(q(".kivo-preview-panel")?.textContent).not.toContain("Lower Third Banner Hidden");
  });
});

describe("style-override editor hand-off", () => {
  const verse = { type: "bible", verse: { ...VERSE, verseEnd: 17 } } as ContentRecord;
  const song = { type: "songs", song: { lyrics: ["one", "two"] } } as ContentRecord;
  it.each<[string, ContentRecord, string, number, string, string | undefined]>([
    ["an override text with visible text", verse, "<p>edited</p>", 0, "<p>edited</p>", "John 3:16-17"],
    ["an override text of bare markup falls back to the verse", verse, "<p><br></p>", 0, VERSE.text, "John 3:16-17"],
    ["the lyric at the slide", song, "", 1, "two", undefined],
    ["the first lyric past the end", song, "", 9, "one", undefined],
  ])("%s", (_n, content, text, slide, initial, reference) => {
    expect(editorInput(content, text, slide, { image: "bg.png", video: "v.mp4" })).toEqual({
      contentType: content.type, initialContent: initial, bibleReference: reference, bgImage: "bg.png", bgVideo: undefined,
    });
  });

  it("a click on the preview's text opens the editor with the content; saving hands the overrides and text back", async () => {
    const { model, q, run } = await setup();
    await run(() => model.selectTab("bible"));
    await run(() => model.selectPreviewItem(VERSE.id, 16));
    await run(() => fireEvent.click(q(".kivo-preview-panel .kivo-monitor-text")!));
    const editor = document.querySelector("[data-slide-editor]")!;
    expect(editor.querySelector("[data-slide-text]")?.textContent).toBe(VERSE.text);
    await run(() => fireEvent.click(screen.getByLabelText("Larger")));
    await run(() => fireEvent.click(screen.getByRole("button", { name: "Save changes" })));
    expect(document.querySelector("[data-slide-editor]")).toBeNull();
    expect(model.getSnapshot()).toMatchObject({ previewOverrides: { fontSize: 85 }, previewOverrideText: VERSE.text });
    // The saved text now draws the preview.
    expect(q(".kivo-preview-panel")?.dataset.case).toBe("text");
  });
});
