import { describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import { RecordingSound } from "../frame/sound";
import { GuessEngine, guessSoundUrl, type GuessSettings } from "./engine";
import { wordList, type WordBand, type WordCategory } from "./words";

/** An engine whose next random draw is set by the test (a pick of index i of n is (i + 0.5) / n). */
function setup(age: WordBand = 6, category: WordCategory = "animals", patch: Partial<GuessSettings> = {}) {
  const clock = new ManualClock(0);
  const sound = new RecordingSound();
  let next = 0.5;
  const engine = new GuessEngine({ clock, random: () => next, sound });
  engine.setAge(age);
  engine.setCategory(category);
  if (patch.timer) while (engine.getState().settings.timer > patch.timer) engine.stepTimer(-1);
  const s = () => engine.getState();
  /** Starts a round with a chosen word of the current list (among the words not yet played). */
  const roundWith = (word: string) => {
    const used = new Set(s().usedWords);
    const fresh = wordList(s().settings.category, s().settings.ageGroup).filter((w) => !used.has(w.word));
    const i = fresh.findIndex((w) => w.word === word);
    expect(i, word).toBeGreaterThanOrEqual(0);
    next = (i + 0.5) / fresh.length;
    engine.newRound();
    expect(s().wordItem?.word).toBe(word);
  };
  const setNext = (v: number) => void (next = v);
  return { clock, sound, engine, s, roundWith, setNext };
}

const wrongLetters = (word: string, n: number) => [..."zqxjvkwyfbgmpuhdcilnoaesrt"].filter((l) => !word.includes(l)).slice(0, n);

describe("guess the word", () => {
  it('"yo-yo" starts with its hyphen shown and is won by y and o', () => {
    const t = setup(6, "toys");
    t.roundWith("yo-yo");
    expect(t.s().revealed).toEqual([false, false, true, false, false]);
    t.engine.guess("y");
    expect(t.s().won).toBe(false);
    t.engine.guess("O");
    expect([t.s().won, t.s().addedScore, t.s().guesses]).toEqual([true, 100, ["y", "o"]]);
    expect(t.s().screen).toBe("playing");
    t.clock.advance(800);
    expect(t.s().screen).toBe("gameover");
  });

  it.each([
    ["two wrong letters give 80 points", 6, 2, 80],
    ["seven wrong letters give 30 (band 3 allows eight)", 3, 7, 30],
  ] as const)("%s", (_what, age, wrong, points) => {
    const t = setup(age, "animals");
    const word = wordList("animals", age)[0].word;
    t.roundWith(word);
    for (const l of wrongLetters(word, wrong)) t.engine.guess(l);
    for (const l of new Set(word)) t.engine.guess(l);
    expect([t.s().won, t.s().addedScore, t.s().score]).toEqual([true, points, points]);
  });

  it("a hint that reveals the last hidden letter wins without adding a guess", () => {
    const t = setup(3, "animals");
    t.roundWith("cat");
    t.engine.guess("c");
    t.engine.guess("a");
    t.engine.hint();
    expect([t.s().won, t.s().guesses, t.s().hintsLeft, t.s().addedScore]).toEqual([true, ["c", "a"], 2, 100]);
  });

  it("a repeated letter changes nothing, hearts included", () => {
    const t = setup(3, "animals");
    t.roundWith("cat");
    t.engine.guess("z");
    const before = t.s();
    expect(t.engine.guess("z")).toBe(false);
    expect(t.engine.key("Z")).toBe(false);
    expect(t.s()).toBe(before);
  });

  it("after every word of a list is played the next round starts the list afresh, not with the word just played", () => {
    const t = setup(3, "animals");
    const list = wordList("animals", 3);
    for (let i = 0; i < list.length; i++) {
      t.setNext(0);
      t.engine.newRound();
      t.engine.home();
    }
    expect(new Set(t.s().usedWords).size).toBe(list.length);
    const last = t.s().wordItem!.word;
    // Point the draw at the word just played: it is not among the choices.
    t.setNext((list.findIndex((w) => w.word === last) + 0.5) / list.length);
    t.engine.newRound();
    expect(t.s().wordItem!.word).not.toBe(last);
    expect(t.s().usedWords).toEqual([t.s().wordItem!.word]);
  });

  it("the clock at 1 s loses on its next tick", () => {
    const t = setup(6, "animals", { timer: 10 });
    t.engine.newRound();
    t.clock.advance(9000);
    expect([t.s().timeRemaining, t.s().screen]).toEqual([1, "playing"]);
    t.clock.advance(1000);
    expect([t.s().timeRemaining, t.s().won, t.s().addedScore]).toEqual([0, false, 0]);
    expect(t.engine.guess("e")).toBe(false);
    t.clock.advance(800);
    expect(t.s().screen).toBe("gameover");
  });

  it.each([
    ["the last guess first", true],
    ["the clock first", false],
  ])("clock and last guess together end the round once: %s", (_what, guessFirst) => {
    const t = setup(3, "animals", { timer: 10 });
    t.roundWith("cat");
    t.engine.guess("c");
    t.engine.guess("a");
    t.clock.advance(9000);
    const last = () => t.engine.guess("t");
    if (guessFirst) last();
    t.clock.advance(1000);
    if (!guessFirst) last();
    t.clock.advance(5000);
    const ends = t.sound.calls.filter((c) => c === `effect ${guessSoundUrl("win")}`).length;
    expect([t.s().screen, t.s().won, t.s().score, ends]).toEqual(guessFirst ? ["gameover", true, 100, 1] : ["gameover", false, 0, 0]);
  });

  it("loses when the wrong letters reach the band's limit; home keeps the score and the played words", () => {
    const t = setup(8, "nature");
    t.engine.newRound();
    const word = t.s().wordItem!.word;
    for (const l of wrongLetters(word, 6)) t.engine.guess(l);
    expect([t.s().won, t.s().guesses.length]).toEqual([false, 6]);
    expect(t.engine.guess(word[0])).toBe(false);
    t.engine.home();
    expect([t.s().screen, t.s().usedWords]).toEqual(["menu", [word]]);
    expect(t.sound.calls.slice(-2)).toEqual([`effect ${guessSoundUrl("click")}`, `stop ${guessSoundUrl("bgm")}`]);
  });
});
