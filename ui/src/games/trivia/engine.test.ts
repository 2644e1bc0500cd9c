// The trivia engine on a clock of its own: scoring by the clock, lives and the delayed end,
// power-ups, players taking turns, the choice of questions and the leaderboard in storage.
import { describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import { RecordingSound } from "../frame/sound";
import { seededRandom } from "../random";
import { loadTriviaBank, type TriviaBank } from "./bank";
import { END_DELAY_MS, TONES, TOAST_MS, TriviaEngine, type DifficultyId } from "./engine";
import { LEADERBOARD_KEY, readLeaderboard, saveScore } from "./leaderboard";
import type { TriviaCategory, TriviaQuestion } from "./types";

// A small bank: the right option moves round the four places.
const q = (cat: TriviaCategory, n: number): TriviaQuestion => ({
  cat,
  label: cat,
  q: `${cat} question ${n}?`,
  opts: [`${cat}${n} a`, `${cat}${n} b`, `${cat}${n} c`, `${cat}${n} d`],
  ans: (n % 4) as TriviaQuestion["ans"],
  hint: `hint ${n}`,
  pts: 10,
});
const BANK: TriviaBank = [...Array.from({ length: 12 }, (_, i) => q("ot", i)), ...Array.from({ length: 12 }, (_, i) => q("nt", i)), ...Array.from({ length: 6 }, (_, i) => q("people", i))];

class MemoryStorage {
  map = new Map<string, string>();
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
}

const tones = (name: keyof typeof TONES) => `tones ${TONES[name].map((s) => `${s.freq}/${s.duration}`).join(" ")}`;

async function game(opts: { difficulty?: DifficultyId; turn?: number; players?: number; length?: number; bank?: TriviaBank; category?: TriviaCategory | "all" } = {}) {
  const clock = new ManualClock(1_000);
  const sound = new RecordingSound();
  const storage = new MemoryStorage();
  const e = new TriviaEngine({ clock, random: seededRandom(7), sound }, { loadBank: async () => opts.bank ?? BANK, storage, verses: ["\"Jesus wept.\" — John 11:35"] });
  const detach = e.attach();
  await e.ready;
  e.setDifficulty(opts.difficulty ?? "easy");
  e.setTurnDuration(opts.turn ?? 20);
  e.setPlayerCount(opts.players ?? 1);
  e.setMaxQuestions(opts.length ?? 10);
  e.setCategory(opts.category ?? "all");
  expect(e.start()).toBe(true);
  const bank = opts.bank ?? BANK;
  const cur = () => bank[e.getState().gameQs[e.getState().curIdx]];
  const right = () => cur().ans;
  const wrong = () => (cur().ans + 1) % 4;
  return { e, clock, sound, storage, right, wrong, detach, s: () => e.getState() };
}

describe("scoring by the clock", () => {
  it.each([
    ["at the very start of a 20 s question", 0, false, 15],
    ["with 5 s left", 15, false, 8],
    ["after extra time with 25 s left", 5, true, 18],
  ])("a right answer %s", async (_what, wait, extra, points) => {
    const t = await game();
    if (extra) expect(t.e.powerUp("time")).toBe(true);
    t.clock.advance(wait * 1000);
    expect(t.e.answer(t.right())).toBe(true);
    expect(t.s()).toMatchObject({ score: points, streak: 1, bestStreak: 1, answered: true, answeredCount: 1, totalTime: wait });
    expect(t.s().feedback).toMatchObject({ show: true, ok: true });
  });

  it("the clock ticks in its last five seconds, times out at 0 and stops", async () => {
    const t = await game({ turn: 15 });
    t.clock.advance(9_000);
    expect(t.sound.calls.filter((c) => c === tones("tick"))).toHaveLength(0);
    t.clock.advance(6_000);
    expect(t.sound.calls.filter((c) => c === tones("tick"))).toHaveLength(5);
    expect(t.s()).toMatchObject({ timeLeft: 0, answered: true, lives: 2, streak: 0, totalTime: 15, answeredCount: 1 });
    expect(t.s().feedback.msg).toBe(`⏰ Time's up! The answer was: ${BANK[t.s().gameQs[0]].opts[t.right()]}`);
    expect(t.sound.calls.at(-1)).toBe(tones("wrong"));
    t.clock.advance(10_000);
    expect(t.s().timeLeft).toBe(0);
    expect(t.s().lives).toBe(2);
  });

  it("pause holds the clock and refuses answers; so does a game no console view shows", async () => {
    const t = await game();
    t.e.togglePause();
    t.clock.advance(5_000);
    expect(t.s().timeLeft).toBe(20);
    expect(t.e.answer(t.right())).toBe(false);
    t.e.togglePause();
    t.clock.advance(2_000);
    expect(t.s().timeLeft).toBe(18);
    t.detach();
    t.clock.advance(30_000);
    expect(t.s()).toMatchObject({ timeLeft: 18, answered: false, lives: 3 });
    t.e.attach();
    t.clock.advance(1_000);
    expect(t.s().timeLeft).toBe(17);
  });
});

describe("lives and the end", () => {
  it("hard: two hearts, no skip; a wrong answer and a time-out end the game 1.6 s later with no further question", async () => {
    const t = await game({ difficulty: "hard" });
    expect(t.s()).toMatchObject({ lives: 2, powerups: { "5050": 1, hint: 1, skip: 0, time: 1 } });
    expect(t.e.powerUp("skip")).toBe(false);
    expect(t.e.answer(t.wrong())).toBe(true);
    expect(t.s().streak).toBe(0);
    expect(t.e.next()).toBe(true);
    t.clock.advance(20_000);
    expect(t.s()).toMatchObject({ lives: 0, screen: "playing", curIdx: 1 });
    expect(t.e.canNext()).toBe(false);
    expect(t.e.next()).toBe(false);
    t.clock.advance(END_DELAY_MS - 1);
    expect(t.s().screen).toBe("playing");
    t.clock.advance(1);
    expect(t.s()).toMatchObject({ screen: "gameover", curIdx: 1, finalVerse: "\"Jesus wept.\" — John 11:35" });
    expect(t.clock.pending).toBe(0);
  });

  it("the end button inside the 1.6 s ends the game once", async () => {
    const t = await game({ difficulty: "hard" });
    t.e.answer(t.wrong());
    t.e.next();
    t.e.answer(t.wrong());
    t.e.end();
    t.e.start();
    const playing = t.s();
    t.clock.advance(END_DELAY_MS);
    expect(t.s().screen).toBe("playing");
    expect(t.s().gameQs).toBe(playing.gameQs);
  });

  it("the win tune plays above 100 points; the last question's Next goes to the results", async () => {
    const t = await game({ length: 10 });
    for (let i = 0; i < 10; i++) {
      t.e.answer(t.right());
      expect(t.e.isLastQuestion()).toBe(i === 9);
      t.e.next();
    }
    expect(t.s()).toMatchObject({ screen: "gameover", score: 150, answeredCount: 10, bestStreak: 10 });
    expect(t.sound.calls.at(-1)).toBe(tones("win"));
  });

  it("sound off plays no tone", async () => {
    const clock = new ManualClock();
    const sound = new RecordingSound();
    const e = new TriviaEngine({ clock, random: Math.random, sound }, { loadBank: async () => BANK, storage: null });
    e.attach();
    await e.ready;
    e.toggleSound();
    e.start();
    e.answer(0);
    clock.advance(30_000);
    expect(sound.calls).toEqual([]);
  });
});

describe("power-ups", () => {
  it("skip leaves lives, streak and Completed alone", async () => {
    const t = await game();
    t.e.answer(t.right());
    t.e.next();
    t.clock.advance(3_000);
    expect(t.e.powerUp("skip")).toBe(true);
    expect(t.s()).toMatchObject({ answered: true, lives: 3, streak: 1, answeredCount: 1, totalTime: 0, powerups: { skip: 1 } });
    expect(t.s().feedback.msg).toMatch(/^⏭️ Skipped! The answer was: /);
    t.clock.advance(30_000);
    expect(t.s().lives).toBe(3);
  });

  it("50/50 locks two wrong options, which cannot be chosen; hint shows once; nothing works once answered", async () => {
    const t = await game();
    expect(t.e.powerUp("5050")).toBe(true);
    const locked = t.s().lockedOptions;
    expect(locked).toHaveLength(2);
    expect(locked).not.toContain(t.right());
    expect(t.e.powerUp("5050")).toBe(false);
    expect(t.e.answer(locked[0])).toBe(false);
    expect(t.e.powerUp("hint")).toBe(true);
    expect(t.e.powerUp("hint")).toBe(false);
    expect(t.s()).toMatchObject({ showHint: true, powerups: { "5050": 1, hint: 2 } });
    t.e.answer(t.right());
    expect(t.e.powerUp("time")).toBe(false);
    expect(t.e.answer(t.right())).toBe(false);
    expect(t.s().score).toBe(15);
  });
});

describe("players and questions", () => {
  it("three players take turns 1, 2, 3, 1 on one score; a second Next during the toast does nothing", async () => {
    const t = await game({ players: 3 });
    const seen = [t.s().currentPlayer];
    for (let i = 0; i < 3; i++) {
      t.e.answer(t.right());
      expect(t.e.next()).toBe(true);
      expect(t.e.getSnapshot().toast).toBe((i + 1) % 3 + 1);
      expect(t.e.next()).toBe(false);
      t.clock.advance(TOAST_MS);
      expect(t.e.getSnapshot().toast).toBe(0);
      seen.push(t.s().currentPlayer);
    }
    expect(seen).toEqual([1, 2, 3, 1]);
    expect(t.s()).toMatchObject({ curIdx: 3, score: 45, streak: 3 });
  });

  it("a category pool shorter than the length plays every question once", async () => {
    const t = await game({ category: "people", length: 10 });
    expect([...t.s().gameQs].sort((a, b) => a - b)).toEqual([24, 25, 26, 27, 28, 29]);
  });

  it('"nt" with length 500 plays the 500 New Testament records of the shipped bank once each; its state stays small', async () => {
    const bank = await loadTriviaBank();
    const t = await game({ category: "nt", length: 500, bank });
    const qs = t.s().gameQs;
    expect(new Set(qs).size).toBe(500);
    expect(qs.every((i) => bank[i].cat === "nt")).toBe(true);
    expect(JSON.stringify(t.s()).length).toBeLessThan(8 * 1024);
  }, 120_000);
});

describe("the leaderboard", () => {
  it("a blank name is refused; an eleventh score drops the lowest; equal scores keep their order", async () => {
    const t = await game();
    t.e.end();
    t.e.setName("   ");
    expect(t.e.save()).toBe(false);
    expect(t.storage.map.has(LEADERBOARD_KEY)).toBe(false);
    t.e.setName("Ann the very long name");
    expect(t.e.save()).toBe(true);
    expect(t.s().screen).toBe("leaderboard");
    expect(t.e.getSnapshot().leaderboard).toEqual([{ name: "Ann the very", score: 0, date: 1_000 }]);
    for (let i = 0; i < 10; i++) saveScore(t.storage, `p${i}`, 10 + i * 10, i);
    saveScore(t.storage, "tie", 50, 99);
    expect(readLeaderboard(t.storage).map((e) => e.name)).toEqual(["p9", "p8", "p7", "p6", "p5", "p4", "tie", "p3", "p2", "p1"]);
    expect(t.e.save()).toBe(false);
  });

  it.each([["not JSON", "{oops"], ["an object", '{"name":"x"}'], ["a bad entry", '[{"name":"a","score":5,"date":1},{"name":2,"score":"x"}]'], ["a fraction", '[{"name":"a","score":5.5,"date":1}]']])(
    "%s in storage reads as empty and the next save writes a clean list",
    (_what, text) => {
      const storage = new MemoryStorage();
      storage.setItem(LEADERBOARD_KEY, text);
      expect(readLeaderboard(storage)).toEqual([]);
      saveScore(storage, "Bo", 20, 5);
      expect(JSON.parse(storage.getItem(LEADERBOARD_KEY)!)).toEqual([{ name: "Bo", score: 20, date: 5 }]);
    },
  );
});
