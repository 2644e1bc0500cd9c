import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ManualClock } from "../../core/clock";
import { GamesTab } from "../GamesTab";
import { GAME_IDS, GAMES } from "./catalog";
import GameView, { GAME_TABLE } from "./GameView";
import { isGameKey } from "./keys";
import { GameRelay, stateForGame, type RelayedState } from "./relay";
import { gameScale } from "./scale";
import { applyGameState, sendGameState } from "./sync";
import { createGamesHub, GamesHubContext } from "./hub";
import { RecordingSound, scopedSound } from "./sound";
import { seededRandom } from "../random";
import { TugEngine, tugSoundUrl } from "../tug/engine";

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

describe("the games tab's click rule", () => {
  it.each([
    ["a single click previews", [["game:live-poll", 0]], ["preview game:live-poll"]],
    ["a second click on the same card under 300 ms also goes live", [["game:live-poll", 0], ["game:live-poll", 299]], ["preview game:live-poll", "preview game:live-poll", "live game:live-poll"]],
    ["clicks 300 ms apart only preview", [["game:live-poll", 0], ["game:live-poll", 300]], ["preview game:live-poll", "preview game:live-poll"]],
    ["two cards within 300 ms preview the second, nothing live", [["game:live-poll", 0], ["game:bible-trivia", 100]], ["preview game:live-poll", "preview game:bible-trivia"]],
  ] as const)("%s", (_what, clicks, want) => {
    const clock = new ManualClock(1000);
    const calls: string[] = [];
    const view = render(<GamesTab selectedItemId="" clock={clock} onSelectItem={(id) => calls.push(`preview ${id}`)} onQuickLive={(_t, id) => calls.push(`live ${id}`)} />);
    let at = 0;
    for (const [id, t] of clicks) {
      clock.advance(t - at);
      at = t;
      fireEvent.click(view.container.querySelector(`[data-game="${id}"]`)!, { detail: 1 });
    }
    expect(calls).toEqual(want);
  });

  it("shows the heading and the five cards in order", () => {
    const view = render(<GamesTab selectedItemId="" onSelectItem={() => {}} onQuickLive={() => {}} />);
    expect(view.getByText("Interactive Games")).toBeTruthy();
    expect([...view.container.querySelectorAll(".kivo-game-card-title")].map((e) => e.textContent)).toEqual(GAMES.map((g) => g.title));
    expect([...view.container.querySelectorAll(".kivo-game-card")].map((e) => e.getAttribute("data-game"))).toEqual([...GAME_IDS]);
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

describe("the output's game filter", () => {
  // A state each game could send: the poll's own, and for the others whatever keys they carry.
  // What each built game's first screen on an output says.
  const INITIAL_TEXT: Record<string, string> = {
    "game:live-poll": "Waiting for coordinator to launch poll...",
    "game:animal-sounds": "How old are you? 🎂",
    "game:tug-of-war": "STAND BY • OPERATOR LAUNCHING BATTLE...",
    "game:guess-the-word": "Can you figure it out? 🤔✨",
    "game:bible-trivia": "Choose Category",
  };
  const sample = (id: string) => (id === "game:live-poll" ? { phase: "voting", question: "Which hymn?", options: ["One", "Two"], optionCount: 2, votes: [1, 0], totalVotes: 1, isDarkMode: true } : { phase: "playing", score: 3, question: "Other game" });

  it("keeps a state of the shown game and gives the initial state for anything else", () => {
    const initial = { phase: "setup" };
    expect(stateForGame("game:live-poll", { gameId: "game:live-poll", phase: "voting" }, initial)).toEqual({ phase: "voting" });
    for (const other of [{ gameId: "game:bible-trivia", phase: "voting" }, { phase: "voting" }, null, undefined, "x", [1]]) {
      expect(stateForGame("game:live-poll", other, initial)).toBe(initial);
    }
  });

  it.each(GAME_IDS.flatMap((shown) => GAME_IDS.filter((from) => from !== shown).map((from) => [shown, from])))(
    "%s given the state of %s shows its initial screen",
    async (shown, from) => {
      const error = vi.spyOn(console, "error");
      const view = render(<GameView gameId={shown} mode="projection" data={{ gameId: from, ...sample(from) }} />);
      await act(async () => {});
      if (GAME_TABLE[shown]) {
        expect(view.container.textContent).toContain(INITIAL_TEXT[shown]);
        expect(view.container.textContent).not.toContain("Other game");
      } else {
        expect(view.container.querySelector(".kivo-game-idle")).toBeTruthy();
      }
      expect(error).not.toHaveBeenCalled();
      error.mockRestore();
    },
  );

  it("goes back to the initial screen when another game's state replaces its own", async () => {
    const view = render(<GameView gameId="game:live-poll" mode="projection" data={{ gameId: "game:live-poll", ...sample("game:live-poll") }} />);
    await act(async () => {});
    expect(view.container.textContent).toContain("Which hymn?");
    view.rerender(<GameView gameId="game:live-poll" mode="projection" data={{ gameId: "game:tug-of-war", ...sample("game:tug-of-war") }} />);
    await act(async () => {});
    expect(view.container.textContent).not.toContain("Which hymn?");
    expect(view.container.textContent).toContain("Waiting for coordinator to launch poll...");
  });

  it("an id that names no game shows the idle screen with its inert pill", async () => {
    const view = render(<GameView gameId="song:1" mode="preview" />);
    await act(async () => {});
    expect(view.container.querySelector(".kivo-game-idle")).toBeTruthy();
    expect(view.container.textContent).toContain("Pick a Game");
    expect(view.container.textContent).toContain("READY TO PLAY?");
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

describe("an engine's life in the console", () => {
  const TUG = "game:tug-of-war";
  const bgm = `stop ${tugSoundUrl("bgm")}`;

  function consoleWith(gameId: string) {
    const clock = new ManualClock(0);
    const sound = new RecordingSound();
    const hub = createGamesHub({ clock, random: seededRandom(3), sound, send: () => {} });
    const shown = (id: string) => (
      <GamesHubContext.Provider value={hub}>
        <GameView gameId={id} mode="preview" />
      </GamesHubContext.Provider>
    );
    const view = render(shown(gameId));
    const show = async (id: string) => act(async () => void view.rerender(shown(id)));
    /** A tug match started from its menu and playing, music on. */
    const battle = async () => {
      const tug = hub.engines!.get(TUG) as TugEngine;
      await act(async () => tug.start());
      await act(async () => clock.advance(4000));
      expect(tug.getState().gameStatus).toBe("playing");
      expect(sound.calls).toContain(`effect ${tugSoundUrl("bgm")} loop`);
      return tug;
    };
    return { clock, sound, hub, view, show, battle };
  }

  it("a previewed match left for another card is disposed: its timers stop, its music stops, and it starts afresh", async () => {
    const t = consoleWith(TUG);
    const tug = await t.battle();
    await t.show("game:guess-the-word");
    expect(t.sound.calls).toContain(bgm);
    const before = t.sound.calls.length;
    await act(async () => t.clock.advance(5 * 60_000));
    // Nothing of the left match sounds again: no "fail" every 15 s, no music.
    expect(t.sound.calls.slice(before).filter((c) => c.includes("/tug"))).toEqual([]);
    expect(tug.getState().gameStatus).toBe("playing");
    const again = t.hub.engines!.get(TUG) as TugEngine;
    expect(again).not.toBe(tug);
    expect(again.getState().gameStatus).toBe("waiting");
  });

  it("the live match goes on while another card is previewed, and is disposed once another item goes live", async () => {
    const t = consoleWith(TUG);
    t.hub.setLive(TUG);
    const tug = await t.battle();
    await t.show("game:animal-sounds");
    // Leaving the animal game stops only its own sound, never the live match's music.
    await t.show("game:guess-the-word");
    expect(t.sound.calls).not.toContain(bgm);
    expect(t.sound.calls).not.toContain("stopAll");
    const left = tug.getState().turnTimeLeft;
    await act(async () => t.clock.advance(1000));
    expect(tug.getState().turnTimeLeft).not.toBe(left);

    await act(async () => t.hub.setLive(null));
    expect(t.sound.calls).toContain(bgm);
    expect(t.hub.engines!.get(TUG)).not.toBe(tug);
  });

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
    expect(page.calls.slice(-2)).toEqual(["speak hello", "stop b.mp3"]);
    a.dispose();
    expect(page.calls.slice(-3)).toEqual(["stop a.mp3", "stop tones 440/1", "stopSpeech"]);
  });
});
