import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MENU_GAMES } from "../bridge/contract";
import { ManualClock } from "../core/clock";
import { GAME_IDS, GAMES, isGameId, liveGameId } from "./catalogue";
import type { GameRow } from "./frame/row";
import { createGamesHub, GamesHubContext } from "./frame/hub";
import { RecordingSound } from "./frame/sound";
import { GamesTab } from "./GamesTab";
import { GameSurface } from "./GameSurface";
import { seededRandom } from "./random";
import { TUG_GAME } from "./tug/game";
import { TugEngine, tugSoundUrl } from "./tug/engine";

afterEach(cleanup);

/** Waits until the frame's chunk and the game's play have loaded and the surface shows them. */
const settle = () => waitFor(() => expect(document.querySelector(".kivo-game-loading")).toBeNull());

describe("the catalogue", () => {
  // Every folder's row, found by its file name: a game whose row is not in the catalogue is
  // caught here, and the tab, the settings card, the preview hint and the frame all read the
  // catalogue, so there is no second list to fall out of step.
  const rows = Object.values(import.meta.glob<Record<string, GameRow>>("./*/game.ts", { eager: true })).flatMap((m) => Object.values(m));

  it("holds every game folder's row once, and nothing else", () => {
    expect(rows.length).toBeGreaterThan(0);
    expect(new Set(GAMES)).toEqual(new Set(rows));
    expect(new Set(GAME_IDS).size).toBe(GAMES.length);
  });

  // The native menu's list comes from the core's table, printed into the contract when it is built.
  it("lists the games of the native Games menu, in its order, each item under its game's names", () => {
    expect(MENU_GAMES.map((m) => m.game)).toEqual(GAMES.map((g) => g.id));
    for (const [i, m] of MENU_GAMES.entries()) {
      expect(m.item).toBe(GAMES[i].id.replace(/^game:/, "menu:trigger-game:"));
      expect(m.label).toContain(GAMES[i].title);
    }
  });

  it.each(GAMES.map((g) => [g.id, g] as const))("%s: its play loads with an engine, a first state and a view", async (_id, row) => {
    const { default: play } = await row.play();
    expect(typeof play.engine).toBe("function");
    expect(typeof play.View).toBe("function");
    expect(play.initial).toBeTypeOf("object");
  });

  it.each([
    ["a game live on the games tab", "games", "game:live-poll", undefined, "game:live-poll"],
    ["a game resolved as games content", "songs", "game:bible-trivia", "games", "game:bible-trivia"],
    ["an id the catalogue lacks", "games", "game:chess", undefined, null],
    ["a game id under another tab", "songs", "game:live-poll", "song", null],
  ] as const)("the live game: %s", (_what, tab, item, type, want) => {
    expect(liveGameId(tab, item, type)).toBe(want);
    expect(isGameId(item)).toBe(GAME_IDS.includes(item));
  });

  it("an id that names no game shows the idle screen", async () => {
    const view = render(<GameSurface gameId="song:1" mode="preview" />);
    await settle();
    expect(view.container.querySelector(".kivo-game-idle")).toBeTruthy();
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

describe("the output's game filter", () => {
  // What each game's first screen on an output says.
  const INITIAL_TEXT: Record<string, string> = {
    "game:live-poll": "Waiting for coordinator to launch poll...",
    "game:animal-sounds": "How old are you? 🎂",
    "game:tug-of-war": "STAND BY • OPERATOR LAUNCHING BATTLE...",
    "game:guess-the-word": "Can you figure it out? 🤔✨",
    "game:bible-trivia": "Choose Category",
  };
  // A state each game could send: the poll's own, and for the others whatever keys they carry.
  const sample = (id: string) => (id === "game:live-poll" ? { phase: "voting", question: "Which hymn?", options: ["One", "Two"], optionCount: 2, votes: [1, 0], totalVotes: 1, isDarkMode: true } : { phase: "playing", score: 3, question: "Other game" });

  it.each(GAME_IDS.flatMap((shown) => GAME_IDS.filter((from) => from !== shown).map((from) => [shown, from])))(
    "%s given the state of %s shows its initial screen",
    async (shown, from) => {
      const error = vi.spyOn(console, "error");
      const view = render(<GameSurface gameId={shown} mode="projection" data={{ gameId: from, ...sample(from) }} />);
      await settle();
      expect(view.container.textContent).toContain(INITIAL_TEXT[shown]);
      expect(view.container.textContent).not.toContain("Other game");
      expect(error).not.toHaveBeenCalled();
      error.mockRestore();
    },
  );

  it("goes back to the initial screen when another game's state replaces its own", async () => {
    const view = render(<GameSurface gameId="game:live-poll" mode="projection" data={{ gameId: "game:live-poll", ...sample("game:live-poll") }} />);
    await settle();
    expect(view.container.textContent).toContain("Which hymn?");
    view.rerender(<GameSurface gameId="game:live-poll" mode="projection" data={{ gameId: "game:tug-of-war", ...sample("game:tug-of-war") }} />);
    await settle();
    expect(view.container.textContent).not.toContain("Which hymn?");
    expect(view.container.textContent).toContain("Waiting for coordinator to launch poll...");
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
        <GameSurface gameId={id} mode="preview" />
      </GamesHubContext.Provider>
    );
    const view = render(shown(gameId));
    const show = async (id: string) => {
      view.rerender(shown(id));
      await settle();
    };
    /** A tug match started from its menu and playing, music on. */
    const battle = async () => {
      await settle();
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
    const again = t.hub.engines!.get(TUG, (await TUG_GAME.play()).default.engine) as TugEngine;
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
    expect(t.hub.engines!.get(TUG)).toBeNull();
  });
});
