// The output page's sync receiver: applies the console's projection messages to the page's own
// copy of the live fields, whichever path they came by and in whatever order the paths deliver.
import { EVENTS, type IpcRenderer } from "../bridge";
import type { ContentRecord, LiveSnapshot } from "../live/types";
import { KIND_ROWS, kindRow } from "../content/kinds";
import { checkContent } from "../content/liveContent";
import { takeGameState } from "../games/frame/wire";
import type { OutputStore } from "./outputStore";
import {
  audienceScreenRequest, frameOf, INITIAL_DATA_REQUEST, isObj, openBroadcastChannel, PROJECTION_CHANNEL, type ChannelFactory, type Obj, type ScreenSize,
} from "./protocol";

export { INITIAL_DATA_REQUEST };

type Patch = Partial<LiveSnapshot>;
type Target = Pick<OutputStore, "getSnapshot" | "update">;

const has = (p: Obj, k: string) => p[k] !== undefined;

/** Fields taken whenever the state carries them, under their name in the page's copy. */
const ALWAYS: [string, keyof LiveSnapshot][] = [
  ["liveTab", "liveTab"],
  ["liveSlide", "liveSlide"],
  ["styleSettings", "projectorStyle"],
  ["liveBgImage", "liveBgImage"],
  ["liveBgVideo", "liveBgVideo"],
  ["liveBgAudio", "liveBgAudio"],
  ["liveBgColor", "liveBgColor"],
  ["liveOverrideText", "liveOverrideText"],
  ["liveOverrides", "liveOverrides"],
  ["isBlackout", "isBlackout"],
  ["isClear", "isClear"],
  ["isInstant", "isInstant"],
  ["liveGameData", "liveGameData"],
  ["liveSpeakerTag", "liveSpeakerTag"],
];

const PREVIEW: [string, keyof LiveSnapshot][] = [
  ["previewTab", "activeTab"],
  ["previewItem", "previewItem"],
  ["previewSlide", "previewSlide"],
  ["previewResolvedContent", "previewResolvedContent"],
];

export interface ReceiverOptions {
  /** The stage display also follows the console's preview side. */
  stage: boolean;
  /** False on a page that draws no game: the game's state in the console's messages is left out. */
  game?: boolean;
  /** `debug` hears one line per console message taken, as the broker logs one per message sent. */
  logger?: { warn(message: string, data?: unknown): void; debug?(message: string): void };
}

/**
 * The fields of the page's copy that hold a content record, each with the fields that say where
 * that record stands (its tab, item and slide): a refused record takes them with it, or the page
 * would draw the record it keeps under another record's tab and slide.
 */
const CONTENT_FIELDS: readonly (readonly [field: keyof LiveSnapshot, companions: readonly (keyof LiveSnapshot)[]])[] = [
  ["resolvedContent", ["liveTab", "liveItem", "liveSlide"]],
  ["previewResolvedContent", ["activeTab", "previewItem", "previewSlide"]],
  ["liveSpeakerTag", []],
];

/** Where refusals are told: the page's log, and what it was told already (a record the console keeps sending is told once). */
interface Refusals {
  logger?: ReceiverOptions["logger"];
  told?: Set<string>;
}

/** How many refusals are remembered as told. */
const TOLD_MEMORY = 64;

/** A content record from the console, when it fits its kind's shape; else undefined, and the page's log says why. */
function admitted(field: string, value: unknown, { logger, told }: Refusals): ContentRecord | undefined {
  const checked = checkContent(value);
  if (checked.ok) return checked.content;
  const key = `${field}\u0000${checked.why}`;
  if (told?.has(key)) return undefined;
  if (told && told.size >= TOLD_MEMORY) told.clear();
  told?.add(key);
  logger?.warn(`[ProjectionView] A ${field} that does not fit its kind is refused: ${checked.why}`);
  return undefined;
}

/** What one full state changes in the page's copy; absent fields change nothing. */
export function syncStatePatch(p: Obj, current: LiveSnapshot, opts: Pick<ReceiverOptions, "stage" | "game"> & Refusals): Patch {
  const patch: Record<string, unknown> = {};
  const clearing = p.isClear === true;
  for (const [from, to] of ALWAYS) if (has(p, from)) patch[to] = p[from];
  if (opts.game === false) delete patch.liveGameData;
  // The game's state in a full message is older than the one its own route brought already, when
  // that message was slower on its way: the newer one stays.
  else if (has(p, "liveGameData") && takeGameState(current.liveGameData, p.liveGameData).state === current.liveGameData) delete patch.liveGameData;
  if (has(p, "liveItem") && (p.liveItem !== "" || clearing)) patch.liveItem = p.liveItem;
  if (has(p, "resolvedContent") && (p.resolvedContent !== null || clearing)) patch.resolvedContent = p.resolvedContent;
  if (has(p, "isProjecting") && (p.isProjecting === true || clearing)) patch.isProjecting = p.isProjecting;
  if (has(p, "speakerImageOverlayUrl")) patch.speakerImageOverlayUrl = p.speakerImageOverlayUrl ?? "";

  const app: Obj = {};
  if (has(p, "contentBackgrounds")) app.contentBackgrounds = p.contentBackgrounds ?? {};
  if (has(p, "defaultBgImage")) app.defaultBgImage = p.defaultBgImage ?? "";
  if (has(p, "defaultBgVideo")) app.defaultBgVideo = p.defaultBgVideo ?? "";
  if (has(p, "defaultBgAudio")) app.defaultBgAudio = p.defaultBgAudio ?? "";
  if (Object.keys(app).length > 0) patch.appSettings = { ...current.appSettings, ...app };

  if (typeof p.theme === "string" && p.theme && p.theme !== current.themeId) patch.themeId = p.theme;
  if (opts.stage) for (const [from, to] of PREVIEW) if (has(p, from)) patch[to] = p[from];
  // A record that does not fit its kind is dropped with where it stands, as if the state had not
  // carried them: the page keeps what it shows.
  for (const [field, companions] of CONTENT_FIELDS) {
    const value = patch[field];
    if (value === undefined || value === null) continue;
    const content = admitted(field, value, opts);
    if (content) patch[field] = content;
    else for (const f of [field, ...companions]) delete patch[f];
  }
  return patch as Patch;
}

/**
 * The commands that show one piece of content at once, by type in lower case: the tab it goes to,
 * the payload member it needs (without it the content stays) and the content made of the payload.
 */
const DISPLAY_KINDS: Readonly<Record<string, { tab: string; needs?: string; content(p: Obj): Obj }>> = Object.fromEntries(
  KIND_ROWS.flatMap((row) => {
    const display = row.display;
    if (!display) return [];
    const kind = { tab: row.type, needs: display.needs, content: display.content };
    return [row.type, ...(row.aliases ?? [])].map((name) => [name, kind]);
  }),
);

/** What a "DISPLAY" command other than a full state changes. */
export function displayPatch(cmd: Obj, opts: Pick<ReceiverOptions, "game"> & Refusals = {}): Patch {
  const patch: Patch = { isClear: false, isBlackout: false, isInstant: cmd.isInstant === true, isProjecting: true };
  const kind = typeof cmd.type === "string" ? DISPLAY_KINDS[cmd.type.toLowerCase()] : undefined;
  const p = isObj(cmd.payload) ? cmd.payload : {};
  if (!kind || (kind.needs && p[kind.needs] === undefined)) return patch;
  // The record made of the payload fits its kind, or the content stays.
  const content = admitted("displayed record", kind.content(p), opts);
  if (!content) return patch;
  Object.assign(patch, { resolvedContent: content, liveTab: kind.tab, liveOverrideText: "" });
  if (opts.game !== false && kindRow(kind.tab)?.shownAs === "game" && p.gameData !== undefined) patch.liveGameData = p.gameData;
  return patch;
}

/** How many earlier broker runs are remembered, so that their late messages are known. */
const RETIRED_RUNS = 32;
/** How many numbers of the run are remembered; a copy on a slower route comes within far fewer messages. */
const SEEN_MEMORY = 256;

/**
 * Applies projection messages in the console's order. Every console message carries its broker's
 * run (epoch) and a number that rises within the run; a message at or below the last number seen
 * in its run is a repeat or late and is dropped, full states included, and the last number only
 * rises. A message of a new run starts the count again; messages of a run that has been left are
 * dropped. Messages without a number (made outside the console) are applied as they come.
 */
export class ProjectionReceiver {
  lastGsc = 0;
  epoch: string | null = null;
  lastSyncTimestamp = 0;
  private retired: string[] = [];
  /** The numbers of the run heard lately, on whichever route. */
  private readonly seen = new Set<number>();
  /** What the patches read: the options, and the refusals told so far. */
  private readonly patchOpts: ReceiverOptions & Refusals;

  constructor(
    private readonly model: Target,
    private readonly opts: ReceiverOptions,
  ) {
    this.patchOpts = { ...opts, told: new Set() };
  }

  /** Whether a console command comes after everything applied so far; it becomes the last one seen. */
  private admit(cmd: Obj): boolean {
    const gsc = typeof cmd.gsc === "number" && Number.isFinite(cmd.gsc) ? cmd.gsc : 0;
    const epoch = typeof cmd.epoch === "string" && cmd.epoch ? cmd.epoch : null;
    if (epoch && epoch !== this.epoch) {
      if (this.retired.includes(epoch)) return false;
      if (this.epoch) this.retired = [this.epoch, ...this.retired].slice(0, RETIRED_RUNS);
      this.epoch = epoch;
      this.lastGsc = 0;
      this.seen.clear();
    }
    if (gsc <= 0) return true;
    // The copy of a message already heard on another route, however late it comes, is dropped unsaid.
    if (this.seen.has(gsc)) return false;
    this.remember(gsc);
    if (gsc < this.lastGsc) {
      this.opts.logger?.warn(`[ProjectionView] Dropping stale CMD (GSC: ${gsc} < LAST: ${this.lastGsc})`);
      return false;
    }
    this.lastGsc = gsc;
    this.opts.logger?.debug?.(`[ProjectionView] Applying ${String(cmd.type)}:${String(cmd.action)} (GSC: ${gsc})`);
    return true;
  }

  private remember(gsc: number): void {
    this.seen.add(gsc);
    if (this.seen.size > SEEN_MEMORY) this.seen.delete(this.seen.values().next().value as number);
  }

  /** A full state's own time: a bare state older than the last one applied is dropped. */
  private fresh(state: Obj): boolean {
    const ts = typeof state.syncTimestamp === "number" ? state.syncTimestamp : 0;
    if (ts > 0 && ts < this.lastSyncTimestamp) return false;
    if (ts > 0) this.lastSyncTimestamp = ts;
    return true;
  }

  /** The patch a message makes, or null when it changes nothing. */
  patchFor(message: unknown): Patch | null {
    const frame = frameOf(message);
    if (!isObj(frame)) return null;
    if (frame.type !== "CMD") {
      // A bare state, as an answer addressed to the outputs may carry it.
      const state = frame.type === "sync" && isObj(frame.data) ? frame.data : frame;
      if (!this.fresh(state)) return null;
      const patch = syncStatePatch(state, this.model.getSnapshot(), this.patchOpts);
      delete patch.isInstant;
      return patch;
    }
    if (!isObj(frame.data)) return null;
    const cmd = frame.data;
    if (!this.admit(cmd)) return null;
    if (cmd.action === "CLEAR") return { isClear: true, resolvedContent: null, liveOverrideText: "" };
    if (cmd.action === "BLACKOUT") return { isBlackout: isObj(cmd.payload) && cmd.payload.enabled === true };
    if (cmd.action !== "DISPLAY") return null;
    if (cmd.type === "SYNC") {
      if (!isObj(cmd.payload)) return null;
      this.fresh(cmd.payload);
      return { isInstant: false, ...syncStatePatch(cmd.payload, this.model.getSnapshot(), this.patchOpts) };
    }
    return displayPatch(cmd, this.patchOpts);
  }

  apply = (message: unknown): void => {
    if (message === null || message === undefined) {
      this.opts.logger?.warn("[ProjectionView] applyData: received null/undefined data");
      return;
    }
    const patch = this.patchFor(message);
    if (patch && Object.keys(patch).length > 0) this.model.update(patch);
  };
}

export interface SyncDeps {
  bridge?: IpcRenderer;
  stage: boolean;
  game?: boolean;
  /** The audience page also announces itself on the channel. */
  announce?: boolean;
  channel?: ChannelFactory;
  logger?: ReceiverOptions["logger"];
  /** The page's receiver, when it outlives this subscription (a bridge found later subscribes again). */
  receiver?: ProjectionReceiver;
  /**
   * The audience page's screen: its request names it, and a change of it or an announced window
   * status asks again, so that the console's live monitor draws at the audience's shape and scale.
   */
  screen?: ScreenSource;
}

/** The size of the page's window, and a way to hear when it changes. */
export interface ScreenSource {
  size(): ScreenSize;
  onChange(listener: () => void): () => void;
}

/** The window's own viewport. */
export const windowScreen = (win: Window = window): ScreenSource => ({
  size: () => ({ width: win.innerWidth, height: win.innerHeight }),
  onChange(listener) {
    win.addEventListener("resize", listener);
    return () => win.removeEventListener("resize", listener);
  },
});

/** A resize settles before the console hears of it: a window going full screen resizes in steps. */
const SCREEN_SETTLE_MS = 250;

/**
 * Follows the console on an output page: the shared channel and the core's two relay events,
 * then asks the console for its whole state both ways. Answers the unsubscribe.
 */
export function applyProjectionSync(model: Target, deps: SyncDeps): () => void {
  const receiver = deps.receiver ?? new ProjectionReceiver(model, { stage: deps.stage, game: deps.game, logger: deps.logger });
  const channel = (deps.channel ?? openBroadcastChannel)(PROJECTION_CHANNEL);
  if (channel) channel.onmessage = (e: MessageEvent) => receiver.apply(e.data);
  const offs: (() => void)[] = [];
  if (deps.bridge) {
    offs.push(deps.bridge.on(EVENTS.sync_projection_data, receiver.apply));
    offs.push(deps.bridge.on(EVENTS.sync_bible_data, receiver.apply));
    const bridge = deps.bridge;
    const screen = deps.screen;
    const ask = () => bridge.sync_request_initial_data({ data: screen ? audienceScreenRequest(screen.size()) : undefined }).catch(() => {});
    ask();
    if (screen) {
      let told = JSON.stringify(audienceScreenRequest(screen.size()));
      let timer: ReturnType<typeof setTimeout> | undefined;
      const off = screen.onChange(() => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          const now = JSON.stringify(audienceScreenRequest(screen.size()));
          if (now === told) return;
          told = now;
          ask();
        }, SCREEN_SETTLE_MS);
      });
      offs.push(() => {
        clearTimeout(timer);
        off();
      });
      // A console page that started after this one (a reload, a session opened) has not heard the
      // screen: it asks the core for the window status as it starts, and the core tells every
      // window, so the audience names its screen again whenever the status is announced.
      offs.push(bridge.on(EVENTS.window_status_update, () => void ask()));
    }
  }
  try {
    channel?.postMessage(INITIAL_DATA_REQUEST);
    if (deps.announce) channel?.postMessage({ type: "READY" });
  } catch {
    // The core's relay carries the request too.
  }
  return () => {
    offs.splice(0).forEach((off) => off());
    if (channel) {
      channel.onmessage = null;
      channel.close();
    }
  };
}
