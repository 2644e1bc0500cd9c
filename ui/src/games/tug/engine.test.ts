import { describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import { RecordingSound } from "../frame/sound";
import { seededRandom } from "../random";
import { TugEngine, tugSoundUrl, type Side, type TugSettings } from "./engine";

function setup(settings: Partial<TugSettings> = {}) {
  const clock = new ManualClock(0);
  const sound = new RecordingSound();
  const engine = new TugEngine({ clock, random: seededRandom(42), sound });
  engine.updateSettings({ topic: "addition", ...settings });
  const s = () => engine.getSnapshot().state;
  /** Starts and runs the countdown (3 × 1000 ms and 800 ms) into play. */
  const play = () => {
    engine.start();
    clock.advance(3800);
    expect(s().gameStatus).toBe("playing");
  };
  const index = (side: Side, right: boolean) => {
    const p = side === "left" ? s().leftProblem : s().rightProblem;
    return p.options.findIndex((o) => (o === p.a) === right);
  };
  const keyOf = (side: Side, i: number) => (side === "left" ? "asd" : "jkl")[i];
  /** The squad on turn answers by key, right or wrong, and the feedback runs out. */
  const turn = (right: boolean) => {
    const side = s().currentTurn;
    expect(engine.key(keyOf(side, index(side, right)))).toBe(true);
    clock.advance(right ? 900 : 1600);
  };
  return { clock, sound, engine, s, play, index, keyOf, turn, target: () => engine.getSnapshot().ropeTarget };
}

describe("the tug-of-war match", () => {
  it.each([
    // [what, operator pulls towards the right at the start, left's answers, right's answers, winner]
    ["a rope beyond 10 decides, against the score", 3, [true, true, false, false, false], [true, false, false, false, false], "right"],
    ["within 10 the score decides", 1, [true, true, false, false, false], [true, false, false, false, false], "left"],
    ["equal scores and a centred rope are a draw", 0, [true, false, true, false, false], [true, false, true, false, false], null],
  ] as const)("untimed 5 rounds end after the right squad's fifth turn: %s", (_what, pulls, left, right, winner) => {
    const t = setup({ maxQuestions: 5, matchDuration: 0 });
    t.play();
    for (let i = 0; i < pulls; i++) t.engine.pull("right");
    for (let i = 0; i < 5; i++) {
      t.turn(left[i]);
      expect(t.s().gameStatus).toBe("playing");
      t.turn(right[i]);
      expect(t.s().gameStatus).toBe(i < 4 ? "playing" : "finished");
    }
    expect(t.s().turnsCompleted).toEqual({ left: 5, right: 5 });
    expect(t.s().winner).toBe(winner);
    expect(t.sound.calls.at(-1)).toBe(`effect ${tugSoundUrl(winner ? "win" : "success")}`);
  });

  it("a right answer at +48 clamps the target to 50 and the knockout fires when the shown rope reaches 45", () => {
    const t = setup({ maxQuestions: 20 });
    t.play();
    // Left time-outs recoil +4; each right turn's +9 is given back by the operator's pull to the left.
    for (let i = 0; i < 3; i++) {
      t.clock.advance(15000);
      expect(t.s().currentTurn).toBe("right");
      if (i < 2) {
        t.turn(true);
        t.engine.pull("left");
      }
    }
    for (let i = 0; i < 4; i++) t.engine.pull("right");
    expect(t.target()).toBe(48);
    expect(t.s().gameStatus).toBe("playing");
    t.turn(true);
    expect(t.target()).toBe(50);
    // The rope eased every 16 ms and stopped where it crossed 45, short of the target.
    for (let i = 0; i < 200 && t.s().gameStatus === "playing"; i++) t.clock.advance(16);
    expect(t.s().gameStatus).toBe("finished");
    expect(t.s().winner).toBe("right");
    expect(t.s().ropeOffset).toBeGreaterThanOrEqual(45);
    expect(t.s().ropeOffset).toBeLessThan(50);
  });

  it("the rope eases only while it moves: at rest no 16 ms timer runs", () => {
    const t = setup();
    t.play();
    // The clock's one-second tick only.
    expect(t.clock.pending).toBe(1);
    t.engine.pull("right");
    expect(t.clock.pending).toBe(2);
    for (let i = 0; i < 400 && t.s().ropeOffset !== t.target(); i++) t.clock.advance(16);
    expect(t.s().ropeOffset).toBe(9);
    expect(t.clock.pending).toBe(1);
    const at = t.engine.getSnapshot();
    t.clock.advance(500);
    expect(t.engine.getSnapshot()).toBe(at);
  });

  it("takes one answer per turn: a second key within 900 ms and the other squad's keys change nothing", () => {
    const t = setup();
    t.play();
    expect(t.engine.key("d")).toBe(true); // left's turn: any option answers
    const after = t.engine.getSnapshot();
    t.clock.advance(500);
    const mid = t.engine.getSnapshot().state;
    expect(["a", "s", "d", "j", "k", "l"].map((k) => t.engine.key(k))).toEqual([false, false, false, false, false, false]);
    expect([mid.scores, mid.streaks, mid.itemFlash, mid.currentTurn]).toEqual([after.state.scores, after.state.streaks, after.state.itemFlash, "left"]);
    t.clock.advance(1200);
    expect(t.s().currentTurn).toBe("right");
    const before = t.engine.getSnapshot();
    expect(t.engine.key("d")).toBe(false);
    expect(t.engine.getSnapshot()).toBe(before);
  });

  it("a time-out on the left's turn moves the target +4, resets the left streak and passes the turn", () => {
    const t = setup({ turnDuration: 10 });
    t.play();
    t.turn(true);
    t.turn(false);
    expect(t.s().streaks.left).toBe(1);
    expect(t.target()).toBe(-13);
    const calls = t.sound.calls.length;
    t.clock.advance(9000);
    expect([t.s().currentTurn, t.s().turnTimeLeft]).toEqual(["left", 1]);
    t.clock.advance(1000);
    expect(t.target()).toBe(-9);
    expect(t.s().streaks.left).toBe(0);
    expect([t.s().currentTurn, t.s().turnTimeLeft, t.s().turnsCompleted.left, t.s().turnMessage]).toEqual(["right", 10, 2, "OMEGA'S TURN!"]);
    expect(t.sound.calls.slice(calls)).toContain(`effect ${tugSoundUrl("fail")}`);
    t.clock.advance(2000);
    expect(t.s().turnMessage).toBe("");
  });

  it("pause stops the clocks, the easing and the music but not the countdown", () => {
    const t = setup({ matchDuration: 120 });
    t.engine.start();
    t.engine.togglePause();
    t.clock.advance(3800);
    expect([t.s().gameStatus, t.s().isPaused, t.s().countdown]).toEqual(["playing", true, 0]);
    expect(t.sound.calls).not.toContain(`effect ${tugSoundUrl("bgm")} loop`);
    t.engine.pull("left");
    t.clock.advance(5000);
    expect([t.s().matchTimeLeft, t.s().turnTimeLeft, t.s().ropeOffset]).toEqual([120, 15, 0]);
    expect(t.engine.key("a")).toBe(false);
    expect(t.engine.key("p")).toBe(true);
    expect(t.sound.calls.at(-1)).toBe(`effect ${tugSoundUrl("bgm")} loop`);
    t.clock.advance(1000);
    expect([t.s().matchTimeLeft, t.s().turnTimeLeft]).toEqual([119, 14]);
    expect(t.s().ropeOffset).toBeLessThan(-1);
    t.engine.togglePause();
    expect(t.sound.calls.at(-1)).toBe(`stop ${tugSoundUrl("bgm")}`);
  });

  it("the match clock at 0 ends a timed match", () => {
    const t = setup({ matchDuration: 120, turnDuration: 60 });
    t.play();
    t.turn(true);
    t.clock.advance(119100);
    expect(t.s().gameStatus).toBe("finished");
    expect([t.s().matchTimeLeft, t.s().winner]).toEqual([0, "left"]);
  });

  it("keeps the longest streak after a later miss", () => {
    const t = setup({ maxQuestions: 5 });
    t.play();
    for (const right of [true, false, true, false, true, false, false, false, false, false]) t.turn(right);
    expect(t.s().gameStatus).toBe("finished");
    expect(t.s().streaks.left).toBe(0);
    expect(t.s().longestStreaks.left).toBe(3);
  });

  it("never gives a squad the same question text twice running", () => {
    const t = setup({ topic: "mixed", ageGroup: "1-3", difficulty: "hard" }); // five texts only
    t.play();
    let last = { left: t.s().leftProblem.q, right: t.s().rightProblem.q };
    for (let i = 0; i < 60; i++) {
      t.engine.skip();
      expect(t.s().leftProblem.q).not.toBe(last.left);
      expect(t.s().rightProblem.q).not.toBe(last.right);
      last = { left: t.s().leftProblem.q, right: t.s().rightProblem.q };
    }
  });

  it("the menu: Escape opens and closes it, keys wait while it is open, ⚙ pauses and ✕ resumes", () => {
    const t = setup();
    t.play();
    expect(t.engine.key("Escape")).toBe(true);
    expect([t.s().isMenuOpen, t.s().isPaused]).toEqual([true, false]);
    expect(t.engine.key("a")).toBe(false);
    expect(t.engine.key("Escape")).toBe(true);
    expect(t.s().isMenuOpen).toBe(false);
    t.engine.openMenu();
    expect([t.s().isMenuOpen, t.s().isPaused]).toEqual([true, true]);
    t.engine.closeMenu();
    expect([t.s().isMenuOpen, t.s().isPaused]).toEqual([false, false]);
    t.engine.updateSettings({ teamAName: "the quick brown foxes" });
    expect(t.s().gameSettings.teamAName).toBe("THE QUICK BROWN");
    t.engine.abort();
    expect(t.s().gameStatus).toBe("finished");
    t.engine.lobby();
    expect([t.s().gameStatus, t.s().isMenuOpen, t.s().ropeOffset, t.target(), t.s().scores]).toEqual(["waiting", true, 0, 0, { left: 0, right: 0 }]);
  });
});
