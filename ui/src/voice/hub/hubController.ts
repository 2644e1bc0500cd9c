// The voice hub's manual actions over the auto-projection's state: projecting, pinning and deleting
// history entries, projections from the Bible drawer and the bookmarks card, Auto Sync, the
// translation change and the refresh of the history in a new default version. The hub's view
// reads this and the auto-projection through their subscribe.
import type { Clock } from "../../core/clock";
import type { BibleVerse, CompositeVerse } from "../../bible/types";
import type { Bookmark } from "../../library/bookmarks";
import { voiceFaces } from "../kinds";
import type { LiveLogger } from "../../live/services";
import {
  VersionNotInstalledError,
  buildScriptureProjection,
  installedVersionId,
  type CommandRouter,
  type VoiceAutoProjection,
  type VoiceBible,
  type VoiceConsole,
} from "../autoProjection";
import type { ParserContext, DetectedScripture } from "../types";
import { bookmarkToReference } from "./drawerRules";
import {
  detectedFields,
  logVoiceTruth,
  putInFront,
  readHistory,
  readProjected,
  removeStoredHistory,
  sameVerse,
  samePassage,
  saveHistory,
  saveProjected,
  togglePin,
  type HubStorage,
  type PinRequest,
} from "./hubRules";

export const PINNED_REFUSAL = "Cannot project while a verse is pinned";
const INFO_MS = 3000;

export interface HubControllerOptions {
  console: VoiceConsole;
  projection: VoiceAutoProjection;
  router: Pick<CommandRouter, "routeScripture" | "defaultVersionId">;
  bible: Pick<VoiceBible, "getVersions" | "setDefaultVersion" | "preloadVersion">;
  parser: { setContext(c: ParserContext): void; resetContext(force?: boolean): void };
  /** Forgets the transcript lines (the detection's dispatch), when there is one. */
  clearTranscript?: () => void;
  /** Puts a song bookmark live: the song, at the bookmarked slide. */
  projectSong?: (id: string, slide: number, text: string) => void;
  storage: HubStorage | null;
  logger: LiveLogger;
  clock: Pick<Clock, "now">;
}

export interface HubControllerState {
  /** Set by the first manual projection; the preview then shows changes without transitions. */
  instant: boolean;
  /** Installed version ids, once read. */
  installed: readonly string[] | null;
  /**
   * The version the hub works in: the chosen one when it is installed, else the Bible service's
   * default installed version; null until known.
   */
  version: string | null;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ""));

/** A verse record of the Bible service as a history entry. */
export function verseEntry(v: BibleVerse | CompositeVerse, fallbackVersion: string): DetectedScripture {
  const composite = Array.isArray((v as CompositeVerse).verses) ? (v as CompositeVerse) : null;
  return {
    book: v.book,
    chapter: v.chapter,
    verse: v.verse,
    ...(typeof v.verseEnd === "number" && v.verseEnd > v.verse ? { verseEnd: v.verseEnd } : {}),
    ...(composite ? { verses: composite.verses, reference: composite.reference } : {}),
    text: v.text,
    version: v.version || v.translation || fallbackVersion,
    translation: v.translation || v.version || fallbackVersion,
    id: v.id,
    confidence: 1,
    track: 1,
  };
}

export class HubController {
  private state: HubControllerState = { instant: false, installed: null, version: null };
  private readonly listeners = new Set<() => void>();
  private unsubscribe: (() => void) | null = null;
  private stored = { history: null as unknown, projected: null as unknown };
  private syncGeneration = 0;
  private closed = false;

  constructor(private readonly options: HubControllerOptions) {}

  getSnapshot(): HubControllerState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private patch(p: Partial<HubControllerState>): void {
    this.state = { ...this.state, ...p };
    for (const l of [...this.listeners]) l();
  }

  private get snap() {
    return this.options.projection.getSnapshot();
  }

  private now(): number {
    return this.options.clock.now();
  }

  /** The hub opened: the stored history and passage come back and every change is stored. */
  open(): void {
    const { projection, storage, parser } = this.options;
    projection.setHistory(readHistory(storage));
    projection.setProjected(readProjected(storage));
    this.stored = { history: this.snap.history, projected: this.snap.projected };
    const p = this.snap.projected;
    if (p?.book && p.chapter !== undefined) parser.setContext({ book: p.book, chapter: p.chapter, verse: p.verse, version: p.version });
    this.unsubscribe = projection.subscribe(() => this.persist());
    void this.reloadInstalled();
  }

  private persist(): void {
    if (this.closed) return;
    const { storage, parser } = this.options;
    const s = this.snap;
    if (s.history !== this.stored.history) {
      this.stored.history = s.history;
      saveHistory(storage, s.history);
    }
    if (s.projected !== this.stored.projected) {
      this.stored.projected = s.projected;
      saveProjected(storage, s.projected);
      const p = s.projected;
      if (p?.book && p.chapter !== undefined) parser.setContext({ book: p.book, chapter: p.chapter, verse: p.verse, version: p.version });
    }
  }

  /** "EXIT VOICE MODE": the stored history goes; nothing is stored after this. */
  exit(): void {
    this.close();
    removeStoredHistory(this.options.storage);
  }

  close(): void {
    this.closed = true;
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.listeners.clear();
  }

  async reloadInstalled(): Promise<void> {
    try {
      const list = await this.options.bible.getVersions();
      this.patch({ installed: list.map((v) => v.id) });
    } catch (e) {
      this.options.logger.warn("[VoiceModeHub] Failed to read the installed versions:", errorText(e));
      this.patch({ installed: [] });
    }
  }

  /** The installed id of a listed version, or undefined while unknown or not installed. */
  installedId(id: string): string | undefined {
    return this.state.installed ? installedVersionId(id, this.state.installed) : undefined;
  }

  private selectedVersion(): string {
    return this.options.console.settings().selectedBibleVersion || "NKJV";
  }

  private manual(): void {
    this.options.projection.markManualProjection();
    if (!this.state.instant) this.patch({ instant: true });
  }

  private truth(kind: "override" | "manual", chosen: DetectedScripture): void {
    const p = this.snap.projected;
    if (!p || sameVerse(p, chosen)) return;
    logVoiceTruth(this.options.logger, { kind, transcript: p.rawQuote ?? "", detected: detectedFields(p), chosen: { book: chosen.book, chapter: chosen.chapter, verse: chosen.verse } }, this.now());
  }

  private pinned(): boolean {
    return this.snap.history.some((e) => e.pinned);
  }

  // ---- history

  /** "Project" on a history entry: never refused by a pin. */
  projectEntry(entry: DetectedScripture): void {
    const { projection, console: c } = this.options;
    this.truth("override", entry);
    this.manual();
    const existing = this.snap.history.find((e) => sameVerse(e, entry));
    const version = entry.version || existing?.version || this.selectedVersion();
    const merged: DetectedScripture = { ...existing, ...entry, version, confidence: 1 };
    c.onProject(buildScriptureProjection(merged, { forceInstant: true, fallbackVersion: version }));
    projection.setHistory(putInFront(this.snap.history, merged, (e) => sameVerse(e, entry)));
    projection.setProjected(merged);
    projection.setScreenCleared(false);
  }

  /** The pin button (history or drawer); a new pin is projected at once. */
  togglePin(req: PinRequest): void {
    const { projection, console: c } = this.options;
    const { history, pinned } = togglePin(this.snap.history, req, this.now());
    projection.setHistory(history);
    if (!pinned) return;
    projection.setScreenCleared(false);
    projection.setProjected(pinned);
    c.onProject(buildScriptureProjection(pinned, { fallbackVersion: pinned.version || this.selectedVersion() }));
  }

  deleteEntry(entry: DetectedScripture): void {
    const { projection, logger } = this.options;
    logVoiceTruth(logger, { kind: "reject", transcript: entry.rawQuote ?? "", detected: detectedFields(entry)! }, this.now());
    projection.setHistory(this.snap.history.filter((e) => e !== entry));
  }

  /** "Clear All": the history, the transcript and the parser's passage go. */
  clearAll(): void {
    this.options.projection.setHistory([]);
    this.options.clearTranscript?.();
    this.options.parser.resetContext(true);
  }

  // ---- the drawer and the bookmarks card

  /** A verse (or a composite of several) from the Bible drawer; refused while a verse is pinned. */
  projectVerse(v: BibleVerse | CompositeVerse): boolean {
    const { projection, console: c } = this.options;
    if (this.pinned()) {
      projection.setMessage(PINNED_REFUSAL, INFO_MS);
      return false;
    }
    const entry = verseEntry(v, "NKJV");
    this.truth("manual", entry);
    this.manual();
    c.onProject(buildScriptureProjection(entry, { forceInstant: true, fallbackVersion: entry.version }));
    const same = (e: DetectedScripture) => samePassage(e, entry);
    const old = this.snap.history.find(same);
    const listed: DetectedScripture = { ...entry, ...(old?.pinned ? { pinned: true, pinnedAt: old.pinnedAt } : {}) };
    projection.setHistory(putInFront(this.snap.history, listed, same));
    projection.setProjected(entry);
    projection.setScreenCleared(false);
    return true;
  }

  /** "Project Live" on a bookmark. */
  projectBookmark(b: Bookmark): boolean {
    const { projection, console: c } = this.options;
    const projectAs = voiceFaces(b.tab)?.projectAs;
    if (projectAs === "lyrics") {
      const text = [b.previewText, b.subtitle, b.title].find((t) => typeof t === "string" && t) ?? "";
      if (!b.contentId || !this.options.projectSong) return false;
      this.options.projectSong(String(b.contentId), typeof b.slide === "number" && b.slide > 0 ? b.slide : 0, String(text));
      projection.setScreenCleared(false);
      return true;
    }
    const ref = bookmarkToReference(b);
    if (projectAs !== "passage" || !ref) return false;
    if (this.pinned()) {
      projection.setMessage(PINNED_REFUSAL, INFO_MS);
      return false;
    }
    const version = ref.version || this.options.console.settings().selectedBibleVersion || "NKJV";
    const entry: DetectedScripture = {
      book: ref.book,
      chapter: ref.chapter,
      verse: ref.verse ?? 1,
      text: String(b.previewText || b.subtitle || ""),
      version,
      confidence: 1,
      track: 1,
    };
    this.manual();
    c.onProject(buildScriptureProjection(entry, { fallbackVersion: version }));
    projection.setHistory(putInFront(this.snap.history, entry, (e) => sameVerse(e, entry)));
    projection.setProjected(entry);
    projection.setScreenCleared(false);
    return true;
  }

  // ---- switches

  setAutoSync(on: boolean): void {
    const { projection, console: c, logger } = this.options;
    c.onUpdateSettings({ voiceAutoSync: on });
    if (!on) return;
    const { history } = this.snap;
    if (history.length === 0) return;
    if (history.some((e) => e.pinned)) {
      logger.info("[VoiceModeHub] Auto Sync enabled, but a verse is pinned. Skipping auto-projection.");
      return;
    }
    const first = history[0];
    projection.setScreenCleared(false);
    projection.setProjected(first);
    c.onProject(buildScriptureProjection(first, { fallbackVersion: first.version || this.selectedVersion() }));
  }

  /** A version chosen in the header or the drawer: one that is not installed is refused and said so. */
  async chooseVersion(id: string): Promise<boolean> {
    const { projection } = this.options;
    const installed = this.installedId(id);
    if (!installed) {
      projection.setMessage(new VersionNotInstalledError(id).message, INFO_MS);
      return false;
    }
    await projection.changeTranslation(installed);
    return true;
  }

  /**
   * The setting `selectedBibleVersion` changed: it becomes the Bible service's default and every
   * history entry is looked up again in it. A newer change wins over an older refresh.
   */
  async syncVersion(id: string): Promise<void> {
    const { bible, router, projection, logger } = this.options;
    const generation = ++this.syncGeneration;
    logger.info(`[VoiceModeHub] Syncing default Bible version: ${id}`);
    if (!this.state.installed) await this.reloadInstalled();
    const installed = this.installedId(id);
    if (!installed) {
      const fallback = await router.defaultVersionId();
      logger.warn(`[VoiceModeHub] ${id} is not installed; working in ${fallback}`);
      if (generation === this.syncGeneration && !this.closed) this.patch({ version: fallback });
      return;
    }
    this.patch({ version: installed });
    bible.setDefaultVersion(installed).catch((e) => logger.warn("[VoiceModeHub] Failed to set the default version:", errorText(e)));
    const before = this.snap.history;
    const refreshed = new Map<DetectedScripture, DetectedScripture>();
    for (const e of before) {
      if (!e.book || e.chapter === undefined || e.verse === undefined) continue;
      try {
        const numbers = Array.isArray(e.verses) ? e.verses.map((n) => (typeof n === "number" ? n : n.verse)) : undefined;
        const r = await router.routeScripture(e.book, e.chapter, e.verse, false, false, installed, e.verseEnd, numbers);
        refreshed.set(e, { ...e, text: r.text, version: r.version || installed, book: r.book, reference: (r as { reference?: string }).reference, id: r.id });
      } catch (err) {
        logger.warn(`[VoiceModeHub] Could not refresh ${e.book} ${e.chapter}:${e.verse} in ${installed}:`, errorText(err));
      }
      if (generation !== this.syncGeneration || this.closed) return;
    }
    if (refreshed.size === 0) return;
    projection.setHistory(this.snap.history.map((e) => refreshed.get(e) ?? e));
  }
}
