// The console's live model: one snapshot, patched synchronously, published whole on every change.
import { loadWorkspace, saveBackgroundKeys, saveLive, saveWorkspace } from "./persistence";
import {
  kindFor,
  kindOfContent,
  previewSelection,
  reResolveLive,
  resolveContent,
  step,
  verseInVersion,
  type LiveStart,
  type Resolution,
  type StepContext,
} from "./kinds";
import { normalizeForCompare } from "./resolve";
import type { LiveServices, Note, VerseRecord } from "./services";
import { BG_FIELDS, restoredLive } from "./snapshot";
import { buildSyncState } from "./syncState";
import type { ContentRecord, LiveEvent, LiveSnapshot, OutputType, UndoEntry } from "./types";
import type { Clock, TimerId } from "../core/clock";

export const UNDO_LIMIT = 50;
export const LIVE_EVENT_LIMIT = 50;
export const OPERATOR_PRIORITY_MS = 4000;
export const VOICE_LATCH_MS = 1500;
const WORKSPACE_DELAY_MS = 250;

const LIVE_KEYS = ["liveItem", "liveTab", "liveSlide", "liveOverrideText", "contentRevision"] as const;
const PREVIEW_KEYS = ["activeTab", "previewItem", "previewSlide", "previewResolvedContent"] as const;
const RESOLVE_PREVIEW_KEYS = ["activeTab", "previewItem", "previewSlide"] as const;
const WORKSPACE_KEYS = ["activeTab", "selectedContextId", "previewSlide", "previewItem", "bibleViewMode"] as const;
const PERSIST_KEYS = [
  "isProjecting", "liveItem", "liveTab", "liveSlide", "resolvedContent", "liveOverrideText", "liveOverrides",
  "liveBgImage", "liveBgVideo", "liveBgAudio", "liveBgColor", "isBlackout", "isClear", "projectorStyle",
] as const;
const TAB_CONTEXT_TABS = ["bible", "songs", "notes", "powerpoint"] as const;
const KIND_LABELS: Record<string, string> = { bible: "Bible", songs: "Lyrics", notes: "Notes" };

export interface LiveModelOptions {
  now?: () => number;
  /** Window events ("kivo:" + phrase) go here. */
  dispatchWindowEvent?: (name: string, detail?: unknown) => void;
  /** The timers of the model's own timed actions (the speaker tag's dismissal). */
  timers?: Pick<Clock, "setTimeout" | "clearTimeout">;
}

const pageTimers: Pick<Clock, "setTimeout" | "clearTimeout"> = {
  setTimeout: (fn, ms) => setTimeout(fn, ms) as unknown as TimerId,
  clearTimeout: (id) => {
    if (id !== null && id !== undefined) clearTimeout(id as unknown as ReturnType<typeof setTimeout>);
  },
};

/** How long a lower third takes to leave after its timer ends, without a transition duration. */
export const SPEAKER_TAG_EXIT_MS = 800;

type Patch = Partial<LiveSnapshot>;

function changed<K extends keyof LiveSnapshot>(a: LiveSnapshot, b: LiveSnapshot, keys: readonly K[]): boolean {
  return keys.some((k) => a[k] !== b[k]);
}

function randomId(): string {
  let s = "";
  while (s.length < 9) s += Math.random().toString(36).slice(2);
  return s.slice(0, 9);
}

function clockText(d: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export class LiveModel {
  readonly services: LiveServices;
  readonly now: () => number;
  private state: LiveSnapshot;
  private listeners = new Set<() => void>();
  private undoStack: UndoEntry[] = [];
  private previewToken = 0;
  private liveToken = 0;
  private workspaceTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly dispatchWindowEvent: (name: string, detail?: unknown) => void;
  private readonly timers: Pick<Clock, "setTimeout" | "clearTimeout">;
  private speakerTagTimer: TimerId | null = null;
  /** Pending asynchronous work, so tests and callers can wait for quiet. */
  private pending = new Set<Promise<unknown>>();
  /** The last queued step; the next one waits for it. */
  private stepChain: Promise<void> = Promise.resolve();

  lastManualInteraction = 0;
  lastManualProjection = 0;
  lastVoiceProjection = 0;

  constructor(services: LiveServices, options: LiveModelOptions = {}) {
    this.services = services;
    this.now = options.now ?? Date.now;
    this.dispatchWindowEvent =
      options.dispatchWindowEvent ??
      ((name, detail) => {
        if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(name, { detail }));
      });
    this.timers = options.timers ?? pageTimers;
    this.state = this.restore();
  }

  // ------------------------------------------------------------ store API

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): LiveSnapshot => this.state;

  /** Resolves once every resolution and operation started so far (and those they start) has ended. */
  async idle(): Promise<void> {
    while (this.pending.size > 0) await Promise.allSettled([...this.pending]);
  }

  private track<T>(p: Promise<T>): Promise<T> {
    this.pending.add(p);
    const done = () => this.pending.delete(p);
    p.then(done, done);
    return p;
  }

  /**
   * Changes the snapshot. With `publish`, the whole state goes out once; a change of the preview
   * side after the settings load is published too, still once.
   */
  private update(patch: Patch, publish = false): void {
    const before = this.state;
    const next = { ...before, ...patch };
    if (next.activeTab === "bible" && !next.selectedContextId.includes("|")) {
      const remembered = next.tabContexts.bible;
      next.selectedContextId = remembered.includes("|") ? remembered : "Genesis|1";
    }
    this.state = next;
    for (const l of [...this.listeners]) l();
    if (publish || (next.settingsLoaded && changed(before, next, PREVIEW_KEYS))) this.sendState();
    this.afterChange(before, next);
  }

  /** Merges a patch and sends the whole live state as one SYNC message. */
  publishLiveState(patch: Patch = {}): void {
    this.update(patch, true);
  }

  private sendState(): void {
    const sync = buildSyncState(this.state, this.now());
    if (!sync) return;
    try {
      this.services.publisher.syncState(sync);
    } catch (e) {
      this.services.logger.error("[App] Failed to publish live state", String(e));
    }
  }

  private afterChange(before: LiveSnapshot, next: LiveSnapshot): void {
    const { storage, logger } = this.services;
    if (changed(before, next, PERSIST_KEYS)) saveLive(storage, logger, next, this.now());
    if (changed(before, next, WORKSPACE_KEYS)) {
      if (this.workspaceTimer) clearTimeout(this.workspaceTimer);
      this.workspaceTimer = setTimeout(() => {
        this.workspaceTimer = null;
        saveWorkspace(storage, logger, this.state, this.now());
      }, WORKSPACE_DELAY_MS);
    }
    if (next.settingsLoaded && changed(before, next, BG_FIELDS)) {
      saveBackgroundKeys(storage, logger, next);
      const bg = { liveBgImage: next.liveBgImage, liveBgVideo: next.liveBgVideo, liveBgAudio: next.liveBgAudio, liveBgColor: next.liveBgColor };
      this.track(this.services.settings.saveActiveBackground(bg).catch((e) => logger.warn("[App] Failed to save active background", String(e))));
    }
    if (changed(before, next, RESOLVE_PREVIEW_KEYS)) this.track(this.resolvePreview());
    if (changed(before, next, LIVE_KEYS)) this.track(this.reResolve());
  }

  /** Writes the pending workspace at once (page hide, tests). */
  flushWorkspace(): void {
    if (!this.workspaceTimer) return;
    clearTimeout(this.workspaceTimer);
    this.workspaceTimer = null;
    saveWorkspace(this.services.storage, this.services.logger, this.state, this.now());
  }

  private restore(): LiveSnapshot {
    const { storage, logger, media } = this.services;
    const { snapshot: s } = restoredLive(storage, logger, (url) => media.normalizeMediaUrl(url));
    const ws = loadWorkspace(storage, logger, this.now());
    if (ws) {
      s.activeTab = ws.activeTab || "bookmarks";
      s.selectedContextId = ws.selectedContextId ?? "";
      s.previewSlide = typeof ws.currentSlide === "number" ? ws.currentSlide : 1;
      s.previewItem = ws.currentItem ?? "";
      s.bibleViewMode = ws.bibleViewMode || "verse";
      if (s.activeTab === "bible" && s.selectedContextId.includes("|")) s.tabContexts.bible = s.selectedContextId;
    }
    if (s.activeTab === "bible" && !s.selectedContextId.includes("|")) s.selectedContextId = s.tabContexts.bible;
    return s;
  }

  /** Reads the settings; from then on preview changes are published and backgrounds saved. */
  async loadSettings(): Promise<void> {
    const { settings, logger } = this.services;
    let app = {};
    let style = {};
    try {
      [app, style] = await Promise.all([settings.getAppSettings(), settings.getProjectorSettings()]);
    } catch (e) {
      logger.error("[App] Failed to load settings", String(e));
    }
    const themeId = (app as { theme?: string }).theme ?? "";
    this.publishLiveState({ appSettings: app, projectorStyle: style, themeId, settingsLoaded: true });
    if (this.state.previewItem) this.track(this.resolvePreview());
  }

  /** Settings changed elsewhere (settings dialogs). */
  setSettings(patch: { appSettings?: LiveSnapshot["appSettings"]; projectorStyle?: LiveSnapshot["projectorStyle"]; themeId?: string; voiceMode?: boolean }): void {
    this.publishLiveState(patch);
  }

  // ------------------------------------------------------------ small setters for the console

  setVoiceHubInBackground(background: boolean): void {
    this.update({ voiceHubInBackground: background });
  }
  setBibleViewMode(mode: string): void {
    this.update({ bibleViewMode: mode });
  }
  setMediaStatus(status: LiveSnapshot["mediaStatus"]): void {
    this.publishLiveState({ mediaStatus: { ...status } });
  }
  setPreviewOverrides(text: string, overrides: Record<string, unknown> = this.state.previewOverrides): void {
    this.update({ previewOverrideText: text, previewOverrides: overrides });
  }

  /** The preview's override text was edited; on a note the note's content is saved when it differs. */
  previewOverrideTextChanged(text: string): Promise<void> {
    this.update({ previewOverrideText: text });
    const id = this.previewNoteId();
    if (!id) return Promise.resolve();
    return this.track(this.saveNote(id, (n) => (n.content === text ? null : { ...n, content: text })));
  }

  /** The preview's style overrides changed; with `persist` a note's font size is saved when it differs. */
  previewOverridesChanged(overrides: Record<string, unknown>, persist = false): Promise<void> {
    this.update({ previewOverrides: overrides });
    const id = this.previewNoteId();
    const size = overrides.fontSize;
    if (!persist || !id || typeof size !== "number") return Promise.resolve();
    return this.track(this.saveNote(id, (n) => (n.fontSize === size ? null : { ...n, fontSize: size })));
  }

  private previewNoteId(): string {
    const s = this.state;
    if (s.previewItem.startsWith("note:")) return s.previewItem.slice(5);
    return s.activeTab === "notes" ? s.previewItem : "";
  }

  private async saveNote(id: string, change: (n: Note) => Note | null): Promise<void> {
    try {
      const note = await this.services.notes.getNoteById(id);
      const next = note ? change(note) : null;
      if (next) await this.services.notes.updateNote(next);
    } catch (e) {
      this.services.logger.warn("[App] Failed to save the note", String(e));
    }
  }

  /** The browser tab was closed. */
  browserClosed(): void {
    this.selectTab("bookmarks");
  }
  setPreviewBackgrounds(bg: Partial<Pick<LiveSnapshot, "previewBgImage" | "previewBgVideo" | "previewBgAudio" | "previewBgColor">>): void {
    this.update(bg);
  }
  setGameData(data: unknown): void {
    this.publishLiveState({ liveGameData: data });
  }
  /** Song and note change events raise the content revision, which re-resolves the live item. */
  bumpContentRevision(): void {
    this.update({ contentRevision: this.state.contentRevision + 1 });
  }
  /** The core's window status. */
  setWindowStatus(status: Partial<Record<OutputType, boolean>>): void {
    this.update({ outputs: { ...this.state.outputs, ...status } });
  }
  /** Remembers a context chosen on a tab. */
  setContext(context: string): void {
    this.update(this.contextPatch(this.state.activeTab, context));
  }

  private contextPatch(tab: string, context: string): Patch {
    const patch: Patch = { selectedContextId: context };
    if ((TAB_CONTEXT_TABS as readonly string[]).includes(tab) && (tab !== "bible" || context.includes("|"))) {
      patch.tabContexts = { ...this.state.tabContexts, [tab]: context };
    }
    return patch;
  }

  // ------------------------------------------------------------ live events

  logLiveEvent(action: string, detail: string, kind = "system"): void {
    const entry: LiveEvent = { id: randomId(), time: clockText(new Date(this.now())), action, detail, type: kind };
    this.update({ liveEvents: [entry, ...this.state.liveEvents].slice(0, LIVE_EVENT_LIMIT) });
  }

  // ------------------------------------------------------------ resolution

  resolveContent(tab: string, id: string, slide = 0, loop = false): Promise<Resolution> {
    return resolveContent(this.services, this.state, tab, id, slide, loop);
  }

  /** The preview's item looked up again (a song or note of it was edited). */
  refreshPreview(): Promise<void> {
    return this.track(this.resolvePreview());
  }

  private async resolvePreview(): Promise<void> {
    const token = ++this.previewToken;
    const { activeTab, previewItem, previewSlide } = this.state;
    const resolvedFor = previewKey(activeTab, previewItem);
    if (!previewItem) {
      if (this.state.previewResolvedContent !== null || this.state.previewResolvedFor !== resolvedFor) {
        this.update({ previewResolvedContent: null, previewResolvedFor: resolvedFor });
      }
      return;
    }
    // Content sent from a phone brings its own preview.
    if (previewItem === "remote-draft") return;
    try {
      const { resolved } = await this.resolveContent(activeTab, previewItem, previewSlide);
      if (token !== this.previewToken) return;
      const done: Patch = this.state.previewResolvedFor === resolvedFor ? {} : { previewResolvedFor: resolvedFor };
      // A verse staged by voice already carries its own preview content; the same content again is no change.
      if (this.state.voicePreviewStaged || normalizeForCompare(resolved, true) === normalizeForCompare(this.state.previewResolvedContent, true)) {
        if (done.previewResolvedFor !== undefined) this.update(done);
        return;
      }
      this.update({ ...done, previewResolvedContent: resolved });
    } catch (e) {
      this.services.logger.error("[App] Failed resolving preview content", String(e));
      if (token === this.previewToken) this.update({ previewResolvedFor: resolvedFor });
    }
  }

  /** Resolves the live item again and publishes when its content changed. */
  private async reResolve(): Promise<void> {
    const token = ++this.liveToken;
    const start = this.state;
    const { logger } = this.services;
    if (start.liveItem === "remote-draft") {
      logger.info("[App] Skipping background database resolution for Fast-Lane remote-draft");
      return;
    }
    if (!start.liveItem) return;
    const { content, text } = await reResolveLive(this.services, start);
    // A newer live item has taken over: its own resolution decides.
    if (token !== this.liveToken) return;
    const s = this.state;
    if (s.liveItem === "remote-draft") return;
    // The show ended meanwhile (an output closed): nothing to bring back.
    if (!s.isProjecting && start.isProjecting) return;
    if (this.now() - this.lastVoiceProjection < VOICE_LATCH_MS) {
      if (!content) {
        logger.info("[App] Sync latch active: skipping background resolution overwrite (null)");
        return;
      }
      const a = s.resolvedContent?.verse as VerseRecord | undefined;
      const b = content.verse as VerseRecord | undefined;
      if (s.resolvedContent?.type === "bible" && content.type === "bible" && a && b &&
          a.book === b.book && a.chapter === b.chapter && a.verse === b.verse) {
        logger.info("[App] Sync latch active: voice content already matches, skipping duplicate background overwrite");
        return;
      }
    }
    if (!content) {
      if (s.isProjecting && !s.isClear && s.resolvedContent) {
        logger.info("[App] Preserving active live projection: background resolver produced null");
      }
      return;
    }
    if (normalizeForCompare(content) === normalizeForCompare(s.resolvedContent)) return;
    const record: ContentRecord = { ...content, version: this.now(), slide: s.liveSlide };
    this.publishLiveState({
      resolvedContent: record,
      liveVersion: s.liveVersion + 1,
      liveOverrideText: text ? text : s.liveOverrideText,
    });
  }

  // ------------------------------------------------------------ tabs and preview

  selectTab(tab: string, keep = false): void {
    const s = this.state;
    const patch: Patch = { activeTab: tab, voicePreviewStaged: false, voiceHubInBackground: true };
    if (!keep) {
      patch.previewSlide = tab === "bible" ? 1 : 0;
      if ((TAB_CONTEXT_TABS as readonly string[]).includes(tab)) {
        let ctx = s.tabContexts[tab as keyof typeof s.tabContexts] ?? "";
        if (tab === "bible" && !ctx.includes("|")) {
          ctx = "Genesis|1";
          patch.tabContexts = { ...s.tabContexts, bible: ctx };
        }
        patch.selectedContextId = ctx;
      }
    }
    if (tab === "songs") patch.selectedContextId = "";
    this.update(patch);
    if (tab !== "browser") this.services.outputs.hideBrowser();
    if (!keep && (tab === "songs" || tab === "notes") && !this.state.selectedContextId) {
      this.track(this.firstItemContext(tab));
    }
  }

  private async firstItemContext(tab: "songs" | "notes"): Promise<void> {
    try {
      const list: { id: string }[] = tab === "songs" ? await this.services.songs.getAllSongs() : await this.services.notes.getAllNotes();
      if (this.state.activeTab !== tab || this.state.selectedContextId || list.length === 0) return;
      this.update(this.contextPatch(tab, list[0].id));
    } catch {
      // An empty list leaves the context empty.
    }
  }

  selectPreviewItem(id: string, slide?: number): Promise<void> {
    return this.track(this.doSelectPreviewItem(id, slide));
  }

  private async doSelectPreviewItem(id: string, slide?: number): Promise<void> {
    this.lastManualInteraction = this.now();
    const s = this.state;
    if (id.startsWith("browser:") && (s.liveTab === "browser" || s.resolvedContent?.type === "browser")) {
      // While the browser is live, the live side follows the preview's page.
      const content = { type: "browser", url: id.slice("browser:".length) };
      this.publishLiveState({ voicePreviewStaged: false, previewItem: id, liveItem: id, resolvedContent: content, previewResolvedContent: content });
      return;
    }
    const tab = s.activeTab;
    const pick = previewSelection(tab, id);
    if (pick.slide !== undefined) {
      this.update({ voicePreviewStaged: false, previewItem: id, previewSlide: pick.slide });
      return;
    }
    let context = pick.context;
    if (pick.verseChapter && !s.selectedContextId.includes("|")) {
      const verse = await this.services.bible.getVerseById(id).catch(() => null);
      if (verse?.book && verse.chapter) context = `${verse.book}|${verse.chapter}`;
    }
    const patch: Patch = {
      voicePreviewStaged: false,
      previewItem: id,
      previewSlide: slide ?? (tab === "bible" ? 1 : 0),
    };
    Object.assign(patch, context === undefined ? {} : this.contextPatch(tab, context));
    this.update(patch);
  }

  // ------------------------------------------------------------ going live

  /** The activity entry of content going live. */
  private logProjection(action: string, content: ContentRecord | null, id: string): void {
    const entry = content ? kindOfContent(content)?.activity(content, id) : undefined;
    this.logLiveEvent(action, entry?.detail ?? "Resource", entry?.kind ?? "system");
  }

  /** Content that may only be previewed (audio) is held back with the log line. */
  private previewOnly(content: ContentRecord | null): boolean {
    if (!content || !kindOfContent(content)?.previewOnly?.(content)) return false;
    this.services.logger.info("[App] Audio restricted to preview only, blocking Go Live");
    return true;
  }

  private liveBackgrounds(): Patch {
    const s = this.state;
    const patch: Patch = {};
    if (s.previewBgImage || s.previewBgVideo || s.previewBgColor) {
      patch.liveBgImage = s.previewBgImage;
      patch.liveBgVideo = s.previewBgVideo;
      patch.liveBgColor = s.previewBgColor;
    }
    if (s.previewBgAudio) patch.liveBgAudio = s.previewBgAudio;
    return patch;
  }

  quickLive(tab: string, id: string, slide = 0, loop = false): Promise<void> {
    return this.track(this.doQuickLive(tab, id, slide, loop));
  }

  private async doQuickLive(tab: string, id: string, slide: number, loop: boolean): Promise<void> {
    this.lastManualProjection = this.now();
    this.lastManualInteraction = this.lastManualProjection;
    const { resolved, actualTab } = await this.resolveContent(tab, id, slide, loop);
    if (this.previewOnly(resolved)) return;
    let start: LiveStart = { resolved, liveItem: id, liveSlide: slide, liveTab: resolved ? actualTab : tab, overrideText: "" };
    const kind = kindOfContent(resolved) ?? kindFor(tab, id);
    if (kind?.live) start = await kind.live(this.services, this.state, start, tab);
    const { liveItem, liveTab, liveSlide, overrideText } = start;
    const patch: Patch = {
      ...this.liveBackgrounds(),
      liveItem,
      liveTab,
      liveSlide,
      isProjecting: true,
      liveOverrideText: overrideText,
      liveOverrides: {},
      previewItem: liveItem,
      activeTab: tab,
      previewSlide: liveSlide,
      // A note's preview shows the note itself at its slide; the slide's text is the live side's.
      previewOverrideText: start.resolved?.type === "notes" ? "" : overrideText,
      isInstant: false,
      isClear: false,
      isBlackout: false,
      resolvedContent: start.resolved,
      previewResolvedContent: start.resolved,
    };
    const song = start.resolved?.type === "songs" ? (start.resolved.song as { id: string }) : null;
    if (tab === "songs" && song) Object.assign(patch, this.contextPatch("songs", song.id));
    this.logProjection(`Projecting ${liveTab}`, start.resolved, id);
    this.publishLiveState(patch);
  }

  goLive(): Promise<void> {
    return this.track(this.doGoLive());
  }

  private async doGoLive(): Promise<void> {
    this.lastManualProjection = this.now();
    this.lastManualInteraction = this.lastManualProjection;
    this.update({ voicePreviewStaged: false });
    const s = this.state;
    if (!s.previewItem) return;
    const { resolved, actualTab } = await this.resolveContent(s.activeTab, s.previewItem, s.previewSlide);
    if (this.previewOnly(resolved)) return;
    const now = this.state;
    if (!resolved && !now.previewOverrideText) {
      // An item that shows nothing (gone from its store, or not found) never blanks the outputs.
      this.services.logger.info("[App] Go Live: the preview shows nothing; the outputs keep what they show");
      return;
    }
    const liveTab = resolved ? actualTab : now.activeTab;
    const kind = kindFor(liveTab, now.previewItem);
    // A note without prepared text goes live with its slide's text, as a quick go-live does.
    const prepared = now.previewOverrideText || (resolved?.type === "notes" ? String((resolved.note as Note | undefined)?.content ?? "") : "");
    const overrideText = kind?.liveText ? kind.liveText(this.services, prepared, now.previewSlide) : prepared;
    this.logProjection(`Go Live: ${liveTab}`, resolved, now.previewItem);
    this.publishLiveState({
      ...this.liveBackgrounds(),
      liveOverrides: now.previewOverrides,
      liveOverrideText: overrideText,
      liveItem: now.previewItem,
      liveTab,
      liveSlide: now.previewSlide,
      isProjecting: true,
      resolvedContent: resolved,
      isClear: false,
    });
  }

  setLiveSlide(index: number): Promise<void> {
    return this.track(this.doSetLiveSlide(index));
  }

  private async doSetLiveSlide(index: number): Promise<void> {
    this.lastManualInteraction = this.now();
    const s = this.state;
    // A presentation slide is fetched by the live item; songs and notes move within their content.
    let patch: Patch | null = null;
    for (const kind of new Set([kindFor(s.liveTab, s.liveItem), kindOfContent(s.resolvedContent)])) {
      patch = kind?.atSlide ? await kind.atSlide(this.services, this.state, index) : null;
      if (patch) break;
    }
    this.publishLiveState({ liveSlide: index, previewSlide: index, ...patch });
  }

  // ------------------------------------------------------------ navigation

  /** The next slide, verse or bookmark; `via` says who asked, for the log. */
  navigateNext(via: StepSource = "console"): Promise<void> {
    this.services.logger.info(stepLogLine(via, 1));
    return this.queueStep(1);
  }

  navigatePrevious(via: StepSource = "console"): Promise<void> {
    this.services.logger.info(stepLogLine(via, -1));
    return this.queueStep(-1);
  }

  /**
   * Steps run one after another: each starts from the state the one before it left, so two fast
   * presses advance twice.
   */
  private queueStep(dir: 1 | -1): Promise<void> {
    const run = this.stepChain.then(() => step(this.stepContext(), dir)).catch((e) => {
      this.services.logger.warn("[App] Step failed", String(e));
    });
    this.stepChain = run;
    return this.track(run);
  }

  /** What a step of the kinds' table may do here. */
  private stepContext(): StepContext {
    return {
      deps: this.services,
      state: () => this.state,
      now: () => this.now(),
      setLiveSlide: (i) => this.doSetLiveSlide(i),
      selectPreview: (id, slide) => this.doSelectPreviewItem(id, slide),
      publish: (patch) => this.publishLiveState(patch),
      update: (patch) => this.update(patch),
      contextPatch: (tab, context) => this.contextPatch(tab, context),
      quickLive: (tab, id, slide) => this.doQuickLive(tab, id, slide, false),
    };
  }

  // ------------------------------------------------------------ blackout, clear, undo

  setBlackout(on: boolean): void {
    this.publishLiveState({ isBlackout: on });
  }

  setClear(on: boolean): void {
    if (on) {
      const s = this.state;
      const entry: UndoEntry = {
        isClear: s.isClear,
        isBlackout: s.isBlackout,
        liveItem: s.liveItem,
        liveSlide: s.liveSlide,
        liveTab: s.liveTab,
        liveOverrideText: s.liveOverrideText,
        resolvedContent: s.resolvedContent,
      };
      this.undoStack = [entry, ...this.undoStack].slice(0, UNDO_LIMIT);
    }
    this.publishLiveState({ isClear: on, undoDepth: this.undoStack.length });
  }

  undoLive(): void {
    const [entry, ...rest] = this.undoStack;
    if (!entry) return;
    this.undoStack = rest;
    this.publishLiveState({ ...entry, undoDepth: rest.length });
  }

  /** Clears every output: the broker's clear command first, then the state with the clear. */
  clearAll(): void {
    this.update({ isClear: true, isInstant: false });
    try {
      this.services.publisher.clear();
    } catch {
      // The SYNC state below carries the clear as well.
    }
    this.publishLiveState({ isClear: true });
  }

  // ------------------------------------------------------------ output windows

  monitorForRole(role: OutputType): string | null {
    const roles = this.state.appSettings.monitorRoles ?? {};
    const match = Object.entries(roles).find(([, r]) => r === role);
    if (match) return match[0];
    if (role === "stage") return "monitor-2";
    return this.state.appSettings.selectedMonitor ?? null;
  }

  /** Opens or closes an output. A failed open reverts the switch and tells the operator. */
  toggleOutputWindow(type: OutputType): Promise<void> {
    return this.track(this.doToggleOutput(type));
  }

  private async doToggleOutput(type: OutputType): Promise<void> {
    const { outputs, notifier, logger } = this.services;
    if (this.state.outputs[type]) {
      this.update({ outputs: { ...this.state.outputs, [type]: false } });
      // Closing the stage display or the lower third ends only that output; the audience
      // window is the live show.
      if (type === "main") this.publishLiveState({ isProjecting: false, resolvedContent: null, liveOverrideText: "" });
      try {
        await outputs.close(type);
      } catch (e) {
        logger.warn(`[App] Failed to close the ${type} output`, String(e));
      }
      return;
    }
    this.update({ outputs: { ...this.state.outputs, [type]: true } });
    try {
      await outputs.open(this.monitorForRole(type), type);
    } catch (e) {
      const text = e instanceof Error ? e.message : String(e);
      logger.error(`[App] Failed to open the ${type} output:`, text);
      this.update({ outputs: { ...this.state.outputs, [type]: false } });
      notifier.error(`Could not open the ${OUTPUT_LABELS[type]} output`, text);
    }
  }

  /** Opens an output from the projector settings and publishes the full state. */
  openOutput(monitorId?: string | null, type?: OutputType): Promise<void> {
    return this.track(this.doOpenOutput(monitorId, type));
  }

  private async doOpenOutput(monitorId?: string | null, type?: OutputType): Promise<void> {
    const app = this.state.appSettings;
    const monitor = monitorId || app.selectedMonitor || null;
    const role = monitor ? (app.monitorRoles?.[monitor] as OutputType | undefined) : undefined;
    const output: OutputType = type || role || "main";
    try {
      this.update({ outputs: { ...this.state.outputs, [output]: true } });
      await this.services.outputs.open(monitor, output);
      this.publishLiveState();
    } catch (e) {
      const text = e instanceof Error ? e.message : String(e);
      this.services.logger.error("[App] Remote project failed:", text);
      this.update({ outputs: { ...this.state.outputs, [output]: false } });
      this.services.notifier.error(`Could not open the ${OUTPUT_LABELS[output]} output`, text);
    }
  }

  toggleMainFullscreen(): Promise<void> {
    return this.track(this.services.outputs.control("toggle-fullscreen", "main").catch(() => undefined));
  }

  toggleAutoSlide(): void {
    this.dispatchWindowEvent("kivo:toggle-auto-slide");
  }

  // ------------------------------------------------------------ backgrounds and translation

  setBackground(rawUrl: string, type: "image" | "video" | "audio" | "color", isDefault = false): void {
    const { media, logger, notifier, settings } = this.services;
    const url = media.normalizeMediaUrl(rawUrl);
    media.backgroundTimingStart(type, url);
    logger.info(`[App] SetBackground: type=${type} isDefault=${isDefault} url=${url.slice(0, 140)}`);
    const app = { ...this.state.appSettings };
    let patch: Patch;
    if (type === "image" || type === "video") {
      const image = type === "image" ? url : "";
      const video = type === "video" ? url : "";
      patch = { previewBgImage: image, previewBgVideo: video, previewBgColor: "", liveBgImage: image, liveBgVideo: video, liveBgColor: "" };
      if (isDefault) {
        app.defaultBgImage = image;
        app.defaultBgVideo = video;
      }
    } else if (type === "audio") {
      patch = { previewBgAudio: url, liveBgAudio: url };
      if (isDefault) app.defaultBgAudio = url;
    } else {
      const style = { ...this.state.projectorStyle, backgroundColor: url };
      patch = { previewBgImage: "", previewBgVideo: "", previewBgColor: url, liveBgImage: "", liveBgVideo: "", liveBgColor: url, projectorStyle: style };
      if (isDefault) {
        app.defaultBgImage = "";
        app.defaultBgVideo = "";
        this.track(settings.saveProjectorSettings(style).catch((e) => logger.warn("[App] Failed to save projector style", String(e))));
      }
    }
    if (isDefault) {
      patch.appSettings = app;
      this.track(settings.saveAppSettings(app).catch((e) => logger.warn("[App] Failed to save app settings", String(e))));
    }
    this.publishLiveState(patch);
    if (type === "color") media.backgroundTimingEnd(type, url, "dashboard");
    if (isDefault) this.logLiveEvent("Media Default", `Set new default ${type} asset`, "system");
    if (type === "audio") return;
    const assigned = this.state.appSettings.contentBackgrounds ?? {};
    const liveKind = this.state.resolvedContent?.type;
    if (liveKind && KIND_LABELS[liveKind] && assigned[liveKind]) {
      const label = KIND_LABELS[liveKind];
      notifier.message(
        `${label} keep their own background`,
        `This pick applies everywhere else. Clear the ${label.toLowerCase()} assignment in Backgrounds to use it here.`,
      );
    } else if (isDefault) {
      const kinds = Object.keys(KIND_LABELS).filter((k) => assigned[k]);
      if (kinds.length > 0) {
        notifier.message("Default background updated", `${kinds.map((k) => KIND_LABELS[k]).join(", ")} keep their own assigned background.`);
      }
    }
  }

  assignContentBackground(rawUrl: string, type: string, kind: "bible" | "songs" | "notes"): void {
    const { media, logger, notifier, settings } = this.services;
    const url = media.normalizeMediaUrl(rawUrl);
    logger.info(`[App] AssignBackground: ${kind} -> ${type} ${url ? url.slice(0, 120) : "(cleared)"}`);
    const backgrounds = { ...(this.state.appSettings.contentBackgrounds ?? {}) };
    if (url) backgrounds[kind] = { url, type };
    else delete backgrounds[kind];
    const app = { ...this.state.appSettings, contentBackgrounds: backgrounds };
    this.track(settings.saveAppSettings(app).catch((e) => logger.warn("[App] Failed to save app settings", String(e))));
    this.publishLiveState({ appSettings: app });
    const label = KIND_LABELS[kind];
    if (url) notifier.success(`${label} now uses this background`, `It is applied automatically whenever ${label.toLowerCase()} go live.`);
    else notifier.message(`${label} background cleared`, `${label} now follow the default background again.`);
  }

  switchTranslation(version: string): Promise<void> {
    return this.track(this.doSwitchTranslation(version));
  }

  private async doSwitchTranslation(version: string): Promise<void> {
    const app = { ...this.state.appSettings, selectedBibleVersion: version };
    this.track(this.services.settings.saveAppSettings(app).catch((e) => this.services.logger.warn("[App] Failed to save app settings", String(e))));
    this.update({ appSettings: app });
    const patch: Patch = {};
    const s = this.state;
    const lookUp = (item: string) => verseInVersion(this.services, version, item);
    if (s.liveTab === "bible") {
      const v = await lookUp(s.liveItem);
      if (v) Object.assign(patch, { liveItem: v.id, liveSlide: v.verse });
    }
    if (s.activeTab === "bible") {
      const v = await lookUp(s.previewItem);
      if (v) Object.assign(patch, { previewItem: v.id, previewSlide: v.verse });
    }
    this.publishLiveState(patch);
  }

  // ------------------------------------------------------------ speaker tags and panel hooks

  /**
   * Shows a speaker tag in the preview. Its graphic travels in the tag itself: the live overlay
   * stays that of the live tag, so the lower third never shows what is only being prepared.
   */
  previewSpeakerTag(tag: ContentRecord & { speakerImageOverlayUrl?: string }): void {
    this.update({ previewResolvedContent: tag });
  }

  /**
   * Puts a speaker tag on the lower third. The tag lives beside the live content, never in its
   * place: the audience and the live monitor keep what they show. A tag with a timer is cleared
   * here, on every output, once its time and the band's exit have run, unless another tag went up
   * meanwhile.
   */
  goLiveSpeakerTag(tag: ContentRecord & { speakerImageOverlayUrl?: string; speakerTimer?: number }): void {
    this.cancelSpeakerTagTimer();
    const record: ContentRecord = { ...tag, type: "speaker_tag", version: this.now() };
    this.publishLiveState({ liveSpeakerTag: record, speakerImageOverlayUrl: tag.speakerImageOverlayUrl ?? "" });
    const seconds = typeof tag.speakerTimer === "number" && Number.isFinite(tag.speakerTimer) ? tag.speakerTimer : 0;
    if (seconds <= 0) return;
    const exit = this.state.projectorStyle.transitionDuration;
    const exitMs = typeof exit === "number" && Number.isFinite(exit) && exit >= 0 ? exit : SPEAKER_TAG_EXIT_MS;
    this.speakerTagTimer = this.timers.setTimeout(() => {
      this.speakerTagTimer = null;
      if (this.state.liveSpeakerTag === record) this.clearSpeakerTag();
    }, seconds * 1000 + exitMs);
  }

  /** Takes the speaker tag off the lower third; what is live stays. */
  clearSpeakerTag(): void {
    this.cancelSpeakerTagTimer();
    this.publishLiveState({ liveSpeakerTag: null, speakerImageOverlayUrl: "" });
  }

  private cancelSpeakerTagTimer(): void {
    this.timers.clearTimeout(this.speakerTagTimer);
    this.speakerTagTimer = null;
  }

  /** The browser tab's address changed. */
  browserUrlChanged(url: string): void {
    const s = this.state;
    if (s.liveTab === "browser" || s.resolvedContent?.type === "browser") {
      this.publishLiveState({ liveItem: `browser:${url}`, resolvedContent: { type: "browser", url } });
    } else {
      this.update({ liveItem: `browser:${url}` });
    }
  }

  /** Applies a patch to the live side from the other input paths (phone, voice), published once. */
  applyLive(patch: Patch): void {
    this.publishLiveState(patch);
  }

  /** Sets workspace fields without publishing them as a live change (voice staging). */
  applyWorkspace(patch: Patch): void {
    this.update(patch);
  }
}

/** Who asked for a step: a phone, an output window, the voice hub, a key of the console (its name), or the console's own controls. */
/** The preview item a resolution was for: its tab and id. */
export function previewKey(tab: string, item: string): string {
  return `${tab}\u0000${item}`;
}

export type StepSource = "phone" | "output" | "voice" | "console" | { key: string };

/** The log line of a step request: what happened, by whom. */
export function stepLogLine(via: StepSource, dir: 1 | -1): string {
  if (via === "phone") return dir === 1 ? "[App] Remote NEXT command received" : "[App] Remote PREV command received";
  if (via === "output") return `[App] Output window: ${dir === 1 ? "next" : "previous"} slide`;
  if (via === "voice") return `[App] Voice hub: ${dir === 1 ? "next" : "previous"} slide`;
  if (via === "console") return `[App] ${dir === 1 ? "Next" : "Previous"} slide`;
  return `[App] Key ${via.key}: ${dir === 1 ? "next" : "previous"} slide`;
}

const OUTPUT_LABELS: Record<OutputType, string> = { main: "projection", stage: "stage", lowerthird: "lower-third" };

export function createLiveModel(services: LiveServices, options?: LiveModelOptions): LiveModel {
  return new LiveModel(services, options);
}
