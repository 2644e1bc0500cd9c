import { describe, expect, it } from "vitest";
import { loadSoundRecipes } from "../../../scripts/game-sounds.mjs";
import { ANIMAL_BANDS, ANIMALS, bandAnimals, TONE_NAMES, toneSteps } from "./animals";

const ORDER = ["Cat", "Dog", "Cow", "Duck", "Lion", "Frog", "Elephant", "Monkey", "Horse", "Bee", "Snake", "Wolf", "Owl",
  "Cricket", "Pig", "Sheep", "Chicken", "Dolphin", "Turkey", "Crow", "Donkey", "Rooster", "Goat", "Bear", "Tiger", "Mouse",
  "Rabbit", "Fox", "Squirrel", "Penguin", "Parrot", "Goose", "Dove", "Eagle", "Swan", "Peacock", "Flamingo", "Bat", "Whale",
  "Seal", "Otter", "Deer", "Zebra", "Giraffe", "Hippo", "Rhino", "Gorilla", "Camel", "Llama", "Raccoon"];

describe("animal table", () => {
  it("holds the 50 animals in quiz order, each with an emoji and three sound words in capitals", () => {
    expect(ANIMALS.map((a) => a.name)).toEqual(ORDER);
    for (const a of ANIMALS) {
      expect(a.emoji, a.name).toMatch(/\p{Extended_Pictographic}/u);
      expect(a.sounds, a.name).toHaveLength(3);
      for (const s of a.sounds) expect(s, a.name).toBe(s.toUpperCase());
      expect(a.sound_desc, a.name).toMatch(/^[a-z]+$/);
    }
  });

  it("draws the three pools of 18, 28 and 35 from the table", () => {
    expect(ANIMAL_BANDS.map((b) => [b.key, b.questions, b.pool.length])).toEqual([["3-4", 8, 18], ["5-6", 10, 28], ["7-9", 12, 35]]);
    for (const b of ANIMAL_BANDS) {
      expect(new Set(b.pool).size).toBe(b.pool.length);
      expect(bandAnimals(b.key).map((a) => a.name).sort()).toEqual([...b.pool].sort());
    }
  });

  it("gives every animal and the default 1 to 5 playable tone steps", () => {
    expect([...TONE_NAMES].sort()).toEqual([...ORDER, "default"].sort());
    expect(toneSteps("default")).toEqual([{ freq: 440, dur: 0.5, start: 0, type: "sine" }]);
    expect(toneSteps("Unicorn")).toBe(toneSteps("default"));
    for (const name of TONE_NAMES) {
      const steps = toneSteps(name);
      expect(steps.length, name).toBeGreaterThanOrEqual(1);
      expect(steps.length, name).toBeLessThanOrEqual(5);
      for (const s of steps) {
        for (const f of [s.freq, s.freq2 ?? s.freq]) {
          expect(f, name).toBeGreaterThanOrEqual(20);
          expect(f, name).toBeLessThanOrEqual(20000);
        }
        expect(s.dur, name).toBeGreaterThan(0);
        expect(s.start, name).toBeGreaterThanOrEqual(0);
        expect(["sine", "square", "sawtooth", undefined], name).toContain(s.type);
      }
    }
    expect(toneSteps("Bee")).toEqual([{ freq: 260, dur: 1.4, start: 0, type: "square" }]);
  });

  it("points exactly the first 22 animals at a sound file the build renders", () => {
    const built = new Set(loadSoundRecipes().map((r) => r.path));
    ANIMALS.forEach((a, i) => {
      if (i < 22) {
        expect(a.soundFile, a.name).toBe(`assets/games/play_sound/sounds/${a.name.toLowerCase()}-synth.mp3`);
        expect(built.has(a.soundFile!), a.name).toBe(true);
      } else expect(a.soundFile, a.name).toBeUndefined();
    });
    expect([...built].filter((p) => p.includes("/play_sound/"))).toHaveLength(22);
  });
});
