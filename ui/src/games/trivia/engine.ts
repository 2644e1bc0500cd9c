// The Bible trivia engine: set-up, the question clock, answers, power-ups, lives, players, the
// game end and the leaderboard. The chosen questions travel as indexes into the bank, which the
// console and every output load alike. The set-up step, the next-player toast and the name being
// typed stay in the console.
import type { TimerId } from "../../core/clock";
import { Listeners, type EngineDeps, type GameEngine } from "../frame/engine";
import type { ToneStep } from "../frame/sound";
import { randomInt, shuffled } from "../random";
import { loadTriviaBank, triviaIndexes, type TriviaBank } from "./bank";
import { CLOSING_VERSES } from "./closingVerses";
import { NAME_MAX, pageStorage, readLeaderboard, saveScore, type LeaderboardEntry, type LeaderboardStorage } from "./leaderboard";
import type { TriviaCategory } from "./types";

export const TRIVIA_ID = "game:bible-trivia";

export type TriviaScreen = "menu" | "playing" | "gameover" | "leaderboard";
export type CategoryId = TriviaCategory | "all";
export type DifficultyId = "easy" | "medium" | "hard";
export type PowerUpId = "5050" | "hint" | "skip" | "time";
export type ToneName = "click" | "correct" | "wrong" | "tick" | "powerup" | "win" | "pause";

export const CATEGORIES: readonly { id: CategoryId; name: string; icon: string; blurb: string }[] = [
  { id: "all", name: "All Books", icon: "✨", blurb: "Genesis to Revelation" },
  { id: "ot", name: "Old Testament", icon: "📜", blurb: "Law, history & prophets" },
  { id: "nt", name: "New Testament", icon: "✝️", blurb: "Gospels to Revelation" },
  { id: "people", name: "Bible Heroes", icon: "👑", blurb: "The people behind the story" },
];

export const CATEGORY_DOTS: Record<TriviaCategory, string> = { ot: "#e67e22", nt: "#2ecc71", people: "#9b59b6" };

export interface Difficulty {
  id: DifficultyId;
  label: string;
  blurb: string;
  lives: number;
  powerups: Record<PowerUpId, number>;
}

export const DIFFICULTIES: readonly Difficulty[] = [
  { id: "easy", label: "EASY", blurb: "3 lives · gentle pace", lives: 3, powerups: { "5050": 2, hint: 3, skip: 2, time: 3 } },
  { id: "medium", label: "MEDIUM", blurb: "3 lives · balanced", lives: 3, powerups: { "5050": 1, hint: 2, skip: 1, time: 2 } },
  { id: "hard", label: "HARD", blurb: "2 lives · no mercy", lives: 2, powerups: { "5050": 1, hint: 1, skip: 0, time: 1 } },
];

export const POWER_UPS: readonly { id: PowerUpId; icon: string; label: string }[] = [
  { id: "5050", icon: "⚡", label: "50/50" },
  { id: "hint", icon: "💡", label: "Hint" },
  { id: "skip", icon: "⏭️", label: "Skip" },
  { id: "time", icon: "⏰", label: "+10s" },
];

export const TURN_DURATIONS = [15, 20, 30, 60] as const;
export const LENGTHS = [10, 30, 50, 100, 250, 500] as const;
export const PLAYER_COUNTS = [1, 2, 3, 4] as const;
export const EXTRA_SECONDS = 10;
export const END_DELAY_MS = 1600;
export const TOAST_MS = 2000;
export const WIN_SCORE = 100;
export const RIGHT_MESSAGES = ["🌟 Amazing!", "✅ Perfect!", "🎉 Great Job!", "🔥 On Fire!"] as const;

const sine = (freq: number, duration: number, level: number, start?: number): ToneStep => ({ freq, duration, wave: "sine", level, start });

export const TONES: Record<ToneName, readonly ToneStep[]> = {
  click: [sine(500, 0.05, 0.1)],
  correct: [sine(523, 0.08, 0.2, 0), sine(659, 0.08, 0.2, 0.08), sine(784, 0.2, 0.2, 0.16)],
  wrong: [{ freq: 200, duration: 0.2, wave: "sawtooth", level: 0.15, start: 0 }, { freq: 140, duration: 0.3, wave: "sawtooth", level: 0.15, start: 0.18 }],
  tick: [{ freq: 1200, duration: 0.03, wave: "square", level: 0.05 }],
  powerup: [sine(440, 0.1, 0.2, 0), sine(880, 0.2, 0.2, 0.1)],
  win: [523, 659, 784, 1047].map((f, i) => sine(f, 0.4, 0.2, i * 0.15)),
  pause: [sine(300, 0.2, 0.1)],
};

export interface TriviaSettings {
  category: CategoryId;
  difficulty: DifficultyId;
  turnDuration: number;
  maxQuestions: number;
  isSoundEnabled: boolean;
  playerCount: number;
}

export interface TriviaState {
  [key: string]: unknown;
  screen: TriviaScreen;
  settings: TriviaSettings;
  /** The chosen questions, as indexes into the bank. */
  gameQs: number[];
  curIdx: number;
  score: number;
  lives: number;
  streak: number;
  bestStreak: number;
  timeLeft: number;
  answered: boolean;
  totalTime: number;
  answeredCount: number;
  powerups: Record<PowerUpId, number>;
  showHint: boolean;
  feedback: { show: boolean; ok: boolean; msg: string };
  finalVerse: string;
  lockedOptions: number[];
  currentPlayer: number;
  isPaused: boolean;
}

export interface TriviaSnapshot {
  state: TriviaState;
  /** The console's set-up step, 1 to 3. */
  step: number;
  /** The player the next-player toast announces, or 0 while none shows. */
  toast: number;
  /** The bank, once loaded; null before, and after a load that failed. */
  bank: TriviaBank | null;
  bankError: string;
  /** The name typed on the results screen. */
  name: string;
  /** Whether this game's score has been saved. */
  saved: boolean;
  leaderboard: LeaderboardEntry[];
}

export const DEFAULT_SETTINGS: Readonly<TriviaSettings> = Object.freeze({
  category: "all",
  difficulty: "easy",
  turnDuration: 20,
  maxQuestions: 10,
  isSoundEnabled: true,
  playerCount: 1,
});

/** The state keys that only count time: their ticks are not play (see `useStill`). */
export const TRIVIA_CLOCKS: readonly string[] = ["timeLeft"];

export const INITIAL_TRIVIA_STATE: Readonly<TriviaState> = Object.freeze({
  screen: "menu",
  settings: DEFAULT_SETTINGS as TriviaSettings,
  gameQs: Object.freeze([]) as unknown as number[],
  curIdx: 0,
  score: 0,
  lives: 3,
  streak: 0,
  bestStreak: 0,
  timeLeft: 20,
  answered: false,
  totalTime: 0,
  answeredCount: 0,
  powerups: Object.freeze({ "5050": 1, hint: 2, skip: 1, time: 2 }) as Record<PowerUpId, number>,
  showHint: false,
  feedback: Object.freeze({ show: false, ok: true, msg: "" }) as TriviaState["feedback"],
  finalVerse: "",
  lockedOptions: Object.freeze([]) as unknown as number[],
  currentPlayer: 1,
  isPaused: false,
});

export function difficultyOf(id: unknown): Difficulty {
  return DIFFICULTIES.find((d) => d.id === id) ?? DIFFICULTIES[0];
}

/** Points for a right answer: the base points scaled by the share of the clock left, plus a half. */
export function answerPoints(pts: number, timeLeft: number, turnDuration: number): number {
  return Math.round(pts * (timeLeft / turnDuration + 0.5));
}

export interface TriviaRank {
  icon: string;
  title: string;
  text: string;
}

export function rankOf(score: number): TriviaRank {
  if (score < 50) return { icon: "📖", title: "Keep Reading!", text: "Every explorer starts somewhere!" };
  if (score < 150) return { icon: "🌟", title: "Well Done!", text: "You know many Bible stories!" };
  if (score < 250) return { icon: "👑", title: "Super Scholar!", text: "Your wisdom is growing!" };
  return { icon: "🏆", title: "Bible Champion!", text: "Incredible knowledge!" };
}

/** Whole seconds per answered question; a game with none answered divides by one. */
export function averageSpeed(totalTime: number, answeredCount: number): number {
  return Math.round(totalTime / (answeredCount || 1));
}

export interface TriviaOptions {
  /** Where the bank comes from (the generated chunk by default). */
  loadBank?: () => Promise<TriviaBank>;
  storage?: LeaderboardStorage | null;
  verses?: readonly string[];
}

export class TriviaEngine implements GameEngine<TriviaSnapshot> {
  readonly gameId = TRIVIA_ID;
  private listeners = new Listeners();
  private ticker: TimerId | null = null;
  private endTimer: TimerId | null = null;
  private toastTimer: TimerId | null = null;
  /** The seconds the current question has been given, its extra time included. */
  private granted = 0;
  private disposed = false;
  /** Console views showing the game; while there is none the clock holds (see `attach`). */
  private views = 0;
  private readonly storage: LeaderboardStorage | null;
  private readonly verses: readonly string[];
  private snap: TriviaSnapshot = {
    state: { ...INITIAL_TRIVIA_STATE },
    step: 1,
    toast: 0,
    bank: null,
    bankError: "",
    name: "",
    saved: false,
    leaderboard: [],
  };
  /** Settles once the bank has loaded or failed. */
  readonly ready: Promise<void>;

  constructor(
    private readonly deps: EngineDeps,
    opts: TriviaOptions = {},
  ) {
    this.storage = opts.storage === undefined ? pageStorage() : opts.storage;
    this.verses = opts.verses ?? CLOSING_VERSES;
    this.ready = (opts.loadBank ?? loadTriviaBank)().then(
      (bank) => {
        if (!this.disposed) this.set({ bank, bankError: "" });
      },
      (e: unknown) => {
        if (!this.disposed) this.set({ bankError: `The question bank could not be loaded: ${e instanceof Error ? e.message : String(e)}` });
      },
    );
  }

  getSnapshot(): TriviaSnapshot {
    return this.snap;
  }
  getState(): TriviaState {
    return this.snap.state;
  }
  subscribe(listener: () => void): () => void {
    return this.listeners.add(listener);
  }
  /** Mouse only: the game takes no keys. */
  key(): boolean {
    return false;
  }

  /** How many questions a category card offers. */
  count(category: CategoryId): number {
    return this.snap.bank ? triviaIndexes(this.snap.bank, category).length : 0;
  }

  private set(patch: Partial<TriviaSnapshot>, state?: Partial<TriviaState>): void {
    this.snap = { ...this.snap, ...patch, ...(state ? { state: { ...this.snap.state, ...state } } : {}) };
    this.listeners.emit();
  }

  private tone(name: ToneName): void {
    if (this.snap.state.settings.isSoundEnabled) this.deps.sound.tones(TONES[name]);
  }

  private stopTimers(): void {
    const c = this.deps.clock;
    c.clearInterval(this.ticker);
    c.clearTimeout(this.endTimer);
    c.clearTimeout(this.toastTimer);
    this.ticker = this.endTimer = this.toastTimer = null;
  }

  // ---- set-up ----

  setStep(step: number): void {
    if (this.snap.state.screen === "menu" && step >= 1 && step <= 3) this.set({ step });
  }

  private setting(patch: Partial<TriviaSettings>): void {
    if (this.snap.state.screen !== "menu") return;
    this.set({}, { settings: { ...this.snap.state.settings, ...patch } });
  }
  setCategory(category: CategoryId): void {
    if (CATEGORIES.some((c) => c.id === category)) this.setting({ category });
  }
  setDifficulty(difficulty: DifficultyId): void {
    if (DIFFICULTIES.some((d) => d.id === difficulty)) this.setting({ difficulty });
  }
  setTurnDuration(turnDuration: number): void {
    if ((TURN_DURATIONS as readonly number[]).includes(turnDuration)) this.setting({ turnDuration });
  }
  setMaxQuestions(maxQuestions: number): void {
    if ((LENGTHS as readonly number[]).includes(maxQuestions)) this.setting({ maxQuestions });
  }
  setPlayerCount(playerCount: number): void {
    if ((PLAYER_COUNTS as readonly number[]).includes(playerCount)) this.setting({ playerCount });
  }
  toggleSound(): void {
    this.setting({ isSoundEnabled: !this.snap.state.settings.isSoundEnabled });
  }

  // ---- the game ----

  /** Starts a game with the current settings ("START ADVENTURE!" and "Play Again"); false before the bank is in. */
  start(): boolean {
    const bank = this.snap.bank;
    const s = this.snap.state;
    if (!bank || (s.screen !== "menu" && s.screen !== "gameover")) return false;
    this.stopTimers();
    this.tone("click");
    const pool = triviaIndexes(bank, s.settings.category);
    const gameQs = shuffled(pool, this.deps.random).slice(0, s.settings.maxQuestions);
    if (gameQs.length === 0) return false;
    const diff = difficultyOf(s.settings.difficulty);
    this.set(
      { toast: 0, saved: false, name: "" },
      { screen: "playing", gameQs, curIdx: 0, score: 0, streak: 0, bestStreak: 0, totalTime: 0, answeredCount: 0, currentPlayer: 1, isPaused: false, lives: diff.lives, powerups: { ...diff.powerups }, finalVerse: "" },
    );
    this.beginQuestion(0);
    return true;
  }

  private beginQuestion(curIdx: number, patch: Partial<TriviaState> = {}): void {
    const turn = this.snap.state.settings.turnDuration;
    this.granted = turn;
    this.deps.clock.clearInterval(this.ticker);
    this.ticker = this.deps.clock.setInterval(() => this.tick(), 1000);
    this.set({ toast: 0 }, { ...patch, curIdx, answered: false, showHint: false, feedback: { show: false, ok: true, msg: "" }, lockedOptions: [], timeLeft: turn });
  }

  /**
   * A console view shows the game until the returned function is called. The engine outlives its
   * views (a tab switch, another card previewed); while no view shows it, nothing reaches the
   * outputs and nobody can answer, so the question clock holds where it is.
   */
  attach(): () => void {
    this.views++;
    let attached = true;
    return () => {
      if (attached) this.views--;
      attached = false;
    };
  }

  private tick(): void {
    const s = this.snap.state;
    if (s.isPaused || this.views === 0) return;
    const timeLeft = Math.max(0, s.timeLeft - 1);
    this.set({}, { timeLeft });
    if (s.screen !== "playing" || s.answered) return;
    if (timeLeft >= 1 && timeLeft <= 5) this.tone("tick");
    if (timeLeft === 0) this.timeOut();
  }

  /** The bank record of the current question, when the bank is in. */
  current() {
    const s = this.snap.state;
    return this.snap.bank?.[s.gameQs[s.curIdx]];
  }

  private stopClock(): void {
    this.deps.clock.clearInterval(this.ticker);
    this.ticker = null;
  }

  private loseLife(patch: Partial<TriviaState>): void {
    const lives = Math.max(0, this.snap.state.lives - 1);
    this.set({}, { ...patch, lives, streak: 0 });
    if (lives === 0 && this.endTimer === null) {
      this.endTimer = this.deps.clock.setTimeout(() => {
        this.endTimer = null;
        this.end();
      }, END_DELAY_MS);
    }
  }

  private timeOut(): void {
    const s = this.snap.state;
    const q = this.current();
    this.stopClock();
    this.tone("wrong");
    this.loseLife({
      answered: true,
      totalTime: s.totalTime + this.granted,
      answeredCount: s.answeredCount + 1,
      feedback: { show: true, ok: false, msg: `⏰ Time's up! The answer was: ${q ? q.opts[q.ans] : ""}` },
    });
  }

  /** Answers with option i; refused once answered, while paused, for a locked option or off the quiz. */
  answer(i: number): boolean {
    const s = this.snap.state;
    const q = this.current();
    if (s.screen !== "playing" || s.answered || s.isPaused || !q || i < 0 || i > 3 || s.lockedOptions.includes(i)) return false;
    this.stopClock();
    const base = { answered: true, totalTime: s.totalTime + Math.max(0, this.granted - s.timeLeft), answeredCount: s.answeredCount + 1 };
    if (i === q.ans) {
      this.tone("correct");
      const streak = s.streak + 1;
      const msg = RIGHT_MESSAGES[randomInt(this.deps.random, 0, RIGHT_MESSAGES.length - 1)];
      this.set({}, {
        ...base,
        score: s.score + answerPoints(q.pts, s.timeLeft, s.settings.turnDuration),
        streak,
        bestStreak: Math.max(s.bestStreak, streak),
        feedback: { show: true, ok: true, msg },
      });
    } else {
      this.tone("wrong");
      this.loseLife({ ...base, feedback: { show: true, ok: false, msg: `❌ Not quite! The answer was: ${q.opts[q.ans]}` } });
    }
    return true;
  }

  /** Uses a power-up; refused once answered, while paused, when used up, or when it would change nothing. */
  powerUp(p: PowerUpId): boolean {
    const s = this.snap.state;
    const q = this.current();
    if (s.screen !== "playing" || s.answered || s.isPaused || !q || !(s.powerups[p] > 0)) return false;
    // A second 50/50 or hint on one question would only spend the power-up.
    if ((p === "5050" && s.lockedOptions.length > 0) || (p === "hint" && s.showHint)) return false;
    this.tone("powerup");
    const powerups = { ...s.powerups, [p]: s.powerups[p] - 1 };
    switch (p) {
      case "5050": {
        const wrong = [0, 1, 2, 3].filter((k) => k !== q.ans);
        this.set({}, { powerups, lockedOptions: shuffled(wrong, this.deps.random).slice(0, 2).sort((a, b) => a - b) });
        break;
      }
      case "hint":
        this.set({}, { powerups, showHint: true });
        break;
      case "skip":
        this.stopClock();
        this.set({}, { powerups, answered: true, feedback: { show: true, ok: false, msg: `⏭️ Skipped! The answer was: ${q.opts[q.ans]}` } });
        break;
      case "time":
        this.granted += EXTRA_SECONDS;
        this.set({}, { powerups, timeLeft: s.timeLeft + EXTRA_SECONDS });
        break;
    }
    return true;
  }

  /** Whether "Next" shows: on the quiz once answered, while lives remain and no toast shows. */
  canNext(): boolean {
    const s = this.snap.state;
    return s.screen === "playing" && s.answered && s.lives > 0 && this.snap.toast === 0;
  }

  isLastQuestion(): boolean {
    const s = this.snap.state;
    return s.curIdx + 1 >= s.gameQs.length;
  }

  next(): boolean {
    if (!this.canNext()) return false;
    const s = this.snap.state;
    this.tone("click");
    if (this.isLastQuestion()) {
      this.end();
      return true;
    }
    const players = s.settings.playerCount;
    if (players > 1) {
      const player = (s.currentPlayer % players) + 1;
      this.set({ toast: player });
      this.toastTimer = this.deps.clock.setTimeout(() => {
        this.toastTimer = null;
        this.beginQuestion(this.snap.state.curIdx + 1, { currentPlayer: player });
      }, TOAST_MS);
    } else {
      this.beginQuestion(s.curIdx + 1);
    }
    return true;
  }

  /** Ends the game (once): the closing verse, the results screen and, above 100 points, the win tune. */
  end(): void {
    const s = this.snap.state;
    if (s.screen !== "playing") return;
    this.stopTimers();
    const finalVerse = this.verses.length ? this.verses[randomInt(this.deps.random, 0, this.verses.length - 1)] : "";
    this.set({ toast: 0, saved: false }, { screen: "gameover", finalVerse, isPaused: false });
    if (s.score > WIN_SCORE) this.tone("win");
  }

  togglePause(): void {
    if (this.snap.state.screen !== "playing") return;
    this.tone("pause");
    this.set({}, { isPaused: !this.snap.state.isPaused });
  }

  quitToMenu(): void {
    if (this.snap.state.screen !== "playing") return;
    this.tone("click");
    this.stopTimers();
    this.set({ toast: 0, step: 1 }, { screen: "menu", isPaused: false });
  }

  mainMenu(): void {
    const screen = this.snap.state.screen;
    if (screen !== "gameover" && screen !== "leaderboard") return;
    this.stopTimers();
    this.set({ step: 1 }, { screen: "menu" });
  }

  setName(name: string): void {
    this.set({ name: name.slice(0, NAME_MAX) });
  }

  /** Saves the score under the typed name and shows the leaderboard; refused for a blank name. */
  save(): boolean {
    const s = this.snap.state;
    if (s.screen !== "gameover" || this.snap.saved) return false;
    const list = saveScore(this.storage, this.snap.name, s.score, this.deps.clock.now());
    if (!list) return false;
    this.set({ saved: true, leaderboard: list }, { screen: "leaderboard" });
    return true;
  }

  /** The stored leaderboard, read afresh. */
  readLeaderboard(): LeaderboardEntry[] {
    return readLeaderboard(this.storage);
  }

  dispose(): void {
    this.disposed = true;
    this.stopTimers();
  }
}
