// Trivia on the console and on an output: played by mouse through the frame, the relayed state
// holds question indexes, and the output draws the same question, clock and feedback from its own
// copy of the bank; an output copes with a state it cannot use.
import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import FrameView, { type GameViewProps } from "../frame/GameView";
import PLAY from "./play";
import { createGamesHub, GamesHubContext } from "../frame/hub";
import type { RelayedState } from "../frame/relay";
import { RecordingSound } from "../frame/sound";
import { loadTriviaBank } from "./bank";

/** The frame with this game, as the catalogue's surface gives it. */
const GameView = (p: Omit<GameViewProps, "play">) => <FrameView {...p} play={PLAY} />;

afterEach(cleanup);
const ID = "game:bible-trivia";
const slow = { timeout: 60_000 };
const texts = (root: Element, sel: string) => [...root.querySelectorAll(sel)].map((e) => e.textContent);

describe("trivia through the frame", () => {
  it("a 10-question New Testament game on the console; the output shows the same question, clock and feedback", async () => {
    const bank = await loadTriviaBank();
    const clock = new ManualClock(0);
    const sent: RelayedState[] = [];
    const sound = new RecordingSound();
    const hub = createGamesHub({ clock, sound, send: (s) => sent.push(s) });
    hub.relay.setLive(ID);
    const con = render(
      <GamesHubContext.Provider value={hub}>
        <GameView gameId={ID} mode="preview" />
      </GamesHubContext.Provider>,
    );
    await waitFor(() => expect(con.container.querySelector(".kivo-trivia-cat[data-cat='nt']")!.textContent).toContain("500 questions"), slow);
    expect(texts(con.container, ".kivo-trivia-cat-count")).toEqual(["1512 questions", "501 questions", "500 questions", "511 questions"]);
    fireEvent.click(con.container.querySelector(".kivo-trivia-cat[data-cat='nt']")!);
    fireEvent.click(con.getByText("CONTINUE"));
    fireEvent.click(con.getByText("CONTINUE"));
    fireEvent.click(con.getByText("10 Qs"));
    fireEvent.click(con.getByText("START ADVENTURE!"));
    act(() => clock.advance(3_000));
    const playing = sent.at(-1)!;
    expect(playing).toMatchObject({ gameId: ID, screen: "playing", timeLeft: 17, curIdx: 0 });
    const qs = playing.gameQs as number[];
    expect(qs).toHaveLength(10);
    expect(qs.every((i) => Number.isInteger(i) && bank[i].cat === "nt")).toBe(true);

    const out = render(<GameView gameId={ID} mode="projection" data={playing} />);
    await waitFor(() => expect(out.container.querySelector(".kivo-trivia-question")!.textContent).toBe(bank[qs[0]].q), slow);
    expect(out.container.querySelector(".kivo-trivia-seconds")!.textContent).toBe("17s");
    expect(texts(out.container, ".kivo-trivia-option-text")).toEqual(bank[qs[0]].opts);
    // The output's controls do nothing and it has no pause or end.
    expect(out.container.querySelector(".kivo-trivia-pause, .kivo-trivia-end, .kivo-trivia-next")).toBeNull();
    fireEvent.click(out.container.querySelectorAll(".kivo-trivia-option")[0]);
    expect(out.container.querySelector(".kivo-trivia-feedback")).toBeNull();

    const wrong = (bank[qs[0]].ans + 1) % 4;
    fireEvent.click(con.container.querySelectorAll(".kivo-trivia-option")[wrong]);
    act(() => clock.advance(100));
    out.rerender(<GameView gameId={ID} mode="projection" data={sent.at(-1)} />);
    const feedback = `❌ Not quite! The answer was: ${bank[qs[0]].opts[bank[qs[0]].ans]}`;
    expect(con.container.querySelector(".kivo-trivia-feedback-msg")!.textContent).toBe(feedback);
    expect(out.container.querySelector(".kivo-trivia-feedback-msg")!.textContent).toBe(feedback);
    expect(out.container.querySelectorAll(".kivo-trivia-heart[data-lost]")).toHaveLength(1);
    expect(con.getByText("Next Mission →")).toBeTruthy();
    expect(sound.calls).toEqual(["tones 500/0.05", "tones 200/0.2 140/0.3"]);
  }, 120_000);

  it("an output given a state it cannot use draws what it can", async () => {
    const view = render(<GameView gameId={ID} mode="projection" data={{ gameId: ID, screen: "playing", gameQs: ["x", 99_999], curIdx: 1, settings: null, lives: "two", feedback: [1] }} />);
    await act(async () => {});
    expect(view.container.querySelector(".kivo-trivia[data-screen='playing']")).toBeTruthy();
    expect(view.container.querySelector(".kivo-trivia-count")!.textContent).toBe("Question 2 of 1");
    // Extra time takes the clock past the question's length: the bars stop at full.
    view.rerender(<GameView gameId={ID} mode="projection" data={{ gameId: ID, screen: "playing", gameQs: [0, 1], curIdx: 1, timeLeft: 25, settings: { turnDuration: 20 } }} />);
    expect(view.container.querySelector(".kivo-trivia-seconds")!.textContent).toBe("25s");
    expect([".kivo-trivia-clock > div", ".kivo-trivia-progress > div"].map((s) => (view.container.querySelector(s) as HTMLElement).style.width)).toEqual(["100%", "100%"]);
    view.rerender(<GameView gameId={ID} mode="projection" data={{ gameId: ID, screen: "elsewhere" }} />);
    expect(view.container.querySelector(".kivo-trivia[data-screen='menu']")).toBeTruthy();
  });
});
