// Short spoken commands that steer the screen ("next verse", "clear screen", "let us take our
// confession"), the operator's list of them, and the repair of words speech recognition mishears.
import type { LiveLogger } from "../../live/services";

/** Heard → meant, in table order; applied longest heard phrase first. */
export const MISHEARD_COMMAND_PHRASES: ReadonlyArray<readonly [string, string]> = [
  ["next bus", "next verse"],
  ["nesbus", "next verse"],
  ["esbus", "next verse"],
  ["next boss", "next verse"],
  ["nex verse", "next verse"],
  ["next vers", "next verse"],
  ["next verses", "next verse"],
  ["next boost", "next verse"],
  ["necks verse", "next verse"],
  ["next first", "next verse"],
  ["nest", "next verse"],
  ["nezt", "next verse"],
  ["previous bus", "previous verse"],
  ["previous vers", "previous verse"],
  ["previous boss", "previous verse"],
  ["previous first", "previous verse"],
];

/** Words that may stand around a spoken command without changing it. */
export const COMMAND_FILLER_WORDS: ReadonlySet<string> = new Set([
  "ok", "okay", "alright", "right", "now", "please", "and", "so", "then", "well", "lets", "let", "us", "can",
  "we", "you", "just", "yeah", "yes", "amen", "somebody", "everybody", "church", "saints", "a", "the", "to", "go",
]);

export type VoiceAction = "next" | "prev" | "clear" | "blackout" | "confession";
export const VOICE_ACTIONS: readonly VoiceAction[] = ["next", "prev", "clear", "blackout", "confession"];

export interface VoiceCommand {
  phrase: string;
  action: string;
}

/** The same phrase does not fire twice within this time. */
export const COMMAND_REPEAT_MS = 3000;

const phraseSource = (phrase: string) => phrase.trim().split(/\s+/).join("\\s+");

// Longest heard phrase first; the sort is stable, so equal lengths keep table order.
const MISHEARD_RULES: ReadonlyArray<readonly [RegExp, string]> = [...MISHEARD_COMMAND_PHRASES]
  .sort((a, b) => b[0].length - a[0].length)
  .map(([heard, meant]) => [new RegExp(`\\b${phraseSource(heard)}\\b`, "gi"), meant] as const);

/** Puts the meant phrase in place of every misheard command phrase. */
export function applyMisheardPhrases(text: string): string {
  let out = text;
  for (const [pattern, meant] of MISHEARD_RULES) out = out.replace(pattern, meant);
  return out;
}

const NEXT_SHAPE = /^(?:goto|giveme|gimme)?n[a-z]{0,4}[vb][aeiou]*r?[sz]+e?$/;
const PREVIOUS_SHAPE = /^(?:goto|giveme|gimme)?p[a-z]{0,7}[vb][aeiou]*r?[sz]+e?$/;

/** "next verse" or "previous verse" for anything shaped like them once only letters are kept. */
export function matchNavigationCommand(text: string): "next verse" | "previous verse" | undefined {
  const letters = text.toLowerCase().replace(/[^a-z]/g, "");
  if (NEXT_SHAPE.test(letters)) return "next verse";
  if (PREVIOUS_SHAPE.test(letters)) return "previous verse";
  return undefined;
}

const PUNCTUATION = /[.,/#!$%^&*;:{}=\-_`~()?'"]/g;

function normalise(text: string): string {
  return text.toLowerCase().replace(PUNCTUATION, "").replace(/\s+/g, " ").trim();
}

/** The normalised text and its forms with "lets" and "let us" spelt the other ways. */
export function commandVariants(text: string): string[] {
  const base = normalise(text);
  const out = [base];
  if (/\blets\b/.test(base)) out.push(base.replace(/\blets\b/g, "let us"), base.replace(/\blets\b/g, "let"));
  if (base.includes("let us")) out.push(base.replace(/let us/g, "lets"), base.replace(/let us/g, "let"));
  return [...new Set(out)];
}

/** Whether the phrase stands in the text as whole words with nothing but filler words around it. */
export function fillerMatch(text: string, phrase: string): boolean {
  if (!phrase) return false;
  for (let at = text.indexOf(phrase); at >= 0; at = text.indexOf(phrase, at + 1)) {
    const end = at + phrase.length;
    const before = at === 0 || /\s/.test(text[at - 1]);
    const after = end === text.length || /\s/.test(text[end]);
    if (!before || !after) continue;
    const rest = `${text.slice(0, at)} ${text.slice(end)}`.split(/\s+/).filter(Boolean);
    return rest.every((w) => COMMAND_FILLER_WORDS.has(w));
  }
  return false;
}

/** The operator's list with the confession trigger in place, longest phrase first. */
export function effectiveCommands(commands: readonly VoiceCommand[] | undefined, confessionTrigger: string | undefined): VoiceCommand[] {
  const trigger = (confessionTrigger ?? "").trim();
  let list = [...(commands ?? [])].filter((c) => c && typeof c.phrase === "string");
  if (trigger) {
    list = list.map((c) => (c.action === "confession" ? { ...c, phrase: trigger } : c));
    if (!list.some((c) => c.action === "confession")) list.push({ phrase: trigger, action: "confession" });
  }
  return list.sort((a, b) => b.phrase.length - a.phrase.length);
}

export interface CommandSettings {
  voiceCommands?: readonly VoiceCommand[];
  voiceConfessionTrigger?: string;
  voiceAutoSync?: boolean;
}

export interface SpokenCommandOptions {
  now?: () => number;
  logger: LiveLogger;
  /** Carries out a matched command's action (the auto-projection's voice actions). */
  run(action: VoiceAction): void;
}

const isAction = (a: string): a is VoiceAction => (VOICE_ACTIONS as readonly string[]).includes(a);

/** Matches transcripts against the spoken-command list; remembers when each phrase last fired. */
export class SpokenCommands {
  private readonly now: () => number;
  private lastFired = new Map<string, number>();

  constructor(private readonly options: SpokenCommandOptions) {
    this.now = options.now ?? Date.now;
  }

  /** Forgets when the phrases fired (a hard stop of the voice session). */
  reset(): void {
    this.lastFired.clear();
  }

  /** True when the transcript was a spoken command: no scripture detection follows. */
  matchVoiceCommand(transcript: string, settings: CommandSettings): boolean {
    const { logger } = this.options;
    const a = applyMisheardPhrases(String(transcript ?? "").toLowerCase().trim());
    const b = matchNavigationCommand(a) ?? a;
    if (!b) return false;
    if (b !== a) logger.info(`[VoiceModeHub] Heard "${transcript}" — treating as "${b}".`);
    const heard = commandVariants(b);
    for (const command of effectiveCommands(settings.voiceCommands, settings.voiceConfessionTrigger)) {
      const phrase = command.phrase.toLowerCase().trim();
      if (!phrase) continue;
      const forms = commandVariants(phrase);
      if (!heard.some((h) => forms.some((f) => fillerMatch(h, f)))) continue;
      const t = this.now();
      const last = this.lastFired.get(command.phrase);
      if (last !== undefined && t - last < COMMAND_REPEAT_MS) return false;
      this.lastFired.set(command.phrase, t);
      logger.info(`[VoiceModeHub] Voice command triggered: "${command.phrase}" -> action: ${command.action}`);
      if (settings.voiceAutoSync) {
        if (isAction(command.action)) this.options.run(command.action);
        else logger.warn(`[VoiceModeHub] Voice command "${command.phrase}" has an unknown action: ${command.action}`);
      } else {
        logger.info(`[VoiceModeHub] Voice command "${command.phrase}" matched but skipped — Auto Sync is disabled`);
      }
      return true;
    }
    return false;
  }
}
