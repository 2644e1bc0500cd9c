// Guess the word on the console: the set-up (age band, topic, time limit), the round (word pick
// without repeats, letter guesses, hints, hearts, the clock) and the score over the rounds, on the
// injected clock and random source. The round-over lock stays in the engine.
import type { TimerId } from "../../core/clock";
import { Listeners, type EngineDeps, type GameEngine } from "../frame/engine";
import { randomInt } from "../random";
import { wordList, type WordBand, type WordCategory, type WordItem } from "./words";

export type GuessScreen = "menu" | "playing" | "gameover";

export interface AgeBand {
  key: WordBand;
  label: string;
  longest: number;
  hints: number;
  attempts: number;
  timer: number;
  icon: string;
  tagline: string;
}

export const AGE_BANDS: readonly AgeBand[] = [
  { key: 3, label: "3-4", longest: 4, hints: 3, attempts: 8, timer: 60, icon: "🐣", tagline: "Easy peasy!" },
  { key: 6, label: "5-6", longest: 6, hints: 2, attempts: 7, timer: 45, icon: "🦊", tagline: "Getting there!" },
  { key: 8, label: "7-9", longest: 10, hints: 2, attempts: 6, timer: 30, icon: "🦁", tagline: "Challenge me!" },
];

export const CATEGORIES: readonly { id: WordCategory; label: string; icon: string }[] = [
  { id: "animals", label: "Animals", icon: "🐘" },
  { id: "food", label: "Food", icon: "🍕" },
  { id: "toys", label: "Toys", icon: "🧸" },
  { id: "nature", label: "Nature", icon: "🌸" },
];

export interface GuessSettings {
  ageGroup: WordBand;
  category: WordCategory;
  maxAttempts: number;
  hints: number;
  timer: number;
}

export interface GuessState {
  [key: string]: unknown;
  /** The screen again, under the name the relay sends at once when it changes. */
  phase: GuessScreen;
  screen: GuessScreen;
  settings: GuessSettings;
  wordItem: WordItem | null;
  revealed: boolean[];
  guesses: string[];
  hintsLeft: number;
  score: number;
  addedScore: number;
  won: boolean;
  usedWords: string[];
  isSoundEnabled: boolean;
  timeRemaining: number;
}

export const TIMER_MIN = 10;
export const TIMER_MAX = 120;
export const TIMER_STEP = 5;
export const END_DELAY_MS = 800;

const SOUND_DIR = "assets/games/guess_the_word/sounds";
export type GuessSound = "bgm" | "success" | "fail" | "win" | "click";
export const guessSoundUrl = (name: GuessSound) => `${SOUND_DIR}/${name}-synth.mp3`;
const SOUNDS: readonly GuessSound[] = ["bgm", "success", "fail", "win", "click"];

export const DEFAULT_GUESS_SETTINGS: Readonly<GuessSettings> = Object.freeze({ ageGroup: 6, category: "animals", maxAttempts: 7, hints: 2, timer: 45 });

/** The state keys that only count time: their ticks are not play (see `useStill`). */
export const GUESS_CLOCKS: readonly string[] = ["timeRemaining"];

export const INITIAL_GUESS_STATE: Readonly<GuessState> = Object.freeze({
  phase: "menu",
  screen: "menu",
  settings: DEFAULT_GUESS_SETTINGS,
  wordItem: null,
  revealed: [],
  guesses: [],
  hintsLeft: 2,
  score: 0,
  addedScore: 0,
  won: false,
  usedWords: [],
  isSoundEnabled: true,
  timeRemaining: 45,
}) as GuessState;

const isLetter = (ch: string) => /^[a-z]$/i.test(ch);

export function bandOf(key: number): AgeBand {
  return AGE_BANDS.find((b) => b.key === key) ?? AGE_BANDS[1];
}

/** The guessed letters that the word does not hold. */
export function wrongGuesses(word: string, guesses: readonly string[]): string[] {
  const w = word.toLowerCase();
  return guesses.filter((g) => !w.includes(g));
}

/** A won round's points: 100 less 10 for each wrong letter, at least 10. */
export function roundPoints(wrong: number): number {
  return Math.max(10, 100 - 10 * wrong);
}

export class GuessEngine implements GameEngine<GuessState> {
  readonly gameId = "game:guess-the-word";
  private listeners = new Listeners();
  private state: GuessState = { ...INITIAL_GUESS_STATE };
  private locked = false;
  private clockTimer: TimerId | null = null;
  private endTimer: TimerId | null = null;
  private bgmOn = false;

  constructor(private readonly deps: EngineDeps) {
    deps.sound.preload(SOUNDS.map(guessSoundUrl));
  }

  getSnapshot(): GuessState {
    return this.state;
  }
  getState(): GuessState {
    return this.state;
  }
  subscribe(listener: () => void): () => void {
    return this.listeners.add(listener);
  }

  private set(patch: Partial<GuessState>): void {
    const next = { ...this.state, ...patch };
    next.phase = next.screen;
    this.state = next;
    const music = next.screen === "playing" && next.isSoundEnabled;
    if (music && !this.bgmOn) this.deps.sound.effect(guessSoundUrl("bgm"), { loop: true });
    else if (!music && this.bgmOn) this.deps.sound.stopEffect(guessSoundUrl("bgm"));
    this.bgmOn = music;
    this.listeners.emit();
  }

  private sound(name: GuessSound): void {
    if (this.state.isSoundEnabled) this.deps.sound.effect(guessSoundUrl(name));
  }

  private stopClock(): void {
    this.deps.clock.clearInterval(this.clockTimer);
    this.clockTimer = null;
  }

  // ---- set-up ----

  /** An age card: the band's wrong-guess limit, hints and time limit come with it. */
  setAge(key: WordBand): void {
    const band = bandOf(key);
    this.set({ settings: { ...this.state.settings, ageGroup: band.key, maxAttempts: band.attempts, hints: band.hints, timer: band.timer } });
  }

  setCategory(category: WordCategory): void {
    this.set({ settings: { ...this.state.settings, category } });
  }

  /** "-" / "+": the time limit in steps of 5 s within 10 to 120 s. */
  stepTimer(direction: -1 | 1): void {
    const timer = Math.max(TIMER_MIN, Math.min(TIMER_MAX, this.state.settings.timer + direction * TIMER_STEP));
    this.set({ settings: { ...this.state.settings, timer } });
  }

  toggleSound(): void {
    this.sound("click");
    this.set({ isSoundEnabled: !this.state.isSoundEnabled });
  }

  // ---- rounds ----

  private pick(): { item: WordItem; usedWords: string[] } {
    const { category, ageGroup } = this.state.settings;
    const list = wordList(category, ageGroup);
    const used = new Set(this.state.usedWords.map((w) => w.toLowerCase()));
    const fresh = list.filter((w) => !used.has(w.word.toLowerCase()));
    if (fresh.length > 0) {
      const item = fresh[randomInt(this.deps.random, 0, fresh.length - 1)];
      return { item, usedWords: [...this.state.usedWords, item.word.toLowerCase()] };
    }
    // Every word of the list has been played: start the list again, but not with the word just played.
    const all = list.length ? list : wordList("animals", 3);
    const short = all.filter((w) => w.word.length <= bandOf(ageGroup).longest);
    let pool = short.length ? short : all;
    const last = (this.state.wordItem?.word ?? this.state.usedWords.at(-1) ?? "").toLowerCase();
    if (pool.length > 1) pool = pool.filter((w) => w.word.toLowerCase() !== last);
    const item = pool[randomInt(this.deps.random, 0, pool.length - 1)];
    return { item, usedWords: [item.word.toLowerCase()] };
  }

  /** "Let's Play! 🚀" and "▶ Next Word!". */
  newRound(): void {
    this.sound("click");
    this.deps.clock.clearTimeout(this.endTimer);
    this.endTimer = null;
    this.stopClock();
    const { item, usedWords } = this.pick();
    this.locked = false;
    this.set({
      screen: "playing", wordItem: item, usedWords, revealed: [...item.word].map((ch) => !isLetter(ch)), guesses: [],
      hintsLeft: this.state.settings.hints, won: false, addedScore: 0, timeRemaining: this.state.settings.timer,
    });
    this.clockTimer = this.deps.clock.setInterval(() => this.tick(), 1000);
  }

  private tick(): void {
    if (this.state.screen !== "playing") return this.stopClock();
    if (this.state.timeRemaining <= 1) {
      this.stopClock();
      this.set({ timeRemaining: 0 });
      this.lose();
      return;
    }
    this.set({ timeRemaining: this.state.timeRemaining - 1 });
  }

  private canPlay(): boolean {
    return this.state.screen === "playing" && !!this.state.wordItem && !this.locked;
  }

  guess(letter: string): boolean {
    const x = letter.toLowerCase();
    if (!this.canPlay() || !isLetter(x) || this.state.guesses.includes(x)) return false;
    const word = this.state.wordItem!.word.toLowerCase();
    const guesses = [...this.state.guesses, x];
    if (word.includes(x)) {
      this.sound("success");
      const revealed = this.state.revealed.map((r, i) => r || word[i] === x);
      this.set({ guesses, revealed });
      if (revealed.every(Boolean)) this.win();
    } else {
      this.sound("fail");
      this.set({ guesses });
      if (wrongGuesses(word, guesses).length >= this.state.settings.maxAttempts) this.lose();
    }
    return true;
  }

  /** "💡 Hint!": reveals every place of one hidden letter, without counting a guess. */
  hint(): void {
    if (!this.canPlay() || this.state.hintsLeft <= 0) return;
    const word = this.state.wordItem!.word.toLowerCase();
    const hidden = this.state.revealed.flatMap((r, i) => (r ? [] : [i]));
    if (!hidden.length) return;
    this.sound("click");
    const letter = word[hidden[randomInt(this.deps.random, 0, hidden.length - 1)]];
    const revealed = this.state.revealed.map((r, i) => r || word[i] === letter);
    this.set({ revealed, hintsLeft: this.state.hintsLeft - 1 });
    if (revealed.every(Boolean)) this.win();
  }

  private endRound(patch: Partial<GuessState>): void {
    this.locked = true;
    this.stopClock();
    this.set(patch);
    this.endTimer = this.deps.clock.setTimeout(() => {
      this.endTimer = null;
      this.set({ screen: "gameover" });
    }, END_DELAY_MS);
  }

  private win(): void {
    if (this.locked) return;
    this.sound("win");
    const points = roundPoints(wrongGuesses(this.state.wordItem!.word, this.state.guesses).length);
    this.endRound({ won: true, addedScore: points, score: this.state.score + points });
  }

  private lose(): void {
    if (this.locked) return;
    this.endRound({ won: false, addedScore: 0 });
  }

  /** "🏠 Home": back to the set-up; the score and the played words stay. */
  home(): void {
    this.sound("click");
    this.stopClock();
    this.deps.clock.clearTimeout(this.endTimer);
    this.endTimer = null;
    this.set({ screen: "menu" });
  }

  key(key: string): boolean {
    return key.length === 1 && this.state.screen === "playing" ? this.guess(key) : false;
  }

  dispose(): void {
    this.stopClock();
    this.deps.clock.clearTimeout(this.endTimer);
    this.endTimer = null;
    if (this.bgmOn) this.deps.sound.stopEffect(guessSoundUrl("bgm"));
    this.bgmOn = false;
  }
}
