// The animal-sounds table: the 50 animals in quiz order, the tone steps that imitate each
// one when no sound file plays, and the age bands with their pools.
import data from "./animals.json";

export interface AnimalEntry {
  name: string;
  emoji: string;
  /** Three sound words in capitals, one shown per question. */
  sounds: [string, string, string];
  sound_desc: string;
  /** The synthetic imitation rendered when the pages are built, where the animal has one. */
  soundFile?: string;
}

export type ToneWave = "sine" | "square" | "sawtooth";

/** One tone of an imitation: frequency (Hz), optional glide target, duration and start offset (s). */
export interface ToneStep {
  freq: number;
  freq2?: number;
  dur: number;
  start: number;
  type?: ToneWave;
}

export type AnimalBandKey = "3-4" | "5-6" | "7-9";

export interface AnimalBand {
  key: AnimalBandKey;
  label: string;
  difficulty: string;
  questions: number;
  pool: readonly string[];
}

export const ANIMALS = data.animals as AnimalEntry[];
const TONES = data.tones as Record<string, ToneStep[]>;

/** The tone steps of an animal, or those of "default" for a name without its own. */
export function toneSteps(name: string): readonly ToneStep[] {
  return TONES[name] ?? TONES.default;
}

/** Every name the tone table holds, "default" included. */
export const TONE_NAMES: readonly string[] = Object.keys(TONES);

export const ANIMAL_BANDS: readonly AnimalBand[] = [
  {
    key: "3-4", label: "🐣 3–4", difficulty: "very easy", questions: 8,
    pool: ["Cat", "Dog", "Cow", "Duck", "Lion", "Frog", "Pig", "Sheep", "Chicken", "Horse", "Goat", "Mouse", "Bear",
      "Rabbit", "Tiger", "Elephant", "Monkey", "Bee"],
  },
  {
    key: "5-6", label: "🦊 5–6", difficulty: "easy", questions: 10,
    pool: ["Cat", "Dog", "Cow", "Duck", "Lion", "Frog", "Elephant", "Monkey", "Horse", "Bee", "Snake", "Pig", "Sheep",
      "Chicken", "Goat", "Bear", "Tiger", "Mouse", "Fox", "Owl", "Wolf", "Penguin", "Parrot", "Goose", "Rabbit",
      "Squirrel", "Rooster", "Dove"],
  },
  {
    key: "7-9", label: "🦁 7–9", difficulty: "medium", questions: 12,
    pool: ["Wolf", "Owl", "Cricket", "Dolphin", "Turkey", "Crow", "Donkey", "Rooster", "Elephant", "Monkey", "Bee",
      "Snake", "Whale", "Seal", "Camel", "Deer", "Zebra", "Giraffe", "Hippo", "Rhino", "Gorilla", "Eagle", "Bat", "Dove",
      "Swan", "Raccoon", "Llama", "Otter", "Flamingo", "Peacock", "Fox", "Penguin", "Parrot", "Goose", "Squirrel"],
  },
];

/** The animals of a band's pool, in table order. */
export function bandAnimals(key: AnimalBandKey): AnimalEntry[] {
  const pool = new Set(ANIMAL_BANDS.find((b) => b.key === key)?.pool ?? []);
  return ANIMALS.filter((a) => pool.has(a.name));
}
