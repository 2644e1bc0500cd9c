// The live poll's engine: the launched question and answers, the recorded picks with their undo
// history, the set-up form and the 400 ms flash of a recorded pick. The history and the form stay
// in the console; only the state keys go to the outputs.
import type { TimerId } from "../../core/clock";
import { Listeners, type EngineDeps, type GameEngine } from "../frame/engine";

export type PollPhase = "setup" | "voting" | "results";

export interface PollState {
  [key: string]: unknown;
  phase: PollPhase;
  question: string;
  options: string[];
  optionCount: number;
  votes: number[];
  totalVotes: number;
  isDarkMode: boolean;
}

export interface PollForm {
  question: string;
  answers: [string, string, string, string];
  count: number;
}

export interface PollSnapshot {
  state: PollState;
  form: PollForm;
  /** The option of the last recorded pick, or -1. */
  lastPick: number;
  /** The option flashing after a pick, or -1. */
  flash: number;
  historyLength: number;
}

export const POLL_LETTERS = ["A", "B", "C", "D"] as const;
export const POLL_COLOURS = ["#FF6B6B", "#FFD93D", "#6BCB77", "#4D96FF"] as const;
export const FLASH_MS = 400;

export const INITIAL_POLL_STATE: Readonly<PollState> = Object.freeze({
  phase: "setup",
  question: "",
  options: Object.freeze([]) as unknown as string[],
  optionCount: 4,
  votes: Object.freeze([]) as unknown as number[],
  totalVotes: 0,
  isDarkMode: true,
});

const KEY_OPTIONS: Record<string, number> = { "1": 0, "2": 1, "3": 2, "4": 3, a: 0, b: 1, c: 2, d: 3 };

/** Whether the form may launch: a question and at least two of the shown answers filled. */
export function canLaunch(form: PollForm): boolean {
  return form.question.trim() !== "" && launchedOptions(form).length >= 2;
}

export function launchedOptions(form: PollForm): string[] {
  return form.answers.slice(0, form.count).map((a) => a.trim()).filter((a) => a !== "");
}

/** Each option's share in whole percent (0 without votes); they need not add up to 100. */
export function percentages(votes: readonly number[], total: number): number[] {
  return votes.map((v) => (total > 0 ? Math.round((v / total) * 100) : 0));
}

/** The options with the highest count, when it is above 0. */
export function winners(votes: readonly number[]): number[] {
  const top = Math.max(0, ...votes);
  return top > 0 ? votes.flatMap((v, i) => (v === top ? [i] : [])) : [];
}

export class PollEngine implements GameEngine<PollSnapshot> {
  readonly gameId = "game:live-poll";
  private listeners = new Listeners();
  private history: number[] = [];
  private flashTimer: TimerId | null = null;
  private snap: PollSnapshot = {
    state: { ...INITIAL_POLL_STATE },
    form: { question: "", answers: ["", "", "", ""], count: 4 },
    lastPick: -1,
    flash: -1,
    historyLength: 0,
  };

  constructor(private readonly deps: EngineDeps) {}

  getSnapshot(): PollSnapshot {
    return this.snap;
  }
  getState(): PollState {
    return this.snap.state;
  }
  subscribe(listener: () => void): () => void {
    return this.listeners.add(listener);
  }

  private set(patch: Partial<PollSnapshot>, state?: Partial<PollState>): void {
    this.snap = { ...this.snap, ...patch, historyLength: this.history.length, ...(state ? { state: { ...this.snap.state, ...state } } : {}) };
    this.listeners.emit();
  }

  setQuestion(question: string): void {
    this.set({ form: { ...this.snap.form, question } });
  }
  setAnswer(index: number, text: string): void {
    const answers = [...this.snap.form.answers] as PollForm["answers"];
    if (index < 0 || index > 3) return;
    answers[index] = text;
    this.set({ form: { ...this.snap.form, answers } });
  }
  setCount(count: number): void {
    if (count < 2 || count > 4) return;
    this.set({ form: { ...this.snap.form, count } });
  }
  toggleTheme(): void {
    this.set({}, { isDarkMode: !this.snap.state.isDarkMode });
  }

  launch(): boolean {
    const form = this.snap.form;
    if (this.snap.state.phase !== "setup" || !canLaunch(form)) return false;
    const options = launchedOptions(form);
    this.history = [];
    this.set(
      { lastPick: -1, flash: -1 },
      { phase: "voting", question: form.question.trim(), options, optionCount: options.length, votes: options.map(() => 0), totalVotes: 0 },
    );
    return true;
  }

  pick(index: number): boolean {
    const s = this.snap.state;
    if (s.phase !== "voting" || index < 0 || index >= s.options.length) return false;
    this.history.push(index);
    const votes = s.votes.map((v, i) => (i === index ? v + 1 : v));
    this.deps.clock.clearTimeout(this.flashTimer);
    this.flashTimer = this.deps.clock.setTimeout(() => {
      this.flashTimer = null;
      this.set({ flash: -1 });
    }, FLASH_MS);
    this.set({ lastPick: index, flash: index }, { votes, totalVotes: s.totalVotes + 1 });
    return true;
  }

  undo(): boolean {
    const s = this.snap.state;
    if (s.phase !== "voting") return false;
    const index = this.history.pop();
    if (index === undefined) return false;
    const votes = s.votes.map((v, i) => (i === index ? Math.max(0, v - 1) : v));
    const last = this.history.length ? this.history[this.history.length - 1] : -1;
    this.set({ lastPick: last }, { votes, totalVotes: Math.max(0, s.totalVotes - 1) });
    return true;
  }

  end(): void {
    if (this.snap.state.phase !== "voting") return;
    this.set({ flash: -1 }, { phase: "results" });
  }

  startNew(): void {
    this.history = [];
    this.set({ lastPick: -1, flash: -1, form: { ...this.snap.form, question: "", answers: ["", "", "", ""] } }, { phase: "setup", question: "", options: [], votes: [], totalVotes: 0 });
  }

  key(key: string): boolean {
    if (this.snap.state.phase !== "voting") return false;
    const index = KEY_OPTIONS[key.length === 1 ? key.toLowerCase() : key];
    return index === undefined ? false : this.pick(index);
  }

  dispose(): void {
    this.deps.clock.clearTimeout(this.flashTimer);
    this.flashTimer = null;
  }
}
