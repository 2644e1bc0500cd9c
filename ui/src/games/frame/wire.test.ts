// The live game's state on its way to the outputs: the console sends what changed, numbered; an
// output places each change on the very state it was made from and keeps the newest state it holds.
import { describe, expect, it } from "vitest";
import { stateForGame } from "./relay";
import { GameWire, takeGameState } from "./wire";

const trivia = (timeLeft: number, extra: Record<string, unknown> = {}) => ({ gameId: "game:bible-trivia", screen: "play", curIdx: 3, scores: [10, 20], timeLeft, ...extra });

describe("the game wire", () => {
  it("a clock's tick goes as its one key; a new game or the first state goes whole; an equal copy of an object is no change", () => {
    const wire = new GameWire("run1");
    const first = wire.next(trivia(20));
    expect(first.change).toBe(first.full);
    expect(first.full).toEqual({ ...trivia(20), gameRun: "run1", gameSeq: 1 });
    // A new array with the same members (a state rebuilt by the engine) is not sent again.
    const tick = wire.next({ ...trivia(19), scores: [10, 20] });
    expect(tick.change).toEqual({ gameId: "game:bible-trivia", gameRun: "run1", gameSeq: 2, gameBase: 1, timeLeft: 19 });
    expect(tick.full).toEqual({ ...trivia(19), gameRun: "run1", gameSeq: 2 });
    const other = wire.next({ gameId: "game:live-poll", phase: "setup" });
    expect(other.change).toBe(other.full);
    expect(other.full.gameSeq).toBe(3);
  });

  it("an output that takes every change holds what the console holds, at every step", () => {
    const wire = new GameWire("run1");
    const steps = [trivia(20), trivia(19), trivia(18, { scores: [30, 20] }), trivia(18, { screen: "answer", scores: [30, 20] }), trivia(20, { curIdx: 4 })];
    let held: unknown = null;
    for (const s of steps) {
      const { full, change } = wire.next(s);
      const taken = takeGameState(held, JSON.parse(JSON.stringify(change)));
      expect(taken.gap).toBe(false);
      held = taken.state;
      expect(held).toEqual(full);
      expect(stateForGame("game:bible-trivia", held, {})).toEqual(Object.fromEntries(Object.entries(s).filter(([k]) => k !== "gameId")));
    }
  });

  it("an output keeps the newest state on whichever route it came, and asks for the whole state when it missed a change", () => {
    const wire = new GameWire("run1");
    const s1 = wire.next(trivia(20));
    const s2 = wire.next(trivia(19));
    const s3 = wire.next(trivia(18));
    const other = new GameWire("run2").next(trivia(5)).full;
    const cases: { name: string; held: unknown; received: unknown; state: unknown; gap: boolean }[] = [
      { name: "a change on its base", held: s2.full, received: s3.change, state: s3.full, gap: false },
      { name: "a change already held (its whole state came first)", held: s3.full, received: s3.change, state: s3.full, gap: false },
      { name: "a change whose base was missed", held: s1.full, received: s3.change, state: s1.full, gap: true },
      { name: "a change with nothing held", held: null, received: s2.change, state: null, gap: true },
      { name: "a change of another run", held: other, received: s2.change, state: other, gap: true },
      { name: "an older whole state", held: s3.full, received: s1.full, state: s3.full, gap: false },
      { name: "the same whole state again", held: s2.full, received: s2.full, state: s2.full, gap: false },
      { name: "a newer whole state over a missed change", held: s1.full, received: s3.full, state: s3.full, gap: false },
      { name: "a whole state of a new run (the console started again)", held: s3.full, received: other, state: other, gap: false },
      { name: "an unnumbered state, as a page without the wire sends it", held: s3.full, received: { gameId: "game:live-poll", votes: [1] }, state: { gameId: "game:live-poll", votes: [1] }, gap: false },
      { name: "no state", held: s3.full, received: null, state: null, gap: false },
    ];
    for (const c of cases) expect(takeGameState(c.held, c.received), c.name).toEqual({ state: c.state, gap: c.gap });
    // What is kept is the very object held, so that nothing is drawn again.
    expect(takeGameState(s3.full, s1.full).state).toBe(s3.full);
  });
});
