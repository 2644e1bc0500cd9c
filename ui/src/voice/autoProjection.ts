// What a detection does to the screen: it is checked, its verse looked up and listed, and with
// Auto Sync on put live on the outputs; with Auto Sync off it is only staged in the console's
// preview. For 4 s after the operator acts by hand, voice never takes the screen.
import type { BibleVerse, CompositeVerse } from "../bible/types";
import type { ShownVerse } from "../content/shown";
import type { Clock, TimerId } from "../core/clock";
import { OPERATOR_PRIORITY_MS } from "../live/model";
import type { LiveLogger } from "../live/services";
import type { VoiceProjectionPayload } from "../live/voice";
import type { ProjectionBroker } from "../output/broker";
import { Priority } from "../output/protocol";
import { defaultAppSettings } from "../settings/defaults";
import { knownBook, normalizeBookName } from "../bible/bookNames";
import type { AICommandParser } from "./detection/referenceParser";
import type { VoiceAction } from "./detection/spokenCommands";
import type { DetectedScripture } from "./types";

export const TRACK_MIN_CONFIDENCE = 0.65;
export const MODEL_MIN_CONFIDENCE = 0.6;
export const WINDOW_MIN_CONFIDENCE = 0.75;
export const REPEAT_WINDOW_MS = 4000;
export const REPEAT_MEMORY = 100;
export const LIVE_HOLD_MS = 5000;
export const LIVE_HOLD_MARGIN = 0.15;
export const STAGE_WINDOW_MIN_CONFIDENCE = 0.8;
export const WINDOW_BROADCAST_DELAY_MS = 100;
export const MAX_PROJECTED_VERSES = 8;
export const HISTORY_LIMIT = 50;
const INFO_MESSAGE_MS = 3000;
const FAILURE_MESSAGE_MS = 4000;

// ---------------------------------------------------------------- versions that are installed

/** Catalogue ids and the ids the installed Bibles use for the same version, both ways. */
const INSTALLED_ALIASES: Readonly<Record<string, readonly string[]>> = Object.freeze({
  EASY: ["EE"],
  EE: ["EASY"],
  ERV: ["ERV-EN"],
  "ERV-EN": ["ERV"],
});

/** The installed id a catalogue or installed id stands for, or undefined when it is not installed. */
export function installedVersionId(id: string, installed: readonly string[]): string | undefined {
  const wanted = id.trim().toUpperCase();
  if (!wanted) return undefined;
  for (const candidate of [wanted, ...(INSTALLED_ALIASES[wanted] ?? [])]) {
    const hit = installed.find((v) => v.toUpperCase() === candidate);
    if (hit) return hit;
  }
  return undefined;
}

export class VersionNotInstalledError extends Error {
  constructor(readonly version: string) {
    super(`${version} is not installed`);
    this.name = "VersionNotInstalledError";
  }
}

// ---------------------------------------------------------------- the router

/** What the voice path needs of the Bible service. */
export interface VoiceBible {
  getVersions(): Promise<Array<{ id: string }>>;
  getDefaultVersion(): Promise<{ id: string } | null>;
  setDefaultVersion(id: string): Promise<void>;
  preloadVersion(id: string): Promise<void>;
  getVerse(version: string, book: string, chapter: number, verse: number): Promise<BibleVerse | null>;
  getVerses(version: string, book: string, chapter: number): Promise<BibleVerse[]>;
  getCompositeVerse(version: string, book: string, chapter: number, numbers: readonly number[]): Promise<BibleVerse | CompositeVerse | null>;
}

export type RoutedVerse = (BibleVerse | CompositeVerse) & { reference?: string; confidence: number };

export interface RouterOptions {
  bible: VoiceBible;
  broker: Pick<ProjectionBroker, "project" | "clear">;
  clock: Pick<Clock, "setTimeout" | "clearTimeout">;
  logger: LiveLogger;
}

/** Looks verses up for the voice features and sends them to the outputs. */
export class CommandRouter {
  private pending: TimerId | null = null;
  /** What goes with the pending broadcast: the console's taking the verse live. */
  private pendingAlong: (() => void)[] = [];

  constructor(private readonly options: RouterOptions) {}

  normalizeBookName(name: string): string {
    return normalizeBookName(name);
  }

  private async installedIds(): Promise<string[]> {
    return (await this.options.bible.getVersions()).map((v) => v.id);
  }

  /** The default version's id; else the first installed one; else the shipped King James. */
  async defaultVersionId(): Promise<string> {
    const def = await this.options.bible.getDefaultVersion().catch(() => null);
    if (def?.id) return def.id;
    return (await this.installedIds().catch(() => []))[0] ?? "KJV";
  }

  /** The installed id of a version, or a VersionNotInstalledError. */
  async installedVersion(id: string): Promise<string> {
    const found = installedVersionId(id, await this.installedIds());
    if (!found) throw new VersionNotInstalledError(id);
    return found;
  }

  /** Makes a version the default; answers its installed id. A version that is not installed is refused. */
  async switchDefaultVersion(id: string): Promise<string> {
    const installed = await this.installedVersion(id);
    await this.options.bible.setDefaultVersion(installed);
    this.options.logger.info(`[CommandRouter] Default version switched to: ${installed}`);
    return installed;
  }

  async routeScripture(
    book: string,
    chapter: number,
    verse: number,
    broadcast: boolean,
    immediate: boolean,
    version?: string,
    verseEnd?: number,
    verses?: readonly number[],
  ): Promise<RoutedVerse> {
    const name = this.normalizeBookName(book);
    const wanted = version || (await this.defaultVersionId());
    const used = installedVersionId(wanted, await this.installedIds().catch(() => [])) ?? wanted;
    let list: number[] | null = null;
    if (verses && verses.length > 1) list = [...verses];
    else if (verseEnd !== undefined && verseEnd > verse) {
      list = Array.from({ length: Math.min(verseEnd - verse + 1, MAX_PROJECTED_VERSES) }, (_, i) => verse + i);
    }
    const { bible } = this.options;
    const found = list ? await bible.getCompositeVerse(used, name, chapter, list) : await bible.getVerse(used, name, chapter, verse);
    if (!found) {
      const numbers = list ? `${list[0]}-${list[list.length - 1]}` : String(verse);
      throw new Error(`Verse not found in ${used}: ${name} ${chapter}:${numbers}`);
    }
    const result: RoutedVerse = { ...found, book: name, version: used, translation: found.translation || used, confidence: 1 };
    if (broadcast) {
      this.cancelPending();
      if (immediate) this.broadcastToProjector(result, true);
      else {
        this.pending = this.options.clock.setTimeout(() => {
          const along = this.pendingAlong.splice(0);
          this.pending = null;
          this.broadcastToProjector(result, true);
          along.forEach((then) => then());
        }, WINDOW_BROADCAST_DELAY_MS);
      }
    }
    return result;
  }

  broadcastToProjector(record: RoutedVerse | BibleVerse, instant: boolean): void {
    const verse = { ...record, translation: record.translation || record.version || "KJV" };
    this.options.broker.project("BIBLE", { verse }, Priority.LIVE, "DISPLAY", undefined, instant);
  }

  clearProjector(): void {
    this.options.broker.clear();
  }

  /**
   * Runs `then` together with the broadcast that `routeScripture` made last: at once when it went
   * out at once, with it when it waits its 100 ms, and never when a newer broadcast replaces it.
   * Call it right after `routeScripture` answers.
   */
  alongBroadcast(then: () => void): void {
    if (this.pending === null) then();
    else this.pendingAlong.push(then);
  }

  private cancelPending(): void {
    this.pendingAlong = [];
    if (this.pending === null) return;
    this.options.clock.clearTimeout(this.pending);
    this.pending = null;
  }

  destroy(): void {
    this.cancelPending();
  }
}

// ---------------------------------------------------------------- payloads

const isRecordList = (v: unknown): v is BibleVerse[] => Array.isArray(v) && v.length > 0 && v.every((x) => typeof x === "object" && x !== null);
const numberList = (v: unknown): number[] | undefined =>
  Array.isArray(v) && v.every((x) => typeof x === "number") ? (v as number[]) : undefined;

/** The id of a detection's passage: its own when it has one, else version:book:chapter:verse(s). */
export function projectionId(d: DetectedScripture, version: string): string {
  if (d.id && d.id.includes(":")) return d.id;
  const verse = d.verse ?? 1;
  const numbers = numberList(d.verses);
  if (d.verseEnd !== undefined && d.verseEnd > verse) {
    const all = Array.from({ length: d.verseEnd - verse + 1 }, (_, i) => verse + i);
    return ["composite", version, d.book, d.chapter, all.join(",")].join(":");
  }
  if (numbers && numbers.length > 1) return ["composite", version, d.book, d.chapter, numbers.join(",")].join(":");
  return [version, d.book, d.chapter, verse].join(":");
}

/** The console's projection payload of a detection. */
export function buildScriptureProjection(
  d: DetectedScripture,
  options: { forceInstant?: boolean; alreadyProjected?: boolean; fallbackVersion?: string } = {},
): VoiceProjectionPayload {
  const version = d.version || d.translation || options.fallbackVersion || "KJV";
  const id = projectionId(d, version);
  const verse: ShownVerse = {
    book: d.book,
    chapter: d.chapter,
    verse: d.verse,
    verseEnd: d.verseEnd,
    reference: d.reference,
    text: d.text ?? "",
    verseNumber: d.verse,
    id,
    translation: version,
    version,
  };
  if (isRecordList(d.verses)) verse.verses = d.verses;
  return {
    type: "bible",
    resolvedContent: { type: "bible", verse },
    liveOverrideText: "",
    liveItem: id,
    forceInstant: options.forceInstant ?? false,
    alreadyProjected: options.alreadyProjected ?? false,
  };
}

export interface ConfessionSettings {
  voiceConfessionScripture?: string;
  voiceConfessionText?: string;
}

/** The confession slide: the settings' passage reference and its words. */
export function confessionPayload(settings: ConfessionSettings): VoiceProjectionPayload {
  const defaults = defaultAppSettings();
  return {
    type: "bible",
    resolvedContent: {
      type: "bible",
      verse: {
        book: settings.voiceConfessionScripture || defaults.voiceConfessionScripture,
        chapter: 1,
        verse: 1,
        text: settings.voiceConfessionText || defaults.voiceConfessionText,
        translation: "Confession",
        version: "Confession",
        id: "confession-slide",
      },
    },
    liveOverrideText: "",
    liveItem: "confession-slide",
    forceInstant: true,
    alreadyProjected: false,
  };
}

/** Pinned entries first, the most recently pinned first; the others keep their order. */
export function sortPinnedFirst<T extends { pinned?: boolean; pinnedAt?: number }>(list: readonly T[]): T[] {
  const pinned = list.filter((e) => e.pinned).sort((a, b) => (b.pinnedAt ?? 0) - (a.pinnedAt ?? 0));
  return [...pinned, ...list.filter((e) => !e.pinned)];
}

// ---------------------------------------------------------------- the gate

/** What the console gives the voice features (the voice hub's inputs from the console root). */
export interface VoiceConsole {
  onProject(payload: VoiceProjectionPayload): void;
  onStageDetectedVerse(entry: DetectedScripture): void;
  onNext(): void;
  onPrev(): void;
  onClear(): void;
  onBlackoutToggle(enabled: boolean): void;
  onUpdateSettings(patch: Record<string, unknown>): void;
  /** The console's settings as they are now. */
  settings(): {
    voiceAutoSync?: boolean;
    selectedBibleVersion?: string;
    voiceConfessionScripture?: string;
    voiceConfessionText?: string;
  };
  isBlackout(): boolean;
  /** The console's own times of the operator's last manual projection and interaction. */
  lastManualProjection(): number;
  lastManualInteraction(): number;
}

export interface AutoProjectionOptions {
  console: VoiceConsole;
  router: CommandRouter;
  bible: VoiceBible;
  parser: Pick<AICommandParser, "setContext">;
  /** The console's clock: operator times and voice times are read on the same one. */
  clock: Pick<Clock, "now" | "setTimeout" | "clearTimeout">;
  logger: LiveLogger;
}

export interface DrawerTarget {
  book: string;
  chapter: number;
  verse?: number;
  at: number;
}

export interface AutoProjectionState {
  history: DetectedScripture[];
  projected: DetectedScripture | null;
  message: string;
  screenCleared: boolean;
  drawerOpen: boolean;
  drawerTarget: DrawerTarget | null;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ""));

/**
 * The voice features' way to the screen. The voice hub owns the view of this state; the detection
 * tracks call `triggerDetection`, the spoken commands `runVoiceAction`.
 */
export class VoiceAutoProjection {
  private state: AutoProjectionState = {
    history: [],
    projected: null,
    message: "",
    screenCleared: false,
    drawerOpen: false,
    drawerTarget: null,
  };
  private listeners = new Set<() => void>();
  private repeats = new Map<string, number>();
  private live: { confidence: number; time: number } | null = null;
  private hubManualTime = 0;
  private messageTimer: TimerId | null = null;

  constructor(private readonly options: AutoProjectionOptions) {}

  // ---- state and its announcements

  getSnapshot(): AutoProjectionState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private patch(p: Partial<AutoProjectionState>): void {
    this.state = { ...this.state, ...p };
    for (const l of [...this.listeners]) l();
  }

  private now(): number {
    return this.options.clock.now();
  }

  /** Shows a line to the operator; a non-empty one clears itself after `ms`. */
  setMessage(text: string, ms = INFO_MESSAGE_MS): void {
    const { clock } = this.options;
    if (this.messageTimer !== null) clock.clearTimeout(this.messageTimer);
    this.messageTimer = null;
    if (text) {
      this.messageTimer = clock.setTimeout(() => {
        this.messageTimer = null;
        this.patch({ message: "" });
      }, ms);
    }
    if (this.state.message !== text) this.patch({ message: text });
  }

  setHistory(history: DetectedScripture[]): void {
    this.patch({ history: sortPinnedFirst(history).slice(0, HISTORY_LIMIT) });
  }

  setProjected(projected: DetectedScripture | null): void {
    this.patch({ projected });
  }

  setDrawerOpen(open: boolean): void {
    this.patch({ drawerOpen: open });
  }

  setScreenCleared(cleared: boolean): void {
    if (this.state.screenCleared !== cleared) this.patch({ screenCleared: cleared });
  }

  /** A projection by hand from the hub (history, drawer, bookmark): voice holds off for 4 s. */
  markManualProjection(): void {
    this.hubManualTime = this.now();
    this.live = { confidence: 1, time: this.hubManualTime };
  }

  /** The hub's "Clear Screen". */
  clearScreen(): void {
    this.patch({ screenCleared: true });
    this.hubManualTime = 0;
    this.live = null;
    this.options.console.onClear();
    this.options.router.clearProjector();
  }

  /** A hard stop of the voice session forgets what was shown and when. */
  resetSession(): void {
    this.repeats.clear();
    this.live = null;
  }

  destroy(): void {
    this.options.router.destroy();
    if (this.messageTimer !== null) this.options.clock.clearTimeout(this.messageTimer);
    this.messageTimer = null;
    this.listeners.clear();
  }

  operatorPriority(): boolean {
    const now = this.now();
    const { console: c } = this.options;
    return [this.hubManualTime, c.lastManualProjection(), c.lastManualInteraction()].some((t) => t > 0 && now - t < OPERATOR_PRIORITY_MS);
  }

  private async fallbackVersion(): Promise<string> {
    return this.options.router.defaultVersionId();
  }

  // ---- detections

  async triggerDetection(d: DetectedScripture, isWindow = false): Promise<void> {
    const { logger, console: c, router, parser } = this.options;
    const floor = Math.max(d.track === 3 || d.track === 4 ? MODEL_MIN_CONFIDENCE : TRACK_MIN_CONFIDENCE, isWindow ? WINDOW_MIN_CONFIDENCE : 0);
    if (!(d.confidence >= floor)) {
      logger.warn(`[VOICE-DEBUG] 🔒 confidence gate | track=${d.track} conf=${d.confidence} < ${floor}${isWindow ? " (window)" : ""}`);
      return;
    }
    const priority = this.operatorPriority();
    const autoSync = c.settings().voiceAutoSync === true;

    if (d.command) {
      if (priority) {
        logger.info(`[VOICE-DEBUG] 🙋 manual override active — command ${d.command} skipped`);
        return;
      }
      logger.info(`[VoiceModeHub] AI voice command detected: ${d.command}`);
      if (autoSync) await this.runVoiceAction(d.command);
      else logger.info(`[VoiceModeHub] AI voice command "${d.command}" skipped — Auto Sync is disabled`);
      return;
    }

    if (d.version && !d.book) {
      await this.switchVersion(d.version);
      return;
    }

    const book = knownBook(d.book);
    if (!book) {
      if (d.book) {
        logger.error(`[VOICE-DEBUG] ⛔ BLOCKED — "${d.book}" is not a book of the Bible. Refusing to project ${d.book} ${d.chapter}:${d.verse} (track=${d.track}).`);
      } else {
        logger.info(`[VOICE-DEBUG] detection without a book ignored (track=${d.track})`);
      }
      return;
    }
    if (!(Number.isInteger(d.chapter) && d.chapter! > 0 && Number.isInteger(d.verse) && d.verse! > 0)) {
      logger.info(`[VOICE-DEBUG] detection of ${book} without a chapter and verse ignored (track=${d.track})`);
      return;
    }

    let version: string | undefined;
    let notInstalled = "";
    if (d.version) {
      try {
        version = await router.switchDefaultVersion(d.version);
        parser.setContext({ version });
        c.onUpdateSettings({ selectedBibleVersion: version });
      } catch (e) {
        logger.warn("[VoiceModeHub] Version switch failed:", errorText(e));
        if (e instanceof VersionNotInstalledError) notInstalled = e.message;
      }
    }

    if (autoSync) this.setScreenCleared(false);
    this.setMessage(notInstalled);

    const numbers = `${d.verse}${d.verseEnd !== undefined ? `-${d.verseEnd}` : ""}`;
    const key = [book, d.chapter, numbers, version ?? "default"].join("-");
    const now = this.now();
    const seen = this.repeats.get(key);
    if (seen !== undefined && now - seen < REPEAT_WINDOW_MS) {
      logger.info(`[VOICE-DEBUG] ⏭ dedup skip (already projected recently) | ${key}`);
      return;
    }
    if (this.repeats.size > REPEAT_MEMORY) {
      for (const [k, t] of this.repeats) if (now - t >= REPEAT_WINDOW_MS) this.repeats.delete(k);
      if (this.repeats.size > REPEAT_MEMORY) this.repeats.clear();
    }
    this.repeats.set(key, now);

    const pinned = this.state.history.some((e) => e.pinned);
    const live = this.live;
    const held = isWindow && live !== null && now - live.time < LIVE_HOLD_MS && d.confidence + LIVE_HOLD_MARGIN < live.confidence;
    const show = autoSync && !priority && !pinned && !held;

    try {
      const r = await router.routeScripture(book, d.chapter!, d.verse!, show, !isWindow, version, d.verseEnd, numberList(d.verses));
      const entry: DetectedScripture = {
        ...d,
        book: r.book,
        text: r.text,
        version: r.version || r.translation,
        verseEnd: r.verseEnd ?? d.verseEnd,
        reference: (r as { reference?: string }).reference,
        id: r.id,
        ...(isRecordList((r as CompositeVerse).verses) ? { verses: (r as CompositeVerse).verses } : {}),
      };
      const same = (e: DetectedScripture) =>
        e.book === entry.book && e.chapter === entry.chapter && e.verse === entry.verse && e.verseEnd === entry.verseEnd && e.version === entry.version;
      if (!this.state.history.some(same)) this.setHistory([entry, ...this.state.history]);
      if (!this.state.drawerOpen) this.patch({ drawerTarget: { book: entry.book!, chapter: entry.chapter!, verse: entry.verse, at: now } });
      parser.setContext({ book: entry.book, chapter: entry.chapter, verse: entry.verse, version: entry.version });

      if (autoSync) {
        if (priority) logger.info("[VOICE-DEBUG] 🙋 manual override active — auto-projection suppressed while operator is active");
        else if (pinned) logger.info("[VOICE-DEBUG] 📥 Listed in history but NOT projected | autoProject=true | REASON: A verse is currently pinned");
        else if (held) {
          logger.info(`[VOICE-DEBUG] 🛡 held | incoming conf=${d.confidence} is weaker than live conf=${live!.confidence} projected ${now - live!.time}ms ago`);
        } else {
          // A window detection's verse goes live with its delayed broadcast, or not at all.
          router.alongBroadcast(() => {
            logger.info(`[VOICE-DEBUG] 📡 projecting to screen | ${entry.book} ${entry.chapter}:${entry.verse} (${entry.version}) track=${d.track} conf=${d.confidence}`);
            this.setScreenCleared(false);
            this.live = { confidence: d.confidence, time: this.now() };
            this.patch({ projected: entry });
            c.onProject(buildScriptureProjection(entry, { alreadyProjected: true, fallbackVersion: entry.version }));
          });
        }
        return;
      }
      logger.info("[VOICE-DEBUG] 📥 Listed in history but NOT projected | autoProject=false");
      if (priority) logger.info("[VOICE-DEBUG] 📥 preview staging suppressed while operator is active");
      else if (!pinned && (!isWindow || d.confidence >= STAGE_WINDOW_MIN_CONFIDENCE)) c.onStageDetectedVerse(entry);
    } catch (e) {
      logger.warn("[VoiceModeHub] Route error", errorText(e));
      this.setMessage(errorText(e) || "Detection failed to load verse", FAILURE_MESSAGE_MS);
    }
  }

  /** A spoken or detected switch of version: refused, and said so, when it is not installed. */
  private async switchVersion(wanted: string): Promise<void> {
    const { logger, router, parser } = this.options;
    try {
      const version = await router.switchDefaultVersion(wanted);
      await this.changeTranslation(version);
      parser.setContext({ version });
      this.setMessage(`Switched to ${version} version`, INFO_MESSAGE_MS);
    } catch (e) {
      logger.warn("[VoiceModeHub] Version switch failed:", errorText(e));
      if (e instanceof VersionNotInstalledError) this.setMessage(e.message, INFO_MESSAGE_MS);
    }
  }

  /** A new translation: the setting follows, and the passage on screen is shown again in it. */
  async changeTranslation(id: string): Promise<void> {
    const { console: c, bible, logger } = this.options;
    c.onUpdateSettings({ selectedBibleVersion: id });
    bible.preloadVersion(id).catch((e) => logger.warn("[VoiceModeHub] Preload failed:", errorText(e)));
    const p = this.state.projected;
    if (!p?.book || p.chapter === undefined || p.verse === undefined) return;
    try {
      const found = await bible.getVerse(id, p.book, p.chapter, p.verse);
      if (!found) return;
      const next: DetectedScripture = { book: p.book, chapter: p.chapter, verse: p.verse, text: found.text, version: id, confidence: 1, track: 1, id: found.id };
      this.patch({ projected: next, screenCleared: false });
      c.onProject(buildScriptureProjection(next, { fallbackVersion: id }));
    } catch (e) {
      logger.warn("[VoiceModeHub] Translation switch re-projection failed:", errorText(e));
    }
  }

  /** Moves the passage on screen one verse, within its book. */
  async stepVerse(delta: 1 | -1): Promise<void> {
    const { console: c, bible, logger } = this.options;
    const p = this.state.projected;
    if (!p?.book || p.chapter === undefined || p.verse === undefined) {
      if (delta > 0) c.onNext();
      else c.onPrev();
      return;
    }
    try {
      const version = p.version || (await this.fallbackVersion());
      let found = p.verse + delta > 0 ? await bible.getVerse(version, p.book, p.chapter, p.verse + delta) : null;
      if (!found && p.chapter + delta > 0) {
        const chapter = await bible.getVerses(version, p.book, p.chapter + delta);
        found = (delta > 0 ? chapter[0] : chapter[chapter.length - 1]) ?? null;
      }
      if (!found) {
        logger.info(`[VoiceModeHub] No verse ${delta > 0 ? "after" : "before"} ${p.book} ${p.chapter}:${p.verse}.`);
        return;
      }
      // A single verse now: the range, its verse list and its reference belonged to the old passage.
      const { verseEnd: _e, verses: _l, reference: _r, ...rest } = p;
      const next: DetectedScripture = { ...rest, book: found.book, chapter: found.chapter, verse: found.verse, text: found.text, version, id: found.id };
      this.patch({ projected: next, screenCleared: false });
      logger.info(`[VoiceModeHub] ${delta > 0 ? "Next" : "Previous"} verse -> ${next.book} ${next.chapter}:${next.verse}`);
      c.onProject(buildScriptureProjection(next, { fallbackVersion: version }));
    } catch (e) {
      logger.warn(`[VoiceModeHub] Verse navigation failed: ${errorText(e)}`);
    }
  }

  /** A matched spoken command (Auto Sync is on; the command matcher checked it). */
  async runVoiceAction(action: VoiceAction): Promise<void> {
    await VOICE_ACTION_RUNNERS[action](this, this.options.console);
  }
}

const VOICE_ACTION_RUNNERS: Readonly<Record<VoiceAction, (p: VoiceAutoProjection, c: VoiceConsole) => void | Promise<void>>> = {
  next: (p) => p.stepVerse(1),
  prev: (p) => p.stepVerse(-1),
  clear: (_, c) => c.onClear(),
  blackout: (_, c) => c.onBlackoutToggle(!c.isBlackout()),
  confession: (_, c) => c.onProject(confessionPayload(c.settings())),
};
