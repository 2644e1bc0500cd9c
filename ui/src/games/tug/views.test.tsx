// Both games' screens on the console (on a hand-moved clock, through the hub's relay) and on an
// output fed the relayed states.
import { act, cleanup, fireEvent, render, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import FrameView, { type GameViewProps } from "../frame/GameView";
import TUG from "./play";
import WORDS from "../words/play";
import { createGamesHub, GamesHubContext } from "../frame/hub";
import type { RelayedState } from "../frame/relay";
import { RecordingSound } from "../frame/sound";
import { seededRandom } from "../random";
import { handleConsoleKey } from "../../live/keyboard";
import { createLiveModel } from "../../live/model";
import { makeServices } from "../../live/test/fixture";

/** The frame with the game of the id, as the catalogue's surface gives it. */
const GameView = (p: Omit<GameViewProps, "play">) => <FrameView {...p} play={p.gameId === "game:guess-the-word" ? WORDS : TUG} />;

afterEach(cleanup);

function consoleGame(gameId: string) {
  const clock = new ManualClock(0);
  const sent: RelayedState[] = [];
  const sound = new RecordingSound();
  const hub = createGamesHub({ clock, random: seededRandom(5), sound, send: (s) => sent.push(s) });
  hub.relay.setLive(gameId);
  const view = render(
    <GamesHubContext.Provider value={hub}>
      <GameView gameId={gameId} mode="live" />
    </GamesHubContext.Provider>,
  );
  const output = render(<GameView gameId={gameId} mode="projection" data={undefined} />);
  const advance = async (ms: number) => act(async () => clock.advance(ms));
  /** The output given the newest relayed state. */
  const mirror = async () => {
    await advance(50);
    output.rerender(<GameView gameId={gameId} mode="projection" data={sent.at(-1)} />);
    await act(async () => {});
    return output.container;
  };
  return { clock, sent, sound, view, on: within(view.container as HTMLElement), output, advance, mirror };
}

const text = (el: Element, sel: string) => el.querySelector(sel)?.textContent ?? null;

describe("tug of war on the console and the output", () => {
  it("set-up, a right answer by key, the mirrored score and rope, and the same result on both", async () => {
    const t = consoleGame("game:tug-of-war");
    await act(async () => {});
    let out = await t.mirror();
    expect(out.textContent).toContain("Controls: [A] [S] [D]");
    expect(out.textContent).toContain("Controls: [J] [K] [L]");
    fireEvent.click(t.on.getByText("⚙️ CONFIGURE MATCH"));
    fireEvent.click(t.view.container.querySelector('[data-topic="addition"]')!);
    fireEvent.click(t.on.getByText("CONTINUE ▶"));
    expect(t.view.container.textContent).toContain("SAMPLE QUESTION PREVIEW");
    fireEvent.click(t.on.getByText("CONTINUE ▶"));
    fireEvent.click(t.on.getByText("🚀 START BATTLE"));
    await t.advance(3800);
    const q = text(t.view.container, ".kivo-tug-question")!;
    const [x, y] = q.split(" + ").map(Number);
    const values = [...t.view.container.querySelectorAll(".kivo-tug-option-value")].map((e) => Number(e.textContent));
    const key = "ASD"[values.indexOf(x + y)];
    await act(async () => void fireEvent.keyDown(window, { key: key.toLowerCase() }));
    expect(t.view.container.textContent).toContain("CORRECT! +1 PULL");
    await t.advance(600);
    out = await t.mirror();
    expect(text(out, ".kivo-tug-score-left")).toBe("1");
    expect(Number(out.querySelector(".kivo-tug-rope")!.getAttribute("data-offset"))).toBeLessThan(-5);
    expect((out.querySelector(".kivo-tug-rope") as HTMLElement).style.transition).toContain("33ms");
    expect([...out.querySelectorAll(".kivo-tug-option")].every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(out.querySelector(".kivo-tug-toolbar")).toBeNull();
    fireEvent.click(t.on.getByTitle("Finish Match"));
    out = await t.mirror();
    const title = text(t.view.container, ".kivo-tug-result-title");
    expect(title).toBe("🏆 ALPHA CLAIMS THE CHAMPIONSHIP!");
    expect(text(out, ".kivo-tug-result-title")).toBe(title);
    expect(out.textContent).toContain("STAGE BATTLE CONCLUDED • AWAITING OPERATOR LAUNCH");
    expect(out.textContent).toContain("1 IN A ROW 🔥");
    expect(t.view.container.textContent).toContain("⚔️ REMATCH (SAME SQUADS)");
  });
});

describe("the tug's Escape", () => {
  it("opens and closes the game's menu and is not also the console's Escape (the outputs' operator controls)", async () => {
    const t = consoleGame("game:tug-of-war");
    await act(async () => {});
    const services = makeServices();
    const model = createLiveModel(services);
    const press = async (key: string) => {
      const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      await act(async () => void document.body.dispatchEvent(e));
      return handleConsoleKey(model, e);
    };
    expect(await press("Escape")).toBe(false);
    expect(t.view.container.querySelector(".kivo-tug-menu")).toBeTruthy();
    expect(await press("Escape")).toBe(false);
    expect(t.view.container.querySelector(".kivo-tug-menu")).toBeNull();
    expect(services.outputs.calls.filter((c) => c.startsWith("operator-menu"))).toEqual([]);
    t.view.unmount();
    expect(await press("Escape")).toBe(true);
    expect(services.outputs.calls.filter((c) => c.startsWith("operator-menu"))).toEqual(["operator-menu all"]);
  });
});

describe("guess the word on the console and the output", () => {
  it("typing in a field guesses nothing; A to Z ends the round with the same card and word on both", async () => {
    const t = consoleGame("game:guess-the-word");
    await act(async () => {});
    fireEvent.click(t.on.getByText("Let's Play! 🚀"));
    let out = await t.mirror();
    expect(out.querySelector(".kivo-guess-tile")).toBeTruthy();
    for (const hidden of [".kivo-guess-clock", ".kivo-guess-hint", ".kivo-guess-timer"]) expect(out.querySelector(hidden), hidden).toBeNull();
    expect(t.view.container.querySelector(".kivo-guess-clock")).toBeTruthy();
    const field = document.body.appendChild(document.createElement("input"));
    await act(async () => void fireEvent.keyDown(field, { key: "e" }));
    expect(t.sent.at(-1)!.guesses).toEqual([]);
    field.remove();
    for (const k of "abcdefghijklmnopqrstuvwxyz") await act(async () => void fireEvent.keyDown(window, { key: k }));
    await t.advance(800);
    out = await t.mirror();
    const word = text(t.view.container, ".kivo-guess-result-word");
    expect(word).toMatch(/^[A-Z-]+$/);
    expect(text(out, ".kivo-guess-result-word")).toBe(word);
    expect(text(out, ".kivo-guess-result-title")).toBe(text(t.view.container, ".kivo-guess-result-title"));
    expect([...out.querySelectorAll("button")].every((b) => b.disabled)).toBe(true);
  });
});
