// The tug-of-war match on the console: settings, turns, the two squads' questions, the clocks, the
// rope and its easing, feedback and banner timers, all on the injected clock and random source.
// The rope's target, the menu step, the topic search and the sample question stay in the engine;
// the outputs get the state keys only.
import type { TimerId } from "../../core/clock";
import { Listeners, type EngineDeps, type GameEngine } from "../frame/engine";
import { EMPTY_PROBLEM, generateMathProblem, type AgeGroup, type Difficulty, type MathProblem, type TopicId } from "./problems";

export type Side = "left" | "right";
export type TugStatus = "waiting" | "countdown" | "playing" | "finished";

export interface TugSettings {
  maxQuestions: number;
  turnDuration: number;
  matchDuration: number;
  ageGroup: AgeGroup;
  difficulty: Difficulty;
  topic: TopicId;
  teamAName: string;
  teamBName: string;
  isSoundEnabled: boolean;
}

export type ItemFlash = null | { side: Side; type: "correct" } | { side: Side; type: "wrong"; answer: number };
export type PerSide = { left: number; right: number };

export interface TugState {
  [key: string]: unknown;
  /** The status again, under the name the relay sends at once when it changes. */
  phase: TugStatus;
  gameStatus: TugStatus;
  countdown: number;
  isPaused: boolean;
  isMenuOpen: boolean;
  scores: PerSide;
  streaks: PerSide;
  /** The longest run of right answers of each squad in this match. */
  longestStreaks: PerSide;
  winner: Side | null;
  leftStunned: boolean;
  rightStunned: boolean;
  itemFlash: ItemFlash;
  activeSide: Side | null;
  leftProblem: MathProblem;
  rightProblem: MathProblem;
  currentTurn: Side;
  turnTimeLeft: number;
  matchTimeLeft: number;
  turnMessage: string;
  turnsCompleted: PerSide;
  ropeOffset: number;
  gameSettings: TugSettings;
}

export type MenuStep = 1 | 2 | 3;

export interface TugSnapshot {
  state: TugState;
  menuStep: MenuStep;
  search: string;
  sample: MathProblem;
  /** Where the rope is easing to. */
  ropeTarget: number;
}

export const ROPE_LIMIT = 50;
export const KNOCKOUT = 45;
export const PULL = 9;
export const RECOIL = 4;
export const EASE_MS = 16;
export const EASE_SHARE = 0.06;
export const SNAP = 0.15;
export const DECISIVE_MARGIN = 10;
export const RIGHT_FEEDBACK_MS = 900;
export const WRONG_FEEDBACK_MS = 1600;
export const BANNER_MS = 2000;
export const GO_MS = 800;
export const URGENT_SECONDS = 4;
export const NAME_LIMIT = 15;

export const MAX_QUESTIONS = [5, 10, 15, 20] as const;
export const TURN_DURATIONS = [10, 15, 20, 30, 45, 60] as const;
export const MATCH_DURATIONS = [0, 120, 300, 600] as const;

const SOUND_DIR = "assets/games/math_adventure/sounds";
export type TugSound = "bgm" | "success" | "fail" | "win" | "click";
export const tugSoundUrl = (name: TugSound) => `${SOUND_DIR}/${name}-synth.mp3`;
const SOUNDS: readonly TugSound[] = ["bgm", "success", "fail", "win", "click"];
/** How many times a squad's question is drawn again when it repeats the squad's last one. */
const REDRAWS = 20;

export const DEFAULT_SETTINGS: Readonly<TugSettings> = Object.freeze({
  maxQuestions: 10,
  turnDuration: 15,
  matchDuration: 0,
  ageGroup: "7-10",
  difficulty: "medium",
  topic: "mixed",
  teamAName: "ALPHA",
  teamBName: "OMEGA",
  isSoundEnabled: true,
});

/** The state keys that only count time: their ticks are not play (see `useStill`). */
export const TUG_CLOCKS: readonly string[] = ["turnTimeLeft", "matchTimeLeft"];

const zero = (): PerSide => ({ left: 0, right: 0 });

export const INITIAL_TUG_STATE: Readonly<TugState> = Object.freeze({
  phase: "waiting",
  gameStatus: "waiting",
  countdown: 3,
  isPaused: false,
  isMenuOpen: false,
  scores: zero(),
  streaks: zero(),
  longestStreaks: zero(),
  winner: null,
  leftStunned: false,
  rightStunned: false,
  itemFlash: null,
  activeSide: null,
  leftProblem: EMPTY_PROBLEM,
  rightProblem: EMPTY_PROBLEM,
  currentTurn: "left",
  turnTimeLeft: 15,
  matchTimeLeft: 0,
  turnMessage: "",
  turnsCompleted: zero(),
  ropeOffset: 0,
  gameSettings: DEFAULT_SETTINGS,
}) as TugState;

const other = (s: Side): Side => (s === "left" ? "right" : "left");
const clampRope = (v: number) => Math.max(-ROPE_LIMIT, Math.min(ROPE_LIMIT, v));
/** Upper case, at most 15 characters. */
export const squadName = (text: string) => text.toUpperCase().slice(0, NAME_LIMIT);
export const teamName = (settings: TugSettings, side: Side) => (side === "left" ? settings.teamAName : settings.teamBName);

/** The winner of a match that ends without a knockout: a decisive rope, else the better score, else a draw. */
export function decideWinner(ropeTarget: number, scores: PerSide): Side | null {
  if (Math.abs(ropeTarget) > DECISIVE_MARGIN) return ropeTarget > 0 ? "right" : "left";
  if (scores.left !== scores.right) return scores.left > scores.right ? "left" : "right";
  return null;
}

const KEYS: Record<string, [Side, number]> = { a: ["left", 0], s: ["left", 1], d: ["left", 2], j: ["right", 0], k: ["right", 1], l: ["right", 2] };

export class TugEngine implements GameEngine<TugSnapshot> {
  readonly gameId = "game:tug-of-war";
  private listeners = new Listeners();
  private snap: TugSnapshot;
  private countdownTimer: TimerId | null = null;
  private goTimer: TimerId | null = null;
  private tickTimer: TimerId | null = null;
  private easeTimer: TimerId | null = null;
  private feedbackTimer: TimerId | null = null;
  private bannerTimer: TimerId | null = null;
  private bgmOn = false;

  constructor(private readonly deps: EngineDeps) {
    this.snap = { state: { ...INITIAL_TUG_STATE }, menuStep: 1, search: "", sample: EMPTY_PROBLEM, ropeTarget: 0 };
    this.snap.sample = this.draw(DEFAULT_SETTINGS);
    deps.sound.preload(SOUNDS.map(tugSoundUrl));
  }

  getSnapshot(): TugSnapshot {
    return this.snap;
  }
  getState(): TugState {
    return this.snap.state;
  }
  subscribe(listener: () => void): () => void {
    return this.listeners.add(listener);
  }

  private get s(): TugState {
    return this.snap.state;
  }

  private set(state: Partial<TugState>, snap?: Partial<Omit<TugSnapshot, "state">>): void {
    const next = { ...this.s, ...state };
    next.phase = next.gameStatus;
    this.snap = { ...this.snap, ...snap, state: next };
    this.syncTimers();
    this.listeners.emit();
  }

  private sound(name: TugSound): void {
    if (this.s.gameSettings.isSoundEnabled) this.deps.sound.effect(tugSoundUrl(name));
  }

  private draw(settings: TugSettings, avoid?: string): MathProblem {
    let p = generateMathProblem(settings.ageGroup, settings.difficulty, settings.topic, this.deps.random);
    for (let i = 0; i < REDRAWS && avoid !== undefined && p.q === avoid; i++) p = generateMathProblem(settings.ageGroup, settings.difficulty, settings.topic, this.deps.random);
    return p;
  }

  private freshQuestions(): Pick<TugState, "leftProblem" | "rightProblem"> {
    const g = this.s.gameSettings;
    return { leftProblem: this.draw(g, this.s.leftProblem.q), rightProblem: this.draw(g, this.s.rightProblem.q) };
  }

  /**
   * The clocks and the music run exactly while the match plays unpaused; the easing too, but only
   * while the rope is away from its target: a rope at rest wakes nothing every 16 ms.
   */
  private syncTimers(): void {
    const { clock } = this.deps;
    const running = this.s.gameStatus === "playing" && !this.s.isPaused;
    const easing = running && this.s.ropeOffset !== this.snap.ropeTarget;
    if (running && this.tickTimer === null) this.tickTimer = clock.setInterval(() => this.tick(), 1000);
    if (!running) {
      clock.clearInterval(this.tickTimer);
      this.tickTimer = null;
    }
    if (easing && this.easeTimer === null) this.easeTimer = clock.setInterval(() => this.ease(), EASE_MS);
    if (!easing) {
      clock.clearInterval(this.easeTimer);
      this.easeTimer = null;
    }
    const music = running && this.s.gameSettings.isSoundEnabled;
    if (music && !this.bgmOn) this.deps.sound.effect(tugSoundUrl("bgm"), { loop: true });
    else if (!music && this.bgmOn) this.deps.sound.stopEffect(tugSoundUrl("bgm"));
    this.bgmOn = music;
  }

  private clearMatchTimers(): void {
    const { clock } = this.deps;
    clock.clearInterval(this.countdownTimer);
    clock.clearTimeout(this.goTimer);
    clock.clearTimeout(this.feedbackTimer);
    clock.clearTimeout(this.bannerTimer);
    this.countdownTimer = this.goTimer = this.feedbackTimer = this.bannerTimer = null;
  }

  // ---- match flow ----

  start(): void {
    this.clearMatchTimers();
    const g = this.s.gameSettings;
    this.set(
      {
        gameStatus: "countdown", countdown: 3, isPaused: false, isMenuOpen: false,
        scores: zero(), streaks: zero(), longestStreaks: zero(), turnsCompleted: zero(), winner: null,
        leftStunned: false, rightStunned: false, itemFlash: null, activeSide: null, turnMessage: "",
        currentTurn: "left", ropeOffset: 0, matchTimeLeft: g.matchDuration, turnTimeLeft: g.turnDuration,
        ...this.freshQuestions(),
      },
      { ropeTarget: 0 },
    );
    this.sound("click");
    this.countdownTimer = this.deps.clock.setInterval(() => {
      const n = Math.max(0, this.s.countdown - 1);
      this.set({ countdown: n });
      if (n > 0) return;
      this.deps.clock.clearInterval(this.countdownTimer);
      this.countdownTimer = null;
      this.goTimer = this.deps.clock.setTimeout(() => {
        this.goTimer = null;
        this.set({ gameStatus: "playing", turnTimeLeft: this.s.gameSettings.turnDuration });
      }, GO_MS);
    }, 1000);
  }

  private tick(): void {
    const s = this.s;
    this.set({ matchTimeLeft: Math.max(0, s.matchTimeLeft - 1), turnTimeLeft: Math.max(0, s.turnTimeLeft - 1) });
    if (this.s.gameSettings.matchDuration > 0 && this.s.matchTimeLeft === 0) return this.finish();
    if (this.s.turnTimeLeft === 0 && !this.s.itemFlash) this.timedOut();
  }

  private timedOut(): void {
    const side = this.s.currentTurn;
    this.sound("fail");
    this.set({ streaks: { ...this.s.streaks, [side]: 0 } }, { ropeTarget: clampRope(this.snap.ropeTarget + (side === "left" ? RECOIL : -RECOIL)) });
    this.turnChange();
  }

  private ease(): void {
    const t = this.snap.ropeTarget;
    const d = this.s.ropeOffset;
    const next = Math.abs(t - d) < SNAP ? t : d + (t - d) * EASE_SHARE;
    if (next === d) return;
    this.set({ ropeOffset: next });
    if (Math.abs(next) >= KNOCKOUT) this.finish(next > 0 ? "right" : "left");
  }

  private turnChange(): void {
    const s = this.s;
    const side = s.currentTurn;
    const next = other(side);
    const turnsCompleted = { ...s.turnsCompleted, [side]: s.turnsCompleted[side] + 1 };
    this.deps.clock.clearTimeout(this.bannerTimer);
    this.bannerTimer = this.deps.clock.setTimeout(() => {
      this.bannerTimer = null;
      this.set({ turnMessage: "" });
    }, BANNER_MS);
    this.set({
      turnsCompleted, currentTurn: next, turnTimeLeft: s.gameSettings.turnDuration,
      turnMessage: `${teamName(s.gameSettings, next)}'S TURN!`, ...this.freshQuestions(),
    });
    const max = s.gameSettings.maxQuestions;
    if (turnsCompleted.left >= max && turnsCompleted.right >= max) this.finish();
  }

  /** Ends the match: with a knockout's winner, or decided on the rope and the scores. */
  private finish(knockout?: Side): void {
    if (this.s.gameStatus !== "playing" && this.s.gameStatus !== "countdown") return;
    this.clearMatchTimers();
    const winner = knockout ?? decideWinner(this.snap.ropeTarget, this.s.scores);
    this.set({ gameStatus: "finished", winner, isMenuOpen: false, isPaused: false, itemFlash: null, activeSide: null, leftStunned: false, rightStunned: false, turnMessage: "" });
    this.sound(winner ? "win" : "success");
  }

  /** A squad picks an option (by its index among the three). */
  answer(side: Side, index: number): boolean {
    const s = this.s;
    const stunned = side === "left" ? s.leftStunned : s.rightStunned;
    if (s.gameStatus !== "playing" || s.isPaused || s.currentTurn !== side || stunned || s.itemFlash) return false;
    const problem = side === "left" ? s.leftProblem : s.rightProblem;
    const value = problem.options[index];
    if (value === undefined) return false;
    const toward = side === "left" ? -1 : 1;
    if (value === problem.a) {
      const streak = s.streaks[side] + 1;
      this.set(
        {
          itemFlash: { side, type: "correct" }, activeSide: side,
          scores: { ...s.scores, [side]: s.scores[side] + 1 },
          streaks: { ...s.streaks, [side]: streak },
          longestStreaks: { ...s.longestStreaks, [side]: Math.max(s.longestStreaks[side], streak) },
        },
        { ropeTarget: clampRope(this.snap.ropeTarget + toward * PULL) },
      );
      this.sound("success");
      this.feedbackTimer = this.deps.clock.setTimeout(() => {
        this.feedbackTimer = null;
        this.set({ activeSide: null, itemFlash: null });
        this.turnChange();
      }, RIGHT_FEEDBACK_MS);
    } else {
      this.set(
        { itemFlash: { side, type: "wrong", answer: problem.a }, streaks: { ...s.streaks, [side]: 0 }, [side === "left" ? "leftStunned" : "rightStunned"]: true },
        { ropeTarget: clampRope(this.snap.ropeTarget - toward * RECOIL) },
      );
      this.sound("fail");
      this.feedbackTimer = this.deps.clock.setTimeout(() => {
        this.feedbackTimer = null;
        this.set({ leftStunned: false, rightStunned: false, itemFlash: null });
        this.turnChange();
      }, WRONG_FEEDBACK_MS);
    }
    return true;
  }

  // ---- operator ----

  togglePause(): void {
    this.sound("click");
    this.set({ isPaused: !this.s.isPaused });
  }

  skip(): void {
    if (this.s.gameStatus !== "playing") return;
    this.sound("click");
    this.set({ ...this.freshQuestions(), turnTimeLeft: this.s.gameSettings.turnDuration });
  }

  /** The operator's "+1 pull" for a squad. */
  pull(side: Side): void {
    if (this.s.gameStatus !== "playing") return;
    this.set({}, { ropeTarget: clampRope(this.snap.ropeTarget + (side === "left" ? -PULL : PULL)) });
    this.sound("click");
  }

  end(): void {
    this.finish();
  }

  lobby(): void {
    this.clearMatchTimers();
    this.sound("click");
    this.set(
      {
        gameStatus: "waiting", isMenuOpen: true, isPaused: false, ropeOffset: 0, scores: zero(), streaks: zero(), longestStreaks: zero(),
        turnsCompleted: zero(), winner: null, currentTurn: "left", turnMessage: "", itemFlash: null, activeSide: null, leftStunned: false, rightStunned: false,
      },
      { ropeTarget: 0 },
    );
  }

  // ---- menu ----

  /** "⚙": opens the menu and pauses. */
  openMenu(): void {
    this.set({ isMenuOpen: true, isPaused: this.s.gameStatus === "playing" ? true : this.s.isPaused }, { sample: this.draw(this.s.gameSettings) });
  }

  /** "✕": closes the menu; a playing match goes on. */
  closeMenu(): void {
    this.set({ isMenuOpen: false, isPaused: this.s.gameStatus === "playing" ? false : this.s.isPaused });
  }

  abort(): void {
    this.set({ isMenuOpen: false });
    this.finish();
  }

  setMenuStep(step: MenuStep): void {
    this.set({}, { menuStep: step });
  }

  setSearch(search: string): void {
    this.set({}, { search });
  }

  updateSettings(patch: Partial<TugSettings>): void {
    const g: TugSettings = { ...this.s.gameSettings, ...patch };
    if (patch.teamAName !== undefined) g.teamAName = squadName(patch.teamAName);
    if (patch.teamBName !== undefined) g.teamBName = squadName(patch.teamBName);
    const reshape = patch.ageGroup !== undefined || patch.difficulty !== undefined || patch.topic !== undefined;
    const sample = reshape && (this.s.isMenuOpen || this.s.gameStatus === "waiting") ? this.draw(g) : this.snap.sample;
    this.set({ gameSettings: g }, { sample });
  }

  toggleSound(): void {
    this.updateSettings({ isSoundEnabled: !this.s.gameSettings.isSoundEnabled });
  }

  key(key: string): boolean {
    const k = key.length === 1 ? key.toLowerCase() : key;
    if (this.s.isMenuOpen) {
      if (k !== "Escape") return false;
      this.sound("click");
      this.closeMenu();
      return true;
    }
    if (k === "Escape") {
      this.sound("click");
      this.set({ isMenuOpen: true }, { sample: this.draw(this.s.gameSettings) });
      return true;
    }
    if (k === "p") {
      this.togglePause();
      return true;
    }
    const hit = KEYS[k];
    return hit ? this.answer(hit[0], hit[1]) : false;
  }

  dispose(): void {
    this.clearMatchTimers();
    const { clock } = this.deps;
    clock.clearInterval(this.tickTimer);
    clock.clearInterval(this.easeTimer);
    this.tickTimer = this.easeTimer = null;
    if (this.bgmOn) this.deps.sound.stopEffect(tugSoundUrl("bgm"));
    this.bgmOn = false;
  }
}
