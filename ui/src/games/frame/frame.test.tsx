import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/clock";
import GameView from "./GameView";
import { isGameKey } from "./keys";
import { GameRelay, stateForGame, type RelayedState } from "./relay";
import { gameScale } from "./scale";
import { applyGameState, sendGameState } from "./sync";
import { GameEngines, Listeners, type GameEngine, type GameState } from "./engine";
import { GameScaler } from "./GameScaler";
import { STILL_AFTER_MS, useStill } from "./still";
import { TickText } from "./TickText";
import { createPageSound, RecordingSound, scopedSound, TONE_REST_MS, type SoundService } from "./sound";

afterEach(cleanup);

describe("the sync hook's steps", () => {
  const arr = [1];
  it.each([
    ["an absent key keeps its value", { b: 2 }, { a: 1, b: 1 }, ["b=2"]],
    ["null is applied", { a: null }, { a: 1 }, ["a=null"]],
    ["the same value is not set again", { a: 1 }, { a: 1 }, []],
    ["the same array is not set again", { a: arr }, { a: arr }, []],
    ["a new object is applied even when equal", { a: [1] }, { a: arr }, ["a=[1]"]],
    ["an unknown key is ignored", { zzz: 5, a: 2 }, { a: 1 }, ["a=2"]],
  ])("apply: %s", (_what, received, current, want) => {
    const set: string[] = [];
    const setters = Object.fromEntries(Object.keys(current).map((k) => [k, (v: unknown) => set.push(`${k}=${JSON.stringify(v)}`)]));
    applyGameState(received, current, setters);
    expect(set).toEqual(want);
  });

  it("send: the first render sends; an equal state is not sent again; a change is", () => {
    const sent: unknown[] = [];
    let last = sendGameState({ a: 1 }, "", (s) => sent.push(s));
    last = sendGameState({ a: 1 }, last, (s) => sent.push(s));
    last = sendGameState({ a: 2 }, last, (s) => sent.push(s));
    expect(sent).toEqual([{ a: 1 }, { a: 2 }]);
    expect(last).toBe('{"a":2}');
  });
});

describe("the canvas scale", () => {
  it.each([
    ["fits the narrower side", { width: 640, height: 720 }, "live", 1, 0.5],
    ["fits the lower side", { width: 2560, height: 720 }, "projection", 1, 1],
    ["draws the preview 15 % smaller", { width: 1280, height: 720 }, "preview", 1, 0.85],
    ["a non-positive result becomes 0.01", { width: -5, height: 720 }, "live", 1, 0.01],
    ["a zero-size parent keeps the last scale", { width: 0, height: 720 }, "live", 0.37, 0.37],
    ["no parent keeps the last scale", null, "live", 0.42, 0.42],
  ] as const)("%s", (_what, parent, mode, last, want) => {
    expect(gameScale(parent, mode, last)).toBeCloseTo(want, 6);
  });
});

describe("the relay's coalescer", () => {
  it("at 60 changes a second for 2 s: no two sends within 33 ms, the newest last, a phase change at once", () => {
    const clock = new ManualClock(0);
    const sent: { at: number; s: RelayedState }[] = [];
    const relay = new GameRelay((s) => sent.push({ at: clock.now(), s }), clock);
    relay.setLive("game:live-poll");
    let n = 0;
    const phaseAt = 61;
    for (; n < 120; n++) {
      relay.report("game:live-poll", { phase: n >= phaseAt ? "results" : "voting", n });
      // 60 a second on a clock of whole milliseconds.
      clock.advance(Math.round(((n + 1) * 1000) / 60) - Math.round((n * 1000) / 60));
    }
    clock.advance(100);
    for (let i = 1; i < sent.length; i++) {
      const gap = sent[i].at - sent[i - 1].at;
      // Only the phase change may come sooner.
      if (sent[i].s.n !== phaseAt) expect(gap).toBeGreaterThanOrEqual(33);
    }
    expect(sent.at(-1)!.s).toEqual({ gameId: "game:live-poll", phase: "results", n: 119 });
    const phaseSend = sent.find((x) => x.s.phase === "results")!;
    expect(phaseSend.s.n).toBe(phaseAt);
    expect(phaseSend.at).toBe(Math.round((phaseAt * 1000) / 60));
    expect(sent.length).toBeLessThanOrEqual(2 + 2000 / 33 + 1);
    expect(sent.length).toBeGreaterThan(2000 / 50);
  });

  it("sends only the live game; a game going live sends its newest state at once", () => {
    const clock = new ManualClock(0);
    const sent: RelayedState[] = [];
    const relay = new GameRelay((s) => sent.push(s), clock);
    relay.report("game:live-poll", { phase: "setup" });
    relay.setLive("game:bible-trivia");
    relay.report("game:live-poll", { phase: "voting" });
    expect(sent).toEqual([]);
    relay.setLive("game:live-poll");
    expect(sent).toEqual([{ gameId: "game:live-poll", phase: "voting" }]);
    relay.setLive(null);
    relay.report("game:live-poll", { phase: "results" });
    clock.advance(100);
    expect(sent).toHaveLength(1);
  });
});

describe("game keys", () => {
  const el = (html: string) => {
    document.body.innerHTML = html;
    return document.body.firstElementChild as HTMLElement;
  };
  afterEach(() => void (document.body.innerHTML = ""));
  it.each([
    ["a plain key on the page", () => ({ key: "1", target: document.body }), true],
    ["typed into an input", () => ({ key: "1", target: el("<input type='text'>") }), false],
    ["typed into a textarea", () => ({ key: "1", target: el("<textarea></textarea>") }), false],
    ["typed into a contenteditable", () => ({ key: "1", target: el("<div contenteditable='true'></div>") }), false],
    ["with a console dialog open", () => (el("<div role='dialog' data-state='open'></div>"), { key: "1", target: document.body }), false],
    ["with Ctrl", () => ({ key: "1", ctrlKey: true, target: document.body }), false],
    ["with Cmd", () => ({ key: "1", metaKey: true, target: document.body }), false],
    ["with Alt", () => ({ key: "1", altKey: true, target: document.body }), false],
    ["an auto-repeat", () => ({ key: "1", repeat: true, target: document.body }), false],
  ])("%s", (_what, make, want) => {
    expect(isGameKey(make(), document)).toBe(want);
  });
});

describe("an engine's sound", () => {
  it("an engine's sound stops only what it started: its files, its tones, and speech it spoke last", () => {
    const page = new RecordingSound();
    const a = scopedSound(() => page);
    const b = scopedSound(() => page);
    a.effect("a.mp3", { loop: true });
    a.tones([{ freq: 440, duration: 1 }]);
    b.effect("b.mp3");
    a.speak("hello");
    b.dispose();
    // b never spoke: the utterance of a goes on.
    expect(page.calls.slice(-3)).toEqual(["speak hello", "stop b.mp3", "release b.mp3"]);
    a.dispose();
    expect(page.calls.slice(-4)).toEqual(["stop a.mp3", "stop tones 440/1", "stopSpeech", "release a.mp3"]);
  });

  // An engine that only plays what a test asks of it.
  const engineOf = (gameId: string) => (deps: { sound: SoundService }): GameEngine & { play(url: string): void } => {
    const listeners = new Listeners();
    return {
      gameId,
      getSnapshot: () => ({}),
      getState: () => ({}),
      subscribe: (l) => listeners.add(l),
      key: () => false,
      dispose: () => deps.sound.stopAll(),
      play: (url) => deps.sound.effect(url),
    };
  };

  it("a game left lets its files go; with no game live or shown the page's sound lets everything go", () => {
    const page = new RecordingSound();
    const checks: (() => void)[] = [];
    const engines = new GameEngines({ clock: new ManualClock(0), random: Math.random, sound: page }, (c) => checks.push(c));
    const settle = () => checks.splice(0).forEach((c) => c());
    const tug = engines.get("game:tug", engineOf("game:tug")) as ReturnType<ReturnType<typeof engineOf>>;
    const unholdTug = engines.hold(tug);
    tug.play("tug/bgm.mp3");
    const words = engines.get("game:words", engineOf("game:words")) as ReturnType<ReturnType<typeof engineOf>>;
    const unholdWords = engines.hold(words);
    engines.setLive("game:words");
    words.play("words/bgm.mp3");
    // Another card shown: the tug match goes, and only its file is let go.
    unholdTug();
    settle();
    expect(page.calls).toContain("release tug/bgm.mp3");
    expect(page.calls).not.toContain("dispose");
    // The round stays live while its view goes (another library tab), then a song goes live.
    unholdWords();
    settle();
    expect(page.calls).not.toContain("dispose");
    engines.setLive(null);
    settle();
    expect(page.calls.slice(-2)).toEqual(["release words/bgm.mp3", "dispose"]);
    // Shown again, the game makes its sound afresh.
    const again = engines.get("game:words", engineOf("game:words")) as ReturnType<ReturnType<typeof engineOf>>;
    engines.hold(again);
    again.play("words/bgm.mp3");
    expect(page.calls.at(-1)).toBe("effect words/bgm.mp3");
  });

  it("the page's sound closes its audio context and unloads its files, and makes both again on the next sound", async () => {
    const made: FakeContext[] = [];
    class FakeContext {
      currentTime = 0;
      state: AudioContextState = "running";
      destination = {};
      constructor() {
        made.push(this);
      }
      resume = async () => void (this.state = "running");
      close = async () => void (this.state = "closed");
      createOscillator = () => ({ type: "", frequency: { setValueAtTime() {} }, connect: (g: unknown) => g, start() {}, stop() {} });
      createGain = () => ({ gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: (d: unknown) => d });
    }
    const elements: FakeAudio[] = [];
    class FakeAudio {
      preload = "";
      src = "";
      loop = false;
      volume = 1;
      currentTime = 0;
      paused = true;
      constructor() {
        elements.push(this);
      }
      play = async () => void (this.paused = false);
      pause = () => void (this.paused = true);
      removeAttribute = (name: string) => void (name === "src" && (this.src = ""));
      load = () => {};
    }
    const win = { AudioContext: FakeContext, Audio: FakeAudio } as unknown as Window & typeof globalThis;
    const sound = createPageSound(win);
    sound.preload(["a.mp3", "b.mp3"]);
    sound.effect("a.mp3", { loop: true });
    sound.tones([{ freq: 440, duration: 0.2 }]);
    await Promise.resolve();
    expect(elements.map((e) => [e.src.split("/").pop(), e.paused])).toEqual([["a.mp3", false], ["b.mp3", true]]);
    sound.release(["b.mp3"]);
    expect(elements[1].src).toBe("");
    sound.dispose();
    await Promise.resolve();
    expect(made.map((c) => c.state)).toEqual(["closed"]);
    expect(elements.map((e) => [e.src, e.paused])).toEqual([["", true], ["", true]]);
    sound.tones([{ freq: 440, duration: 0.2 }]);
    sound.effect("a.mp3");
    await Promise.resolve();
    expect(made.map((c) => c.state)).toEqual(["closed", "running"]);
    expect(elements).toHaveLength(3);
    expect(elements[2].src.endsWith("a.mp3") && !elements[2].paused).toBe(true);
  });
});

describe("the page's tones at rest", () => {
  afterEach(() => void vi.useRealTimers());
  it("an audio context whose tones have ended is suspended a while later, and the next tone resumes it", async () => {
    vi.useFakeTimers();
    const oscillators: { onended: (() => void) | null }[] = [];
    class FakeContext {
      currentTime = 0;
      state: AudioContextState = "running";
      destination = {};
      resume = async () => void (this.state = "running");
      suspend = async () => void (this.state = "suspended");
      close = async () => void (this.state = "closed");
      createOscillator = () => {
        const o = { type: "", onended: null as (() => void) | null, frequency: { setValueAtTime() {} }, connect: (g: unknown) => g, start() {}, stop() {} };
        oscillators.push(o);
        return o;
      };
      createGain = () => ({ gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: (d: unknown) => d });
    }
    let ctx: FakeContext | null = null;
    const win = { AudioContext: class extends FakeContext { constructor() { super(); ctx = this; } }, Audio: class {} } as unknown as Window & typeof globalThis;
    const sound = createPageSound(win);
    sound.tones([{ freq: 440, duration: 0.2 }, { freq: 660, duration: 0.2 }]);
    oscillators[0].onended?.();
    vi.advanceTimersByTime(TONE_REST_MS);
    // One tone still sounds.
    expect(ctx!.state).toBe("running");
    oscillators[1].onended?.();
    vi.advanceTimersByTime(TONE_REST_MS - 1);
    expect(ctx!.state).toBe("running");
    vi.advanceTimersByTime(1);
    await Promise.resolve();
    expect(ctx!.state).toBe("suspended");
    sound.tones([{ freq: 440, duration: 0.2 }]);
    await Promise.resolve();
    expect(ctx!.state).toBe("running");
    sound.dispose();
  });
});

describe("the output's game filter", () => {
  it("keeps a state of the shown game and gives the initial state for anything else", () => {
    const initial = { phase: "setup" };
    expect(stateForGame("game:live-poll", { gameId: "game:live-poll", phase: "voting" }, initial)).toEqual({ phase: "voting" });
    for (const other of [{ gameId: "game:bible-trivia", phase: "voting" }, { phase: "voting" }, null, undefined, "x", [1]]) {
      expect(stateForGame("game:live-poll", other, initial)).toBe(initial);
    }
  });
});

describe("the frame without a game", () => {
  it("an id that names no game shows the idle screen with its inert pill", async () => {
    const view = render(<GameView gameId="song:1" mode="preview" />);
    await act(async () => {});
    expect(view.container.querySelector(".kivo-game-idle")).toBeTruthy();
    expect(view.container.textContent).toContain("Pick a Game");
    expect(view.container.textContent).toContain("READY TO PLAY?");
  });
});


describe("a game nobody plays holds still", () => {
  afterEach(() => void vi.useRealTimers());

  /** A canvas over a state that the test changes; its clock key is "t". */
  function Canvas({ initial, set }: { initial: GameState; set: (f: (s: GameState) => void) => void }) {
    const [state, setState] = useState(initial);
    set((s) => setState(s));
    return <GameScaler mode="projection" still={useStill(state, ["t"])}><TickText text={`${state.t}s`} /></GameScaler>;
  }

  it("rests once play has not changed the state for a while; a clock's tick leaves it resting; play wakes it at once", () => {
    vi.useFakeTimers();
    let apply: (s: GameState) => void = () => {};
    const view = render(<Canvas initial={{ phase: "voting", votes: [0, 0], t: 20 }} set={(f) => (apply = f)} />);
    const still = () => view.container.querySelector(".game-scaler")!.hasAttribute("data-still");
    act(() => void vi.advanceTimersByTime(STILL_AFTER_MS - 1));
    expect(still()).toBe(false);
    act(() => void vi.advanceTimersByTime(1));
    expect(still()).toBe(true);
    // Seconds counting down, each drawn as a new node, and the canvas still at rest.
    const before = view.container.querySelector(".game-scaler span");
    act(() => apply({ phase: "voting", votes: [0, 0], t: 19 }));
    expect(still()).toBe(true);
    const after = view.container.querySelector(".game-scaler span");
    expect(after?.textContent).toBe("19s");
    expect(after).not.toBe(before);
    // A pick: moving again at once, and resting again after the same while.
    act(() => apply({ phase: "voting", votes: [1, 0], t: 19 }));
    expect(still()).toBe(false);
    act(() => void vi.advanceTimersByTime(STILL_AFTER_MS));
    expect(still()).toBe(true);
  });

  it("the idle screen rests a while after it is shown", () => {
    vi.useFakeTimers();
    const view = render(<GameView gameId="song:1" mode="projection" />);
    const idle = () => view.container.querySelector(".kivo-game-idle")!;
    expect(idle().hasAttribute("data-still")).toBe(false);
    expect(idle().querySelectorAll(".kivo-game-loop").length).toBeGreaterThan(30);
    act(() => void vi.advanceTimersByTime(STILL_AFTER_MS));
    expect(idle().hasAttribute("data-still")).toBe(true);
  });
});
