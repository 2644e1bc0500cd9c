// The animal-sounds quiz: the age band and question count, the shuffled deck, the four choices of
// each question, the score, and the step timer that moves from loading to the first question and
// from an answer to the next. The console plays each animal (its sound file, or its tone steps when
// it has none or the file fails) and speaks the answer; the outputs get the state keys only.
import type { TimerId } from "../../core/clock";
import { PageLogger } from "../../core/PageLogger";
import { Listeners, type EngineDeps, type GameEngine } from "../frame/engine";
import type { ToneStep as PlayedTone } from "../frame/sound";
import { randomInt, shuffled } from "../random";
import { ANIMAL_BANDS, ANIMALS, bandAnimals, toneSteps, type AnimalBandKey, type AnimalEntry, type ToneStep } from "./animals";

export type AnimalScreen = "menu" | "loading" | "playing" | "gameover" | "library";

export interface AnimalSettings {
  ageGroup: AnimalBandKey;
  questionCount: number;
  isSoundEnabled: boolean;
}

export interface AnimalFeedback {
  show: boolean;
  ok: boolean;
  msg: string;
}

export interface AnimalState {
  [key: string]: unknown;
  screen: AnimalScreen;
  settings: AnimalSettings;
  deck: AnimalEntry[];
  curIdx: number;
  score: number;
  answered: boolean;
  choices: AnimalEntry[];
  feedback: AnimalFeedback | null;
  currentSoundText: string;
  selectedAnimalName: string | null;
}

export const ANIMALS_GAME_ID = "game:animal-sounds";
export const LOADING_MS = 1500;
export const NEXT_QUESTION_MS = 2500;
export const POINTS_PER_ANSWER = 10;
/** How the answer is spoken: a little slower and higher than the voice's own. */
export const ANSWER_VOICE = { rate: 0.9, pitch: 1.2 } as const;

export const INITIAL_ANIMAL_STATE: Readonly<AnimalState> = Object.freeze({
  screen: "menu",
  settings: Object.freeze({ ageGroup: "5-6", questionCount: 8, isSoundEnabled: true }) as AnimalSettings,
  deck: Object.freeze([]) as unknown as AnimalEntry[],
  curIdx: 0,
  score: 0,
  answered: false,
  choices: Object.freeze([]) as unknown as AnimalEntry[],
  feedback: null,
  currentSoundText: "",
  selectedAnimalName: null,
});

export interface GameOverVerdict {
  emoji: string;
  title: string;
  text: string;
  confetti: boolean;
}

/** The game-over line for a score out of a number of questions. */
export function verdict(score: number, questions: number): GameOverVerdict {
  const share = questions > 0 ? score / (questions * POINTS_PER_ANSWER) : 0;
  if (share < 0.5) return { emoji: "🌱", title: "Good Effort!", text: "Keep listening to the animals! 🦁", confetti: false };
  if (share < 0.8) return { emoji: "⭐", title: "Well Done!", text: "You know your jungle sounds! 🦊", confetti: true };
  return { emoji: "🏆", title: "Amazing!", text: "You're a true jungle expert! 🌿", confetti: true };
}

/** The steps of the table in the form the sound service plays: each at its offset, gain 0.3, a 0.1 s tail. */
export function playedTones(steps: readonly ToneStep[]): PlayedTone[] {
  return steps.map((s) => ({
    freq: s.freq,
    ...(s.freq2 !== undefined ? { freq2: s.freq2 } : {}),
    duration: s.dur,
    start: s.start,
    wave: s.type ?? "sine",
    level: 0.3,
    tail: 0.1,
  }));
}

export type AnimalLog = Pick<typeof PageLogger, "warn" | "error">;

export interface AnimalEngineOptions {
  log?: AnimalLog;
  /** The sound setting the game starts with (on); the game has no control for it. */
  soundEnabled?: boolean;
}

export class AnimalEngine implements GameEngine<AnimalState> {
  readonly gameId = ANIMALS_GAME_ID;
  private listeners = new Listeners();
  private stepTimer: TimerId | null = null;
  private playingFile: string | null = null;
  private state: AnimalState;
  private readonly log: AnimalLog;

  constructor(
    private readonly deps: EngineDeps,
    opts: AnimalEngineOptions = {},
  ) {
    this.log = opts.log ?? PageLogger;
    this.state = { ...INITIAL_ANIMAL_STATE, settings: { ...INITIAL_ANIMAL_STATE.settings, isSoundEnabled: opts.soundEnabled ?? true } };
  }

  getSnapshot(): AnimalState {
    return this.state;
  }
  getState(): AnimalState {
    return this.state;
  }
  subscribe(listener: () => void): () => void {
    return this.listeners.add(listener);
  }
  /** The game takes no keys. */
  key(): boolean {
    return false;
  }

  private set(patch: Partial<AnimalState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.emit();
  }

  private cancelStep(): void {
    this.deps.clock.clearTimeout(this.stepTimer);
    this.stepTimer = null;
  }

  private step(ms: number, fn: () => void): void {
    this.cancelStep();
    this.stepTimer = this.deps.clock.setTimeout(() => {
      this.stepTimer = null;
      fn();
    }, ms);
  }

  /** An age card: the band and its question count. */
  chooseBand(key: AnimalBandKey): void {
    const band = ANIMAL_BANDS.find((b) => b.key === key);
    if (!band || this.state.screen !== "menu") return;
    this.set({ settings: { ...this.state.settings, ageGroup: band.key, questionCount: band.questions } });
  }

  start(): void {
    const { screen, settings } = this.state;
    if (screen !== "menu" && screen !== "gameover") return;
    this.cancelStep();
    const deck = shuffled(bandAnimals(settings.ageGroup), this.deps.random).slice(0, settings.questionCount);
    this.set({ score: 0, curIdx: 0, deck, choices: [], feedback: null, answered: false, selectedAnimalName: null, currentSoundText: "", screen: "loading" });
    this.step(LOADING_MS, () => {
      this.set({ screen: "playing" });
      this.question(0);
    });
  }

  private question(i: number): void {
    const animal = this.state.deck[i];
    if (!animal) return;
    const random = this.deps.random;
    const poolNames = new Set(ANIMAL_BANDS.find((b) => b.key === this.state.settings.ageGroup)?.pool ?? []);
    let others = ANIMALS.filter((a) => poolNames.has(a.name) && a.name !== animal.name);
    if (others.length < 3) others = ANIMALS.filter((a) => a.name !== animal.name);
    const choices = shuffled([...shuffled(others, random).slice(0, 3), animal], random);
    const currentSoundText = animal.sounds[randomInt(random, 0, animal.sounds.length - 1)];
    this.set({ curIdx: i, answered: false, selectedAnimalName: null, feedback: null, currentSoundText, choices });
    this.play(animal);
  }

  /** The player's pick among the four choices. */
  answer(name: string): void {
    const s = this.state;
    const animal = s.deck[s.curIdx];
    if (s.screen !== "playing" || s.answered || !animal || !s.choices.some((c) => c.name === name)) return;
    const right = name === animal.name;
    this.set({
      answered: true,
      selectedAnimalName: name,
      score: s.score + (right ? POINTS_PER_ANSWER : 0),
      feedback: right ? { show: true, ok: true, msg: `Yes! It's a ${animal.name}!` } : { show: true, ok: false, msg: `Oops! That was actually a ${animal.name}!` },
    });
    this.speak(right ? `Excellent! That is a ${animal.name}!` : `Oh no! That was actually a ${animal.name}!`);
    this.play(animal);
    this.step(NEXT_QUESTION_MS, () => {
      const next = this.state.curIdx + 1;
      if (next >= this.state.deck.length) this.set({ screen: "gameover" });
      else this.question(next);
    });
  }

  /** The large button: the question's animal again. */
  hearAgain(): void {
    const animal = this.state.deck[this.state.curIdx];
    if (this.state.screen === "playing" && animal) this.play(animal);
  }

  openGallery(): void {
    if (this.state.screen === "menu") this.set({ screen: "library" });
  }

  closeGallery(): void {
    if (this.state.screen === "library") this.set({ screen: "menu" });
  }

  /** A gallery card. */
  playByName(name: string): void {
    const animal = ANIMALS.find((a) => a.name === name);
    if (animal) this.play(animal);
  }

  home(): void {
    this.silence();
    this.set({ screen: "menu" });
  }

  dispose(): void {
    this.silence();
  }

  private silence(): void {
    this.cancelStep();
    this.playingFile = null;
    this.deps.sound.stopAll();
  }

  private speak(text: string): void {
    if (this.state.settings.isSoundEnabled) this.deps.sound.speak(text, ANSWER_VOICE);
  }

  private play(animal: AnimalEntry): void {
    if (!this.state.settings.isSoundEnabled) return;
    const sound = this.deps.sound;
    const file = animal.soundFile;
    if (!file) return this.synthesise(animal.name);
    if (this.playingFile && this.playingFile !== file) sound.stopEffect(this.playingFile);
    this.playingFile = file;
    sound.effect(file, {
      onError: (error) => {
        this.log.warn("[AnimalSounds] MP3 playback failed, falling back to synthesis:", String(error));
        // A failure that lands after the game went home or moved on plays nothing.
        if (this.playingFile === file) {
          this.playingFile = null;
          this.synthesise(animal.name);
        }
      },
    });
  }

  private synthesise(name: string): void {
    this.deps.sound.tones(playedTones(toneSteps(name)), {
      onError: (error) => this.log.error("[AnimalSounds] Audio Synthesis Error:", String(error)),
    });
  }
}
