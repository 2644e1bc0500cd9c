import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ManualClock } from "../../core/clock";
import FrameView, { type GameViewProps } from "../frame/GameView";
import PLAY from "./play";
import { createGamesHub, GamesHubContext } from "../frame/hub";
import type { RelayedState } from "../frame/relay";
import { createPageSound, RecordingSound, type SoundService } from "../frame/sound";
import { seededRandom } from "../random";
import { ANIMAL_BANDS, ANIMALS, toneSteps, type AnimalBandKey } from "./animals";
import { AnimalEngine, playedTones, verdict, type AnimalState } from "./engine";

/** The frame with this game, as the catalogue's surface gives it. */
const GameView = (p: Omit<GameViewProps, "play">) => <FrameView {...p} play={PLAY} />;

afterEach(cleanup);

class LogRecord {
  readonly lines: string[] = [];
  warn = (m: string, d?: unknown) => void this.lines.push(`warn ${m} ${d ?? ""}`);
  error = (m: string, d?: unknown) => void this.lines.push(`error ${m} ${d ?? ""}`);
}

function game(seed = 7, opts: { soundEnabled?: boolean; sound?: SoundService } = {}) {
  const clock = new ManualClock(0);
  const sound = new RecordingSound();
  const log = new LogRecord();
  const e = new AnimalEngine({ clock, random: seededRandom(seed), sound: opts.sound ?? sound }, { log, soundEnabled: opts.soundEnabled });
  return { e, clock, sound, log, s: () => e.getState() };
}

const pool = (key: AnimalBandKey) => new Set(ANIMAL_BANDS.find((b) => b.key === key)!.pool);
const answerOf = (s: AnimalState) => s.deck[s.curIdx].name;
const wrongOf = (s: AnimalState) => s.choices.find((c) => c.name !== answerOf(s))!.name;

/** Starts and waits out the loading screen. */
function begin(t: ReturnType<typeof game>, band?: AnimalBandKey) {
  if (band) t.e.chooseBand(band);
  t.e.start();
  expect(t.s().screen).toBe("loading");
  t.clock.advance(1499);
  expect(t.s().screen).toBe("loading");
  t.clock.advance(1);
  expect(t.s().screen).toBe("playing");
}

/** Answers every question, right where `right(i)` says so. */
function playThrough(t: ReturnType<typeof game>, right: (i: number) => boolean) {
  for (let i = 0; t.s().screen === "playing"; i++) {
    const s = t.s();
    t.e.answer(right(i) ? answerOf(s) : wrongOf(s));
    t.clock.advance(2500);
  }
}

describe("the animal quiz engine", () => {
  it.each([
    ["the initial settings", undefined, "5-6", 8],
    ["the 5-6 card", "5-6", "5-6", 10],
    ["the 3-4 card", "3-4", "3-4", 8],
    ["the 7-9 card", "7-9", "7-9", 12],
  ] as const)("%s: a deck of the band's count drawn from its pool, no animal twice", (_what, card, band, count) => {
    const t = game();
    begin(t, card);
    const { deck } = t.s();
    expect(deck).toHaveLength(count);
    expect(new Set(deck.map((a) => a.name)).size).toBe(count);
    for (const a of deck) expect(pool(band).has(a.name), a.name).toBe(true);
  });

  it("band 3-4 offers only its own 18 animals: four distinct choices holding the answer, on every question of many games", () => {
    for (let seed = 1; seed <= 20; seed++) {
      const t = game(seed);
      begin(t, "3-4");
      for (let i = 0; t.s().screen === "playing"; i++) {
        const s = t.s();
        const names = s.choices.map((c) => c.name);
        expect(new Set(names).size).toBe(4);
        expect(names).toContain(answerOf(s));
        for (const n of names) expect(pool("3-4").has(n), n).toBe(true);
        expect(s.deck[s.curIdx].sounds).toContain(s.currentSoundText);
        t.e.answer(names[i % 4]);
        t.clock.advance(2500);
      }
    }
  });

  it("a right answer scores 10 and a wrong one 0; the next question comes 2.5 s later; a second answer counts nothing", () => {
    const t = game();
    begin(t);
    const first = t.s();
    t.e.answer(answerOf(first));
    expect(t.s()).toMatchObject({ answered: true, score: 10, selectedAnimalName: answerOf(first), feedback: { show: true, ok: true, msg: `Yes! It's a ${answerOf(first)}!` } });
    t.e.answer(wrongOf(first));
    expect(t.s().score).toBe(10);
    t.clock.advance(2499);
    expect(t.s().curIdx).toBe(0);
    t.clock.advance(1);
    expect(t.s()).toMatchObject({ curIdx: 1, answered: false, feedback: null, selectedAnimalName: null });
    const second = t.s();
    t.e.answer(wrongOf(second));
    expect(t.s()).toMatchObject({ score: 10, feedback: { ok: false, msg: `Oops! That was actually a ${answerOf(second)}!` } });
  });

  it.each([
    ["a perfect 7-9 game", () => true, 120, "Amazing!", true],
    ["5 right of 12", (i: number) => i < 5, 50, "Good Effort!", false],
    ["8 right of 12", (i: number) => i % 3 !== 0, 80, "Well Done!", true],
  ])("%s ends on game over with its score and verdict", (_what, right, score, title, confetti) => {
    const t = game(3);
    begin(t, "7-9");
    playThrough(t, right);
    expect(t.s()).toMatchObject({ screen: "gameover", score });
    expect(verdict(score, 12)).toMatchObject({ title, confetti });
    t.e.start();
    expect(t.s()).toMatchObject({ screen: "loading", score: 0, curIdx: 0 });
  });

  it("home during the 2.5 s cancels the step timer and the speech; nothing moves afterwards", () => {
    const t = game();
    begin(t);
    t.e.answer(answerOf(t.s()));
    expect(t.clock.pending).toBe(1);
    t.sound.calls.length = 0;
    t.e.home();
    expect(t.clock.pending).toBe(0);
    expect(t.sound.calls).toEqual(["stopAll"]);
    t.clock.advance(10_000);
    expect(t.s().screen).toBe("menu");
    expect(t.sound.calls).toEqual(["stopAll"]);
    // The same when the engine is dropped during loading.
    t.e.start();
    t.e.dispose();
    expect(t.clock.pending).toBe(0);
  });

  it("the gallery opens from setup and goes back to it", () => {
    const t = game();
    t.e.openGallery();
    expect(t.s().screen).toBe("library");
    t.e.start();
    expect(t.s().screen).toBe("library");
    t.e.closeGallery();
    expect(t.s().screen).toBe("menu");
  });
});

describe("the animal quiz's sound", () => {
  const file = (name: string) => ANIMALS.find((a) => a.name === name)!.soundFile!;
  it.each([
    ["an animal with a file plays the file", "Cat", [], true, [`effect ${file("Cat")}`], false, false],
    ["a file whose playback fails falls back to its tone steps", "Dog", ["Dog"], true, [`effect ${file("Dog")}`, "tones"], true, true],
    ["an animal without a file plays its tones", "Giraffe", [], true, ["tones"], false, true],
    ["sound off plays nothing", "Cat", [], false, [], false, false],
  ])("%s", async (_what, name, failing, on, calls, warned, toned) => {
    const t = game(1, { soundEnabled: on });
    for (const f of failing) t.sound.failing.add(file(f));
    t.e.playByName(name);
    await Promise.resolve();
    await Promise.resolve();
    expect(t.sound.calls.map((c) => (c.startsWith("tones") ? "tones" : c))).toEqual(calls);
    expect(t.log.lines.some((l) => l.startsWith("warn [AnimalSounds] MP3 playback failed, falling back to synthesis:"))).toBe(warned);
    if (toned) expect(t.sound.toneLists).toEqual([playedTones(toneSteps(name))]);
  });

  it("a new file stops the one playing; a failure that lands after home plays no tones", async () => {
    const t = game();
    t.e.playByName("Cat");
    t.e.playByName("Cow");
    expect(t.sound.calls).toEqual([`effect ${file("Cat")}`, `stop ${file("Cat")}`, `effect ${file("Cow")}`]);
    t.sound.failing.add(file("Lion"));
    t.e.playByName("Lion");
    t.e.home();
    await Promise.resolve();
    expect(t.sound.toneLists).toEqual([]);
  });

  it("speaks the answer with rate 0.9 and pitch 1.2, and plays the right animal again", () => {
    const t = game();
    begin(t);
    const s1 = t.s();
    t.e.answer(answerOf(s1));
    t.clock.advance(2500);
    const s2 = t.s();
    t.e.answer(wrongOf(s2));
    expect(t.sound.utterances).toEqual([
      { text: `Excellent! That is a ${answerOf(s1)}!`, opts: { rate: 0.9, pitch: 1.2 } },
      { text: `Oh no! That was actually a ${answerOf(s2)}!`, opts: { rate: 0.9, pitch: 1.2 } },
    ]);
    const played = t.sound.calls.filter((c) => c.startsWith("effect") || c.startsWith("tones"));
    // Each question plays its animal, and each answer plays it again.
    expect(played).toHaveLength(4);
  });

  it("the page sound schedules each step at its offset with its glide, gain 0.3 fading by +0.05 s and stopping at +0.1 s", () => {
    const events: string[] = [];
    const param = (what: string) => ({
      setValueAtTime: (v: number, at: number) => events.push(`${what} set ${v} @${at.toFixed(2)}`),
      linearRampToValueAtTime: (v: number, at: number) => events.push(`${what} glide ${v} @${at.toFixed(2)}`),
      exponentialRampToValueAtTime: (v: number, at: number) => events.push(`${what} fade ${v} @${at.toFixed(2)}`),
    });
    class FakeContext {
      currentTime = 10;
      state = "suspended";
      destination = {};
      resume = async () => void events.push("resume");
      createOscillator = () => ({ type: "", frequency: param("freq"), connect: (g: unknown) => g, start: (at: number) => events.push(`start @${at.toFixed(2)}`), stop: (at: number) => events.push(`stop @${at.toFixed(2)}`) });
      createGain = () => ({ gain: param("gain"), connect: (d: unknown) => d });
    }
    const win = { AudioContext: FakeContext } as unknown as Window & typeof globalThis;
    createPageSound(win).tones(playedTones(toneSteps("Cat")));
    expect(events).toEqual([
      "resume",
      "freq set 520 @10.00", "freq glide 480 @10.35", "gain set 0.3 @10.00", "gain fade 0.001 @10.40", "start @10.00", "stop @10.45",
      "freq set 490 @10.40", "freq glide 520 @10.70", "gain set 0.3 @10.40", "gain fade 0.001 @10.75", "start @10.40", "stop @10.80",
    ]);
  });

  it("the page sound reports a refused file and a failing synthesiser; speech cuts off the last utterance", async () => {
    const spoken: string[] = [];
    class RefusingAudio {
      preload = "";
      src = "";
      loop = false;
      volume = 1;
      currentTime = 0;
      play = () => Promise.reject(new Error("NotAllowedError"));
      pause = () => {};
      removeAttribute = () => {};
      load = () => {};
    }
    class Utterance {
      rate = 1;
      pitch = 1;
      constructor(readonly text: string) {}
    }
    const win = {
      Audio: RefusingAudio,
      AudioContext: class { constructor() { throw new Error("no device"); } },
      SpeechSynthesisUtterance: Utterance,
      speechSynthesis: { cancel: () => spoken.push("cancel"), speak: (u: Utterance) => spoken.push(`${u.text} ${u.rate} ${u.pitch}`) },
    } as unknown as Window & typeof globalThis;
    const errors: string[] = [];
    const sound = createPageSound(win);
    sound.effect("a.mp3", { onError: (e) => errors.push(`file ${String(e)}`) });
    sound.tones([{ freq: 440, duration: 0.5 }], { onError: (e) => errors.push(`tones ${String(e)}`) });
    sound.speak("Hello", { rate: 0.9, pitch: 1.2 });
    await new Promise((r) => setTimeout(r, 0));
    expect(errors).toEqual(["tones Error: no device", "file Error: NotAllowedError"]);
    expect(spoken).toEqual(["cancel", "Hello 0.9 1.2"]);
  });
});

function consoleView(sound: SoundService, sent: RelayedState[] = []) {
  const clock = new ManualClock(0);
  const hub = createGamesHub({ clock, random: seededRandom(5), sound, send: (s) => sent.push(s) });
  hub.relay.setLive("game:animal-sounds");
  const view = render(
    <GamesHubContext.Provider value={hub}>
      <GameView gameId="game:animal-sounds" mode="live" />
    </GamesHubContext.Provider>,
  );
  return { view, clock, hub, sent };
}

const text = (el: HTMLElement) => el.textContent ?? "";

describe("the animal quiz on the console and on the output", () => {
  it("a page without speech and Web Audio plays a whole game to game over with nothing on screen but the game", async () => {
    const { view, clock, sent } = consoleView(createPageSound(window));
    await act(async () => {});
    expect(window.speechSynthesis).toBeUndefined();
    expect((window as { AudioContext?: unknown }).AudioContext).toBeUndefined();
    fireEvent.click(view.getByText("Let's Play! 🎉"));
    expect(text(view.container)).toContain("Loading the Jungle...");
    act(() => clock.advance(1500));
    for (let q = 1; q <= 8; q++) {
      expect(text(view.container)).toContain(`Question ${q} of 8`);
      expect(view.container.querySelectorAll(".kivo-animals-choice")).toHaveLength(4);
      fireEvent.click(view.container.querySelector(".kivo-animals-choice")!);
      expect(view.container.querySelector(".kivo-animals-toast")).not.toBeNull();
      act(() => clock.advance(2500));
    }
    expect(view.container.querySelector(".kivo-animals[data-screen='gameover']")).not.toBeNull();
    expect(text(view.container)).toContain("Points");
    expect(sent.at(-1)).toMatchObject({ gameId: "game:animal-sounds", screen: "gameover" });
  });

  it("the gallery shows 50 cards and a tap plays that animal", async () => {
    const sound = new RecordingSound();
    const { view } = consoleView(sound);
    await act(async () => {});
    fireEvent.click(view.getByText("Browse Animals 🐾"));
    const cards = view.container.querySelectorAll(".kivo-animals-gallery-card");
    expect(cards).toHaveLength(50);
    fireEvent.click(cards[21]);
    fireEvent.click(cards[43]);
    expect(sound.calls[0]).toBe(`effect ${ANIMALS[21].soundFile}`);
    expect(sound.toneLists).toEqual([playedTones(toneSteps("Giraffe"))]);
  });

  it("the output draws the console's question, answer and game over, and its buttons do nothing", async () => {
    const sound = new RecordingSound();
    const sent: RelayedState[] = [];
    const { clock, hub } = consoleView(sound, sent);
    await act(async () => {});
    const engine = hub.engines!.get("game:animal-sounds") as AnimalEngine;
    act(() => engine.chooseBand("7-9"));
    act(() => engine.start());
    act(() => clock.advance(1500));
    const s = engine.getState();
    act(() => engine.answer(wrongOf(s)));
    act(() => clock.advance(40));
    const out = render(<GameView gameId="game:animal-sounds" mode="projection" data={sent.at(-1)} />);
    await act(async () => {});
    const choices = [...out.container.querySelectorAll(".kivo-animals-choice-name")].map((e) => e.textContent);
    expect(choices).toEqual(s.choices.map((c) => c.name));
    expect(text(out.container)).toContain(s.currentSoundText);
    expect(out.container.querySelector(".kivo-animals-toast")!.textContent).toContain(`Oops! That was actually a ${answerOf(s)}!`);
    expect(out.container.querySelector("[data-result='correct']")!.closest("button")!.textContent).toContain(answerOf(s));
    expect(out.container.querySelector("[data-result='wrong']")!.closest("button")!.textContent).toContain(wrongOf(s));
    expect(out.container.querySelector<HTMLButtonElement>(".kivo-animals-hear")!.disabled).toBe(true);
    const before = sound.calls.length;
    for (const b of out.container.querySelectorAll("button")) fireEvent.click(b);
    expect(sound.calls.length).toBe(before);
    expect(engine.getState().screen).toBe("playing");

    const over = (score: number) => ({ ...sent.at(-1)!, screen: "gameover", score, deck: s.deck });
    out.rerender(<GameView gameId="game:animal-sounds" mode="projection" data={over(120)} />);
    await act(async () => {});
    expect(text(out.container)).toContain("Amazing!");
    expect(out.container.querySelectorAll(".kivo-animals-confetto")).toHaveLength(40);
    act(() => void out.container.querySelector(".kivo-animals-confetto")!.dispatchEvent(new Event("animationend", { bubbles: true })));
    expect(out.container.querySelectorAll(".kivo-animals-confetto")).toHaveLength(39);
    out.rerender(<GameView gameId="game:animal-sounds" mode="projection" data={over(50)} />);
    await act(async () => {});
    expect(text(out.container)).toContain("Good Effort!");
    expect(out.container.querySelectorAll(".kivo-animals-confetto")).toHaveLength(0);
    // The menu on the output: the age cards without the console's buttons.
    out.rerender(<GameView gameId="game:animal-sounds" mode="projection" data={{ ...over(0), screen: "menu" }} />);
    await act(async () => {});
    expect(text(out.container)).toContain("How old are you? 🎂");
    expect(text(out.container)).not.toContain("Let's Play!");
  });
});
