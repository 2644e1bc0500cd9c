import { act, cleanup, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ManualClock } from "../../core/clock";
import { backgroundPosterCache, resetStillCacheMemory, thumbCachePut } from "../../media/thumbs";
import { chooseBackground, isLiveColorSet, resolveMediaAddress, useTrackedMediaAddress } from "./background";
import { BackgroundLayer } from "./BackgroundLayer";
import { ContentTransition, contentKey, type ContentKeyInput } from "./ContentTransition";
import { renderMedia, setRenderMedia, type RenderMedia } from "./mediaLocation";
import { StartupScreen, splashDuration } from "./StartupScreen";
import { TickerBar, tickerBorderColour } from "./TickerBar";
import { firstProbe, FitHistory, growthFrom, guidedSearch, stepsAround } from "./fitSearch";
import { bisectFit, FitCache } from "./VerseView";

afterEach(cleanup);

describe("background choice", () => {
  const live = { bgImage: "live.jpg", bgVideo: "", defaultBgImage: "default.jpg", defaultBgAudio: "a.mp3" };
  test.each([
    ["a song's assigned video wins over the live picture", { ...live, contentType: "songs", assignments: { songs: { url: "s.mp4", type: "video" } } },
      { finalBgImage: "", finalBgVideo: "s.mp4", finalBgColor: "", finalBgAudio: "a.mp3", finalBgVideoKey: "s.mp4" }],
    ["an assigned colour gives no picture or video", { ...live, contentType: "bible", assignments: { bible: { url: "#112233", type: "color" } } },
      { finalBgImage: "", finalBgVideo: "", finalBgColor: "#112233", finalBgAudio: "a.mp3", finalBgVideoKey: "" }],
    ["slides never take an assignment", { ...live, contentType: "powerpoint", assignments: { powerpoint: { url: "p.jpg", type: "image" } } },
      { finalBgImage: "live.jpg", finalBgVideo: "", finalBgColor: "", finalBgAudio: "a.mp3", finalBgVideoKey: "" }],
    ["a live colour without a live picture shows the colour", { defaultBgImage: "default.jpg", contentType: "bible", isColorActive: isLiveColorSet("#1E3A8A") },
      { finalBgImage: "", finalBgVideo: "", finalBgColor: "", finalBgAudio: "", finalBgVideoKey: "" }],
    ["the near-black colour does not count: the default picture shows", { defaultBgImage: "default.jpg", contentType: "bible", isColorActive: isLiveColorSet("#0a0a0a") },
      { finalBgImage: "default.jpg", finalBgVideo: "", finalBgColor: "", finalBgAudio: "", finalBgVideoKey: "" }],
    ["the defaults fill what the live choice leaves", { defaultBgVideo: "d.mp4", bgAudio: "live.mp3", defaultBgAudio: "a.mp3" },
      { finalBgImage: "", finalBgVideo: "d.mp4", finalBgColor: "", finalBgAudio: "live.mp3", finalBgVideoKey: "d.mp4" }],
  ])("%s", (_n, inputs, want) => expect(chooseBackground(inputs)).toEqual(want));

  test.each([
    ["", ""],
    ["https://example.org/a.jpg", "https://example.org/a.jpg"],
    ["blob:kivo://localhost/1234", "blob:kivo://localhost/1234"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    // A local-file address of another base is made again for this page (here without a host: a file address).
    ["asset://localhost/%2Fa.jpg", "file:///a.jpg"],
    ["http://127.0.0.1:4711/0a1b/__kivo/file/%2Fa.jpg", "file:///a.jpg"],
    ["indexeddb://m1", undefined],
    ["file:///home/a/b c.jpg", "file:///home/a/b%20c.jpg"],
    ["/home/a/#1.jpg", "file:///home/a/%231.jpg"],
    ["C:\\Media\\a.jpg", "file:///C:/Media/a.jpg"],
    ["relative.jpg", "relative.jpg"],
  ])("media address %j", (address, want) => expect(resolveMediaAddress(address)).toBe(want));
});

describe("stored media addresses", () => {
  let original: RenderMedia;
  const answers = new Map<string, (url: string) => void>();
  beforeEach(() => {
    original = renderMedia();
    answers.clear();
    setRenderMedia({
      getCachedMediaUrl: (a) => (a === "indexeddb://known" ? "blob:known" : undefined),
      getMediaUrlById: (id) => new Promise((resolve) => answers.set(id, resolve)),
      markBackgroundLive: () => {},
    });
  });
  afterEach(() => setRenderMedia(original));

  function Probe({ address }: { address: string }) {
    return <span data-testid="a">{useTrackedMediaAddress(address)}</span>;
  }

  test("the known address shows at once and the lookup's answer follows; a late answer for an old address is dropped", async () => {
    const view = render(<Probe address="indexeddb://known" />);
    const shown = () => view.getByTestId("a").textContent;
    expect(shown()).toBe("blob:known");
    await act(async () => answers.get("known")!("blob:fresh"));
    expect(shown()).toBe("blob:fresh");
    view.rerender(<Probe address="indexeddb://slow" />);
    expect(shown()).toBe("blob:fresh");
    view.rerender(<Probe address="https://example.org/x.jpg" />);
    expect(shown()).toBe("https://example.org/x.jpg");
    await act(async () => answers.get("slow")!("blob:stale"));
    expect(shown()).toBe("https://example.org/x.jpg");
  });
});

describe("background layer", () => {
  let clock: ManualClock;
  let marks: string[];
  let original: RenderMedia;
  beforeEach(() => {
    clock = new ManualClock();
    marks = [];
    original = renderMedia();
    setRenderMedia({ getCachedMediaUrl: () => undefined, getMediaUrlById: async () => "", markBackgroundLive: (k, id, s) => marks.push(`${k} ${id} ${s}`) });
  });
  afterEach(() => {
    setRenderMedia(original);
    localStorage.clear();
    resetStillCacheMemory();
  });

  const layers = (c: HTMLElement) =>
    [...c.querySelectorAll<HTMLElement>(".kivo-bg-layer")].map((el) => `${el.dataset.role}:${el.getAttribute("src")}:${el.style.opacity}`);

  test("a new picture is on top at once; the old one fades below and is gone after 350 ms", () => {
    const view = render(<BackgroundLayer image="a.jpg" clock={clock} surfaceName="live-panel" />);
    expect(layers(view.container)).toEqual(["active:a.jpg:1"]);
    expect(marks).toEqual([]);
    view.rerender(<BackgroundLayer image="b.jpg" clock={clock} surfaceName="live-panel" />);
    expect(layers(view.container)).toEqual(["outgoing:a.jpg:0", "active:b.jpg:1"]);
    expect(marks).toEqual(["image b.jpg live-panel"]);
    act(() => clock.advance(349));
    expect(layers(view.container)).toHaveLength(2);
    act(() => clock.advance(1));
    expect(layers(view.container)).toEqual(["active:b.jpg:1"]);
  });

  test("a new video keeps the old picture in front until it plays, or 350 ms", () => {
    const view = render(<BackgroundLayer image="a.jpg" clock={clock} />);
    view.rerender(<BackgroundLayer image="a.jpg" video="v.webm" clock={clock} />);
    expect(layers(view.container)).toEqual(["outgoing:a.jpg:1", "active:v.webm:0"]);
    act(() => clock.advance(349));
    expect(marks).toEqual([]);
    act(() => clock.advance(1));
    expect(layers(view.container)).toEqual(["outgoing:a.jpg:0", "active:v.webm:1"]);
    expect(marks).toEqual(["video v.webm projection"]);

    // A first frame before the time is up hands over at once.
    view.rerender(<BackgroundLayer image="a.jpg" video="w.webm" clock={clock} />);
    act(() => view.container.querySelector<HTMLVideoElement>('video[src="w.webm"]')!.dispatchEvent(new Event("playing")));
    expect(layers(view.container)).toEqual(expect.arrayContaining(["active:w.webm:1"]));
    expect(marks.at(-1)).toBe("video w.webm projection");
  });

  test("a video's poster, cached under its key, stands in its place and fades with it until the first frame", () => {
    thumbCachePut(backgroundPosterCache, "indexeddb://clip", "data:image/jpeg;still");
    const view = render(<BackgroundLayer image="a.jpg" clock={clock} />);
    view.rerender(<BackgroundLayer image="a.jpg" video="blob:clip" videoPosterKey="indexeddb://clip" clock={clock} />);
    const still = () => view.container.querySelector<HTMLImageElement>('img[src="data:image/jpeg;still"]');
    expect([still()?.style.opacity, still()?.style.zIndex]).toEqual(["0", "1"]);
    expect(view.container.querySelector('[role="status"]')).toBeNull();
    act(() => clock.advance(350));
    expect(still()?.style.opacity).toBe("1");
    act(() => void view.container.querySelector("video")!.dispatchEvent(new Event("loadeddata")));
    expect(still()).toBeNull();
  });

  test("no background: the old one stays fully visible for 350 ms, then goes without a fade", () => {
    const view = render(<BackgroundLayer image="a.jpg" clock={clock} />);
    view.rerender(<BackgroundLayer clock={clock} />);
    expect(layers(view.container)).toEqual(["outgoing:a.jpg:1"]);
    act(() => clock.advance(350));
    expect(layers(view.container)).toEqual([]);
  });
});

describe("ticker", () => {
  test.each([
    ["#FACC15", "#FACC1533"], ["#fff", "#ffffff33"], [" #00FF00 ", "#00FF0033"], ["rgb(1, 2, 3)", "rgba(255, 255, 255, 0.2)"], [undefined, "#FFFFFF33"],
  ])("border for %j", (colour, want) => expect(tickerBorderColour(colour)).toBe(want));

  test("a pass per speed; nothing without text or when off; the text three times", () => {
    const speed = (s?: string) => {
      const v = render(<TickerBar settings={{ enabled: true, text: "Hello", speed: s, fontSize: 20 }} />);
      const strip = v.container.querySelector<HTMLElement>(".kivo-ticker-strip")!;
      const out = [strip.style.animation, v.container.querySelector<HTMLElement>(".kivo-ticker")!.style.height, (strip.textContent ?? "").split("Hello").length - 1];
      v.unmount();
      return out;
    };
    expect(speed("slow")).toEqual(["kivo-ticker-pass 40s linear infinite", "36px", 3]);
    expect(speed("fast")[0]).toContain("15s");
    expect(speed()[0]).toContain("25s");
    expect(render(<TickerBar settings={{ enabled: false, text: "x" }} />).container.innerHTML).toBe("");
    expect(render(<TickerBar settings={{ enabled: true, text: "" }} />).container.innerHTML).toBe("");
  });
});

describe("verse fit", () => {
  test("bisection: a fit at full size is 1, no fit at all is the floor, else the largest fitting factor", () => {
    const calls: number[] = [];
    expect(bisectFit((f) => (calls.push(f), true))).toBe(1);
    expect(calls).toHaveLength(1);
    calls.length = 0;
    expect(bisectFit((f) => (calls.push(f), false))).toBe(0.35);
    expect(calls).toHaveLength(8);
    const f = bisectFit((x) => x <= 0.6);
    expect(f).toBeLessThanOrEqual(0.6);
    expect(f).toBeGreaterThan(0.59);
  });

  test("a guess changes how many tries the search takes, never its answer", () => {
    // Thresholds across the whole range, on and between the points of the bisection's grid.
    const thresholds = [0.2, 0.35, 0.351, 0.36, 0.4, 0.5, 0.5078125, 0.6, 0.675, 0.7, 0.8, 0.9, 0.99, 0.995, 0.9999];
    const guesses = [undefined, 0.1, 0.36, 0.5, 0.62, 0.75, 0.98, 1.5, NaN];
    for (const t of thresholds) {
      const plain = bisectFit((x) => x <= t);
      for (const g of [...guesses, t, t - 0.004, t + 0.004]) expect(bisectFit((x) => x <= t, g), `threshold ${t}, guess ${g}`).toBe(plain);
    }
    // A close guess: the two steps around the answer, nothing else.
    let tries = 0;
    bisectFit((x) => (tries++, x <= 0.6), 0.6);
    expect(tries).toBe(2);
  });

  test("a guided search starts at the size drawn and follows each measurement's guess to the plain answer", () => {
    // A text whose height grows with the square of the factor, in a box it fills at `t`.
    for (const t of [0.2, 0.36, 0.41, 0.5, 0.63, 0.8, 0.97, 1.2]) {
      const plain = bisectFit((x) => x <= t);
      for (const drawnAt of [1, 0.35, 0.5, 0.7, t]) {
        let tries = 0;
        const probe = (f: number) => {
          tries++;
          const height = 100 * (f / t) ** 2;
          return { fits: f <= t, guess: f * growthFrom(500, height, 500, 100)! };
        };
        expect(guidedSearch(bisectFit, probe, { measure: drawnAt }), `threshold ${t}, drawn at ${drawnAt}`).toBe(plain);
        // The exact model: the size drawn, then the two steps around the answer at most.
        expect(tries, `threshold ${t}, drawn at ${drawnAt}`).toBeLessThanOrEqual(3);
      }
      // Laid out first one step above the last text's fit: when this text fits there too, two sizes in all.
      let tries = 0;
      const counted = (f: number) => (tries++, { fits: f <= t });
      expect(guidedSearch(bisectFit, counted, { measure: firstProbe(bisectFit, plain), guess: plain })).toBe(plain);
      expect(tries, `threshold ${t}`).toBeLessThanOrEqual(2);
    }
  });

  test("sizes measured beside the text (its twin) are taken as measured: the two steps around the guess decide it with one measurement", () => {
    for (const t of [0.2, 0.36, 0.41, 0.5, 0.63, 0.8, 0.97, 1.2]) {
      const plain = bisectFit((x) => x <= t);
      for (const guess of [plain, t, 0.5, 0.9]) {
        const { below, above } = stepsAround(bisectFit, guess);
        if (below === -Infinity || above === Infinity) continue;
        let tries = 0;
        const probe = (f: number) => (tries++, { fits: f <= t });
        const known = new Map([[above, { fits: above <= t }]]);
        expect(guidedSearch(bisectFit, probe, { measure: below, guess, known }), `threshold ${t}, guess ${guess}`).toBe(plain);
        // The guess right: the step below on the text is the one measurement.
        if (guess === plain) expect(tries, `threshold ${t}`).toBe(1);
      }
    }
  });

  test("where the fit should lie: by height with the square of the factor, by width linearly", () => {
    expect(growthFrom(500, 400, 1000, 100)).toBe(0.5);
    expect(growthFrom(2000, 100, 1000, 100)).toBe(0.5);
    expect(growthFrom(500, 25, 1000, 100)).toBe(2);
    expect(growthFrom(0, 25, 1000, 100)).toBeUndefined();
    const history = new FitHistory();
    expect(history.guess("72px", 100)).toBeUndefined();
    history.note("72px", 100, 0.6);
    expect([history.guess("72px", 100), history.guess("72px", 400), history.guess("72px", 4), history.guess("48px", 100)]).toEqual([0.6, 0.3, 1, undefined]);
  });

  test("the cache evicts its 100 oldest entries when full", () => {
    const cache = new FitCache();
    for (let i = 0; i < 500; i++) cache.set(`k${i}`, 1);
    cache.set("k500", 0.5);
    expect(cache.size).toBe(401);
    expect(cache.get("k99")).toBeUndefined();
    expect(cache.get("k100")).toBe(1);
    cache.set("k100", 0.7);
    expect(cache.size).toBe(401);
  });
});

describe("content transitions", () => {
  test.each<[ContentKeyInput, string]>([
    [{ tab: "games", slide: 3 }, "games-static"],
    [{ tab: "media", slide: 0, content: { type: "media", mediaUrl: "m.mp4" } }, "media-m.mp4"],
    [{ tab: "bible", slide: 0, content: { type: "bible", verse: { id: "KJV:John:3:16" } } }, "bible-KJV:John:3:16"],
    [{ tab: "bible", slide: 0, content: { type: "bible", verse: { book: "John", chapter: 3, verse: 16 } } }, "bible-John-3-16"],
    [{ tab: "songs", slide: 2, teleprompter: true, content: { type: "songs", song: { id: "s1" } } }, "songs-teleprompter-s1"],
    [{ tab: "powerpoint", slide: 4, liveItem: "ppt:p:4" }, "powerpoint-ppt:p:4-4"],
    [{ tab: "songs", slide: 2 }, "songs-2"],
  ])("key %j", (input, want) => expect(contentKey(input)).toBe(want));

  test("the old text leaves over the new one for the old type's time; the new one enters", () => {
    const clock = new ManualClock();
    const style = { bibleTransition: { inTransition: "zoomIn", outTransition: "fadeOutDown", transitionDuration: 700 } };
    const frame = (key: string, text: string) => (
      <ContentTransition transitionKey={key} type="bible" styleSettings={style} clock={clock}><p>{text}</p></ContentTransition>
    );
    const view = render(<StrictMode>{frame("bible-1", "first")}</StrictMode>);
    expect(view.container.querySelector(".kivo-content")!.className).toBe("kivo-content");
    view.rerender(<StrictMode>{frame("bible-2", "second")}</StrictMode>);
    const out = view.container.querySelector<HTMLElement>(".kivo-content-outgoing")!;
    expect(out.innerHTML).toBe("<p>first</p>");
    expect(out.className).toContain("animate__animated animate__fadeOutDown");
    expect(out.style.animationDuration).toBe("700ms");
    const entering = view.container.querySelector<HTMLElement>(".kivo-content")!;
    expect(entering.className).toContain("animate__zoomIn");
    act(() => clock.advance(700));
    expect(view.container.querySelector(".kivo-content-outgoing")).toBeNull();
  });

  test("still content and non-text types change without copies", () => {
    const view = render(<ContentTransition transitionKey="a" type="media" styleSettings={{}}><p>a</p></ContentTransition>);
    view.rerender(<ContentTransition transitionKey="b" type="media" styleSettings={{}}><p>b</p></ContentTransition>);
    expect(view.container.querySelector(".kivo-content-outgoing")).toBeNull();
    expect(view.container.querySelector(".kivo-content")!.className).toBe("kivo-content");
  });
});

describe("start-up screen", () => {
  test("completes once, at the splash length + 500 ms in start-up mode and 18 s in standby", () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    try {
      const clock = new ManualClock();
      const done = vi.fn();
      const view = render(<StrictMode><StartupScreen mode="startup" splashMs={3000} onComplete={done} clock={clock} /></StrictMode>);
      expect(view.container.textContent).toContain("Kivo System Initializing...");
      act(() => clock.advance(3499));
      expect(done).not.toHaveBeenCalled();
      act(() => clock.advance(1));
      expect(done).toHaveBeenCalledTimes(1);
      act(() => clock.advance(60_000));
      expect(done).toHaveBeenCalledTimes(1);
      view.unmount();

      const standby = vi.fn();
      render(<StartupScreen onComplete={standby} clock={clock} />);
      act(() => clock.advance(17_999));
      expect(standby).not.toHaveBeenCalled();
      act(() => clock.advance(1));
      expect(standby).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test.each([[{}, 3000], [{ VITE_SPLASH_DURATION: "1200" }, 1200], [{ VITE_SPLASH_DURATION: "soon" }, 3000], [{ VITE_SPLASH_DURATION: "" }, 3000]])(
    "splash length from %j", (env, want) => expect(splashDuration(env)).toBe(want));
});
