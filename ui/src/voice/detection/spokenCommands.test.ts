import { describe, expect, test } from "vitest";
import { MemoryLogger } from "../../live/test/services";
import { defaultVoiceCommands } from "../../settings/defaults";
import {
  COMMAND_REPEAT_MS,
  SpokenCommands,
  applyMisheardPhrases,
  matchNavigationCommand,
  type CommandSettings,
  type VoiceAction,
} from "./spokenCommands";
import { fixSecondMishearing } from "../../bible/spokenSecond";

function matcher() {
  const clock = { t: 50_000 };
  const logger = new MemoryLogger();
  const ran: VoiceAction[] = [];
  const m = new SpokenCommands({ logger, now: () => clock.t, run: (a) => ran.push(a) });
  return { m, logger, ran, advance: (ms: number) => (clock.t += ms) };
}

const DEFAULTS: CommandSettings = {
  voiceCommands: defaultVoiceCommands(),
  voiceConfessionTrigger: "let us take our confession",
  voiceAutoSync: true,
};

describe("spoken commands with the default list", () => {
  test.each([
    ["okay church let us go on", "next"],
    ["Okay, church, let's go on!", "next"],
    ["let's go on and on", null],
    ["next bus", "next"],
    ["nest", "next"],
    ["go to next verse", "next"],
    ["give me the next verse", null],
    ["previous boss", "prev"],
    ["please go back", "prev"],
    ["please clear the screen", null],
    ["clear screen please", "clear"],
    ["amen blackout screen", "blackout"],
    ["let's take our confession", "confession"],
    ["keep going church", "next"],
    ["John 3 16", null],
    ["", null],
  ])("%s", (text, action) => {
    const { m, ran } = matcher();
    expect(m.matchVoiceCommand(text, DEFAULTS)).toBe(action !== null);
    expect(ran).toEqual(action ? [action] : []);
  });

  test("a misheard command is logged as what it was taken for", () => {
    const { m, logger } = matcher();
    m.matchVoiceCommand("nervous", DEFAULTS);
    expect(logger.lines.map((l) => l.message)).toContain('[VoiceModeHub] Heard "nervous" — treating as "next verse".');
  });

  test("the same phrase within 3 s is no command and goes on to detection; later it fires again", () => {
    const { m, ran, advance } = matcher();
    expect(m.matchVoiceCommand("next verse", DEFAULTS)).toBe(true);
    advance(COMMAND_REPEAT_MS - 1);
    expect(m.matchVoiceCommand("next verse", DEFAULTS)).toBe(false);
    // Another phrase is not held by it.
    expect(m.matchVoiceCommand("go back", DEFAULTS)).toBe(true);
    advance(1);
    expect(m.matchVoiceCommand("next verse", DEFAULTS)).toBe(true);
    expect(ran).toEqual(["next", "prev", "next"]);
    m.reset();
    expect(m.matchVoiceCommand("next verse", DEFAULTS)).toBe(true);
  });

  test("with Auto Sync off a command is matched and logged, not carried out, and no detection follows", () => {
    const { m, ran, logger } = matcher();
    expect(m.matchVoiceCommand("clear screen", { ...DEFAULTS, voiceAutoSync: false })).toBe(true);
    expect(ran).toEqual([]);
    expect(logger.lines.at(-1)?.message).toBe('[VoiceModeHub] Voice command "clear screen" matched but skipped — Auto Sync is disabled');
  });

  test("the confession trigger replaces the confession phrase, or is added when the list has none", () => {
    const { m, ran } = matcher();
    const settings = { ...DEFAULTS, voiceConfessionTrigger: "time for confession" };
    expect(m.matchVoiceCommand("time for confession", settings)).toBe(true);
    expect(m.matchVoiceCommand("let us take our confession", settings)).toBe(false);
    const noConfession = { ...settings, voiceCommands: defaultVoiceCommands().filter((c) => c.action !== "confession") };
    const other = matcher();
    expect(other.m.matchVoiceCommand("so time for confession", noConfession)).toBe(true);
    expect([...ran, ...other.ran]).toEqual(["confession", "confession"]);
  });

  test("a longer phrase wins over a shorter one inside it", () => {
    const { m, ran } = matcher();
    const settings = { ...DEFAULTS, voiceCommands: [{ phrase: "go", action: "next" }, { phrase: "go to the previous", action: "prev" }] };
    expect(m.matchVoiceCommand("go to the previous", settings)).toBe(true);
    expect(ran).toEqual(["prev"]);
  });
});

describe("repairs", () => {
  test.each([
    ["Sequin Peter", "Second Peter"],
    ["SEKOND", "SECOND"],
    ["sekom timothy", "second timothy"],
    ["seccom and sequon", "second and second"],
    ["consequence", "consequence"],
    ["second", "second"],
  ])("fixSecondMishearing(%s)", (text, expected) => {
    expect(fixSecondMishearing(text)).toBe(expected);
    expect(fixSecondMishearing(fixSecondMishearing(text))).toBe(expected);
  });

  test.each([
    ["next   BUS please", "next verse please"],
    ["previous bus", "previous verse"],
    ["next verses", "next verse"],
    ["honest", "honest"],
    ["nest nezt", "next verse next verse"],
  ])("applyMisheardPhrases(%s)", (text, expected) => {
    expect(applyMisheardPhrases(text)).toBe(expected);
  });

  test.each([
    ["next verse", "next verse"],
    ["nextverse", "next verse"],
    ["Next bus.", "next verse"],
    ["go to next verse", "next verse"],
    ["gimme next verse", "next verse"],
    ["previous verse", "previous verse"],
    ["give me the next verse", undefined],
    ["next chapter", undefined],
    ["verse", undefined],
  ])("matchNavigationCommand(%s)", (text, expected) => {
    expect(matchNavigationCommand(text)).toBe(expected);
  });
});
