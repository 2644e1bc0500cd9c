import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import FrameView, { type GameViewProps } from "../frame/GameView";
import PLAY from "./play";
import { createGamesHub, GamesHubContext, type GamesHub } from "../frame/hub";
import type { RelayedState } from "../frame/relay";
import { RecordingSound } from "../frame/sound";
import { PollEngine, percentages, winners } from "./engine";

/** The frame with this game, as the catalogue's surface gives it. */
const GameView = (p: Omit<GameViewProps, "play">) => <FrameView {...p} play={PLAY} />;

afterEach(cleanup);

function engine() {
  const clock = new ManualClock(0);
  const sound = new RecordingSound();
  return { e: new PollEngine({ clock, random: () => 0.5, sound }), clock, sound };
}

function launched(answers: [string, string, string, string], count = 4) {
  const t = engine();
  t.e.setQuestion("  Which song next?  ");
  answers.forEach((a, i) => t.e.setAnswer(i, a));
  t.e.setCount(count);
  expect(t.e.launch()).toBe(true);
  return t;
}

describe("the poll engine", () => {
  it("three shown fields with the middle one blank launch two options, A and B", () => {
    const { e } = launched(["Amazing Grace", "   ", "How Great", "hidden fourth"], 3);
    expect(e.getState()).toMatchObject({ phase: "voting", question: "Which song next?", options: ["Amazing Grace", "How Great"], optionCount: 2, votes: [0, 0], totalVotes: 0 });
  });

  it("launch needs a question and two filled answers", () => {
    const { e } = engine();
    e.setAnswer(0, "a");
    e.setAnswer(1, "b");
    expect(e.launch()).toBe(false);
    e.setQuestion("q");
    e.setAnswer(1, " ");
    expect(e.launch()).toBe(false);
    expect(e.getState().phase).toBe("setup");
  });

  it("key 3 and key C record nothing in a two-option poll; 1, b and D as far as they exist", () => {
    const { e } = launched(["a", "b", "", ""], 2);
    for (const k of ["3", "c", "C", "4", "d"]) expect(e.key(k)).toBe(false);
    expect(e.key("1")).toBe(true);
    expect(e.key("B")).toBe(true);
    expect(e.getState()).toMatchObject({ votes: [1, 1], totalVotes: 2 });
  });

  it.each([
    ["2/1/0", [2, 1, 0], [67, 33, 0], [0]],
    ["a tie", [1, 1, 1], [33, 33, 33], [0, 1, 2]],
    ["no votes", [0, 0, 0], [0, 0, 0], []],
  ])("results for %s", (_what, votes, pct, won) => {
    expect(percentages(votes, votes.reduce((a, b) => a + b, 0))).toEqual(pct);
    expect(winners(votes)).toEqual(won);
  });

  it("five picks then five undos bring every count to 0; a sixth undo does nothing", () => {
    const { e } = launched(["a", "b", "c", ""], 3);
    for (const i of [0, 2, 2, 1, 0]) e.pick(i);
    expect(e.getState()).toMatchObject({ votes: [2, 1, 2], totalVotes: 5 });
    for (let i = 0; i < 5; i++) expect(e.undo()).toBe(true);
    expect(e.getState()).toMatchObject({ votes: [0, 0, 0], totalVotes: 0 });
    expect(e.undo()).toBe(false);
    expect(e.getState()).toMatchObject({ votes: [0, 0, 0], totalVotes: 0 });
  });

  it("a pick flashes for 400 ms on the engine's clock; the poll makes no sound", () => {
    const { e, clock, sound } = launched(["a", "b", "", ""], 2);
    e.pick(1);
    expect(e.getSnapshot()).toMatchObject({ flash: 1, lastPick: 1 });
    clock.advance(399);
    expect(e.getSnapshot().flash).toBe(1);
    clock.advance(1);
    expect(e.getSnapshot().flash).toBe(-1);
    expect(sound.calls).toEqual([]);
  });

  it("a new poll keeps the option count and the theme and empties the rest", () => {
    const { e } = launched(["a", "b", "c", ""], 3);
    e.toggleTheme();
    e.pick(0);
    e.end();
    e.startNew();
    expect(e.getState()).toEqual({ phase: "setup", question: "", options: [], optionCount: 3, votes: [], totalVotes: 0, isDarkMode: false });
    expect(e.undo()).toBe(false);
  });
});

function consoleView(hub: GamesHub, mode: "preview" | "live" = "preview") {
  return render(
    <GamesHubContext.Provider value={hub}>
      <GameView gameId="game:live-poll" mode={mode} />
    </GamesHubContext.Provider>,
  );
}

const setupPoll = async (view: ReturnType<typeof render>) => {
  await act(async () => {});
  fireEvent.change(view.container.querySelector("#kivo-poll-question")!, { target: { value: "Best hymn?" } });
  fireEvent.click(view.getByText("3"));
  const fields = view.container.querySelectorAll(".kivo-poll-answer-field");
  ["Amazing Grace", "Be Thou My Vision", "It Is Well ".repeat(30)].forEach((v, i) => fireEvent.change(fields[i], { target: { value: v } }));
  fireEvent.click(view.getByText(/LAUNCH POLL/));
};

describe("the poll on the console and on the output", () => {
  it("a held key records one pick; a key with Ctrl records nothing", async () => {
    const clock = new ManualClock(0);
    const sent: RelayedState[] = [];
    const hub = createGamesHub({ clock, sound: new RecordingSound(), send: (s) => sent.push(s) });
    hub.relay.setLive("game:live-poll");
    const view = consoleView(hub);
    await setupPoll(view);
    await act(async () => {
      fireEvent.keyDown(window, { key: "1" });
      fireEvent.keyDown(window, { key: "1", repeat: true });
      fireEvent.keyDown(window, { key: "1", repeat: true });
      fireEvent.keyDown(window, { key: "2", ctrlKey: true });
    });
    clock.advance(100);
    expect(sent.at(-1)).toMatchObject({ gameId: "game:live-poll", phase: "voting", votes: [1, 0, 0], totalVotes: 1 });
    expect(view.container.textContent).toContain("1 vote recorded");
    expect(view.container.textContent).toContain("\u00a0✓ A — last recorded pick");
  });

  it("a remount (a tab switch) keeps the votes and the undo history", async () => {
    const hub = createGamesHub({ clock: new ManualClock(0), sound: new RecordingSound(), send: () => {} });
    const first = consoleView(hub);
    await setupPoll(first);
    await act(async () => {
      fireEvent.keyDown(window, { key: "1" });
      fireEvent.keyDown(window, { key: "2" });
    });
    first.unmount();
    const again = consoleView(hub);
    await act(async () => {});
    expect([...again.container.querySelectorAll(".kivo-poll-option-count")].map((e) => e.textContent)).toEqual(["1", "1", "0"]);
    fireEvent.click(again.getByText("↺ Undo"));
    expect([...again.container.querySelectorAll(".kivo-poll-option-count")].map((e) => e.textContent)).toEqual(["1", "0", "0"]);
  });

  it("the output shows the question and options, never counts; results show percentages and the winner", async () => {
    const state = { gameId: "game:live-poll", phase: "voting", question: "Best hymn?", options: ["Amazing Grace", "Be Thou My Vision", "It Is Well"], optionCount: 3, votes: [2, 1, 0], totalVotes: 3, isDarkMode: true };
    const view = render(<GameView gameId="game:live-poll" mode="projection" data={state} />);
    await act(async () => {});
    const text = () => view.container.textContent ?? "";
    expect(text()).toContain("Best hymn?");
    expect(text()).toContain("Be Thou My Vision");
    expect(text()).not.toMatch(/votes? recorded|\bvotes\b/);
    expect(view.container.querySelector(".kivo-poll-option-count")).toBeNull();
    expect(view.container.querySelector("button.kivo-poll-undo, button.kivo-poll-end, .kivo-poll-theme")).toBeNull();
    view.rerender(<GameView gameId="game:live-poll" mode="projection" data={{ ...state, phase: "results" }} />);
    await act(async () => {});
    expect([...view.container.querySelectorAll(".kivo-poll-pct")].map((e) => e.textContent)).toEqual(["67%", "33%", "0%"]);
    expect(view.container.querySelector(".kivo-poll-winner")!.textContent).toBe("Amazing Grace wins the poll!");
    expect(text()).not.toMatch(/total vote|Start New Poll/);
    view.rerender(<GameView gameId="game:live-poll" mode="projection" data={{ ...state, phase: "results", votes: [1, 1, 1] }} />);
    await act(async () => {});
    expect(view.container.querySelector(".kivo-poll-winner")!.textContent).toBe("It's a Tie!");
    expect(view.container.querySelectorAll(".kivo-poll-badge")).toHaveLength(3);
  });

  it("a long answer reaches the outputs whole (the canvas clamps it, not the state)", async () => {
    const sent: RelayedState[] = [];
    const hub = createGamesHub({ clock: new ManualClock(0), sound: new RecordingSound(), send: (s) => sent.push(s) });
    hub.relay.setLive("game:live-poll");
    const view = consoleView(hub);
    await setupPoll(view);
    expect((sent.at(-1)!.options as string[])[2]).toBe("It Is Well ".repeat(30).trim());
  });
});
