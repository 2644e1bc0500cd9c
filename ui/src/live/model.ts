// The console's live model: one snapshot, patched synchronously, published whole on every change.
import { loadWorkspace, saveBackgroundKeys, saveLive, saveWorkspace } from "./persistence";
import {
  browserLive,
  kindFor,
  kindOfContent,
  pageContent,
  pageItem,
  pageOf,
  previewSelection,
  resolveContent,
  step,
  tabKind,
  tabRules,
  type LiveStart,
  type Resolution,
  type StepContext,
  type TabRules,
} from "./kinds";
import { assignContentBackground, setBackground, type AssignableKind, type BackgroundType } from "./backgrounds";
import { goLive, quickLive } from "./goingLive";
import { Resolutions } from "./liveResolution";
import type { ModelCore } from "./modelCore";
import { monitorForRole, openOutput, toggleOutput } from "./outputControl";
import type { LiveServices, Note } from "./services";
import { BG_FIELDS, restoredLive } from "./snapshot";
import { buildSyncState, sameAsShown } from "./syncState";
import type { ContentRecord, LiveEvent, LiveSnapshot, OutputType, TabContexts, UndoEntry } from "./types";
import { AUDIENCE } from "../bridge/outputs";
import type { Clock, TimerId } from "../core/clock";
import { consoleCommands, type ConsoleCommands } from "../core/consoleCommands";
import { phoneLog } from "../core/phoneLog";
import { isKind, KINDS } from "../content/kinds";

export const UNDO_LIMIT = 50;
export const LIVE_EVENT_LIMIT = 50;
export { OPERATOR_PRIORITY_MS, VOICE_LATCH_MS, previewKey } from "./modelCore";
const WORKSPACE_DELAY_MS = 250;

const LIVE_KEYS = ["liveItem", "liveTab", "liveSlide", "liveOverrideText", "contentRevision"] as const;
const PREVIEW_KEYS = ["activeTab", "previewItem", "previewSlide"] as const;
const WORKSPACE_KEYS = ["activeTab", "selectedContextId", "previewSlide", "previewItem", "bibleViewMode"] as const;
const PERSIST_KEYS = [
  "isProjecting", "liveItem", "liveTab", "liveSlide", "resolvedContent", "liveOverrideText", "liveOverrides",
  "liveBgImage", "liveBgVideo", "liveBgAudio", "liveBgColor", "isBlackout", "isClear", "projectorStyle",
] as const;

/** The context a tab remembers, when its rules keep one. */
const rememberedContext = (s: LiveSnapshot, tab: string): string | undefined =>
  tabRules(tab).context ? s.tabContexts[tab as keyof TabContexts] : undefined;

/** Whether a tab's rules take `context` as one it can show (a tab with no rule for it takes any). */
const validContext = (tab: string, context: string): boolean => tabRules(tab).context?.valid?.(context) ?? true;

export interface LiveModelOptions {
  now?: () => number;
  /** Where the model's requests to the rest of the console go (the page's channel by default). */
  commands?: Pick<ConsoleCommands, "request">;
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

/** Whether the preview changed in what the outputs show of it (the stage display follows it). */
function previewShownChanged(a: LiveSnapshot, b: LiveSnapshot): boolean {
  return changed(a, b, PREVIEW_KEYS) || !sameAsShown(a.previewResolvedContent, b.previewResolvedContent);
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
  /** What the concern modules may do with the model. */
  private readonly core: ModelCore;
  private readonly resolutions: Resolutions;
  private workspaceTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly commands: Pick<ConsoleCommands, "request">;
  private readonly timers: Pick<Clock, "setTimeout" | "clearTimeout">;
  private speakerTagTimer: TimerId | null = null;
  /** Pending asynchronous work, so tests and callers can wait for quiet. */
  private pending = new Set<Promise<unknown>>();
  /** The last queued step or go-live; the next one waits for it. */
  private stepChain: Promise<void> = Promise.resolve();

  lastManualInteraction = 0;
  lastManualProjection = 0;
  lastVoiceProjection = 0;

  constructor(services: LiveServices, options: LiveModelOptions = {}) {
    this.services = services;
    this.now = options.now ?? Date.now;
    this.commands = options.commands ?? consoleCommands;
    this.timers = options.timers ?? pageTimers;
    this.state = this.restore();
    this.core = {
      services,
      state: () => this.state,
      now: () => this.now(),
      update: (patch) => this.update(patch),
      publish: (patch) => this.publishLiveState(patch),
      track: (p) => this.track(p),
      logLiveEvent: (action, detail, kind) => this.logLiveEvent(action, detail, kind),
      contextPatch: (tab, context) => this.contextPatch(tab, context),
    };
    this.resolutions = new Resolutions(this.core, () => this.lastVoiceProjection);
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
   * side after the settings load is published too, still once, when the outputs show what changed
   * (a speaker tag's text being typed is seen in the console's preview only).
   */
  private update(patch: Patch, publish = false): void {
    const before = this.state;
    const next = { ...before, ...patch };
    if (!validContext(next.activeTab, next.selectedContextId)) {
      const remembered = rememberedContext(next, next.activeTab) ?? "";
      next.selectedContextId = validContext(next.activeTab, remembered) ? remembered : tabRules(next.activeTab).context?.fallback ?? "";
    }
    this.state = next;
    for (const l of [...this.listeners]) l();
    if (publish || (next.settingsLoaded && previewShownChanged(before, next))) this.sendState();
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
    // The preview's item is looked up when it changes, and once the settings are in: the item the
    // workspace brought back is shown then, however the page loaded its settings.
    if (changed(before, next, PREVIEW_KEYS) || (next.settingsLoaded && !before.settingsLoaded)) {
      this.track(this.resolutions.preview());
    }
    if (changed(before, next, LIVE_KEYS)) this.track(this.resolutions.live());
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
      // A tab that can refuse a context keeps the one the workspace brought back when it takes it.
      if (tabRules(s.activeTab).context?.valid && validContext(s.activeTab, s.selectedContextId)) {
        s.tabContexts = { ...s.tabContexts, [s.activeTab]: s.selectedContextId };
      }
    }
    if (!validContext(s.activeTab, s.selectedContextId)) s.selectedContextId = rememberedContext(s, s.activeTab) ?? "";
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
    return isKind(s.activeTab, KINDS.note) ? s.previewItem : "";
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
  /**
   * The live game's whole state, held for the full messages that go out for other reasons (and for
   * a window that asks for the whole state); its ticks reach the outputs on the game's own route.
   */
  holdGameData(data: unknown): void {
    this.update({ liveGameData: data });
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
    if (tabRules(tab).context && validContext(tab, context)) {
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
    return this.track(this.resolutions.preview());
  }

  // ------------------------------------------------------------ tabs and preview

  selectTab(tab: string, keep = false): void {
    const s = this.state;
    const rules = tabRules(tab);
    const patch: Patch = { activeTab: tab, voicePreviewStaged: false, voiceHubInBackground: true };
    if (!keep) {
      patch.previewSlide = rules.firstSlide ?? 0;
      if (rules.context) {
        let ctx = rememberedContext(s, tab) ?? "";
        if (!validContext(tab, ctx)) {
          ctx = rules.context.fallback ?? "";
          patch.tabContexts = { ...s.tabContexts, [tab]: ctx };
        }
        patch.selectedContextId = ctx;
      }
    }
    if (rules.clearsContext) patch.selectedContextId = "";
    // Before the tab renders: its PDF renderers load while the page draws it.
    if (isKind(tab, KINDS.slide)) this.services.presentations.prepareImport?.();
    this.update(patch);
    if (!isKind(tab, KINDS.browser)) this.services.outputs.hideBrowser();
    const firstItems = rules.firstItems;
    if (!keep && firstItems && !this.state.selectedContextId) {
      this.track(this.firstItemContext(tab, firstItems));
    }
  }

  private async firstItemContext(tab: string, items: NonNullable<TabRules["firstItems"]>): Promise<void> {
    try {
      const list = await items(this.services);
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
    const page = pageOf(id);
    if (page !== null && browserLive(s)) {
      // While the browser is live, the live side follows the preview's page.
      const content = pageContent(page);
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
      previewSlide: slide ?? tabRules(tab).firstSlide ?? 0,
    };
    Object.assign(patch, context === undefined ? {} : this.contextPatch(tab, context));
    this.update(patch);
  }

  // ------------------------------------------------------------ going live

  quickLive(tab: string, id: string, slide = 0, loop = false): Promise<void> {
    return this.track(this.doQuickLive(tab, id, slide, loop));
  }

  private doQuickLive(tab: string, id: string, slide: number, loop: boolean): Promise<void> {
    this.lastManualProjection = this.now();
    this.lastManualInteraction = this.lastManualProjection;
    return quickLive(this.core, tab, id, slide, loop);
  }

  /** Queued behind the steps: a go-live right after a step takes the preview that step left. */
  goLive(): Promise<void> {
    this.lastManualProjection = this.now();
    this.lastManualInteraction = this.lastManualProjection;
    return this.queueLive(() => goLive(this.core), "[App] Go Live failed");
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
    this.stepLog(via).info(stepLogLine(via, 1));
    return this.queueStep(1);
  }

  navigatePrevious(via: StepSource = "console"): Promise<void> {
    this.stepLog(via).info(stepLogLine(via, -1));
    return this.queueStep(-1);
  }

  /** A phone may step ten times a second: its lines are kept to a few. */
  private stepLog(via: StepSource) {
    return via === "phone" ? phoneLog(this.services.logger) : this.services.logger;
  }

  /**
   * Steps run one after another: each starts from the state the one before it left, so two fast
   * presses advance twice.
   */
  private queueStep(dir: 1 | -1): Promise<void> {
    return this.queueLive(() => step(this.stepContext(), dir), "[App] Step failed");
  }

  private queueLive(action: () => Promise<unknown>, failure: string): Promise<void> {
    const run = this.stepChain.then(action).then(
      () => undefined,
      (e) => this.services.logger.warn(failure, String(e)),
    );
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
    return monitorForRole(this.state, role);
  }

  /** Opens or closes an output. A failed open reverts the switch and tells the operator. */
  toggleOutputWindow(type: OutputType): Promise<void> {
    return this.track(toggleOutput(this.core, type));
  }

  /** Opens an output from the projector settings and publishes the full state. */
  openOutput(monitorId?: string | null, type?: OutputType): Promise<void> {
    return this.track(openOutput(this.core, monitorId, type));
  }

  toggleMainFullscreen(): Promise<void> {
    return this.track(this.services.outputs.control("toggle-fullscreen", AUDIENCE.type).catch(() => undefined));
  }

  toggleAutoSlide(): void {
    this.commands.request({ kind: "toggle-auto-slide" });
  }

  // ------------------------------------------------------------ backgrounds and translation

  setBackground(rawUrl: string, type: BackgroundType, isDefault = false): void {
    setBackground(this.core, rawUrl, type, isDefault);
  }

  assignContentBackground(rawUrl: string, type: string, kind: AssignableKind): void {
    assignContentBackground(this.core, rawUrl, type, kind);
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
    // The live and the preview's items of a kind that has versions go to the same item in the new one.
    const live = tabKind(s.liveTab)?.inVersion;
    if (live) {
      const v = await live(this.services, version, s.liveItem);
      if (v) Object.assign(patch, { liveItem: v.id, liveSlide: v.slide });
    }
    const preview = tabKind(s.activeTab)?.inVersion;
    if (preview) {
      const v = await preview(this.services, version, s.previewItem);
      if (v) Object.assign(patch, { previewItem: v.id, previewSlide: v.slide });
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
    if (browserLive(s)) {
      this.publishLiveState({ liveItem: pageItem(url), resolvedContent: pageContent(url) });
    } else {
      this.update({ liveItem: pageItem(url) });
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
export type StepSource = "phone" | "output" | "voice" | "console" | { key: string };

/** The log line of a step request: what happened, by whom. */
export function stepLogLine(via: StepSource, dir: 1 | -1): string {
  if (via === "phone") return dir === 1 ? "[App] Remote NEXT command received" : "[App] Remote PREV command received";
  if (via === "output") return `[App] Output window: ${dir === 1 ? "next" : "previous"} slide`;
  if (via === "voice") return `[App] Voice hub: ${dir === 1 ? "next" : "previous"} slide`;
  if (via === "console") return `[App] ${dir === 1 ? "Next" : "Previous"} slide`;
  return `[App] Key ${via.key}: ${dir === 1 ? "next" : "previous"} slide`;
}

export function createLiveModel(services: LiveServices, options?: LiveModelOptions): LiveModel {
  return new LiveModel(services, options);
}
