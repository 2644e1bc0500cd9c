// The output page's sync receiver: applies the console's projection messages to the page's own
// copy of the live fields, whichever path they came by.
import type { IpcRenderer } from "../bridge";
import type { LiveModel } from "../live/model";
import type { LiveSnapshot } from "../live/types";
import { openBroadcastChannel, PROJECTION_CHANNEL, type ChannelFactory } from "./broker";

export const INITIAL_DATA_REQUEST = "sync:request-initial-data";

type Patch = Partial<LiveSnapshot>;
type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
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
  ["isBlackout", "isBlackout"],
  ["isClear", "isClear"],
  ["isInstant", "isInstant"],
  ["liveGameData", "liveGameData"],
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
}

/** What one SYNC state changes in the page's copy; absent fields change nothing. */
export function syncStatePatch(p: Obj, current: LiveSnapshot, opts: ReceiverOptions): Patch {
  const patch: Record<string, unknown> = {};
  const clearing = p.isClear === true;
  for (const [from, to] of ALWAYS) if (has(p, from)) patch[to] = p[from];
  if (has(p, "liveItem") && (p.liveItem !== "" || clearing)) patch.liveItem = p.liveItem;
  if (has(p, "resolvedContent") && (p.resolvedContent !== null || clearing)) patch.resolvedContent = p.resolvedContent;
  if (has(p, "isProjecting") && (p.isProjecting === true || clearing)) patch.isProjecting = p.isProjecting;
  if (has(p, "speakerImageOverlayUrl")) patch.speakerImageOverlayUrl = p.speakerImageOverlayUrl ?? "";

  const app: Obj = {};
  if (has(p, "contentBackgrounds")) app.contentBackgrounds = p.contentBackgrounds ?? {};
  if (has(p, "defaultBgImage")) app.defaultBgImage = p.defaultBgImage ?? "";
  if (has(p, "defaultBgVideo")) app.defaultBgVideo = p.defaultBgVideo ?? "";
  if (Object.keys(app).length > 0) patch.appSettings = { ...current.appSettings, ...app };

  if (typeof p.theme === "string" && p.theme && p.theme !== current.themeId) patch.themeId = p.theme;
  if (opts.stage) for (const [from, to] of PREVIEW) if (has(p, from)) patch[to] = p[from];
  return patch as Patch;
}

/**
 * Applies projection messages in order. Commands other than SYNC that are older than the last
 * one seen (or the same one arriving on a second path) are dropped; SYNC states are full states
 * and are always applied.
 */
export class ProjectionReceiver {
  lastGsc = 0;

  constructor(
    private readonly model: Pick<LiveModel, "getSnapshot" | "applyWorkspace">,
    private readonly opts: ReceiverOptions,
  ) {}

  /** The patch a message makes, or null when it changes nothing. */
  patchFor(message: unknown): Patch | null {
    if (!isObj(message)) return null;
    // The core's relays may hand on the command arguments instead of the bare frame.
    const frame = message.type !== "CMD" && isObj(message.data) && message.data.type === "CMD" ? message.data : message;
    if (frame.type !== "CMD" || !isObj(frame.data)) return null;
    const cmd = frame.data;
    const gsc = typeof cmd.gsc === "number" && Number.isFinite(cmd.gsc) ? cmd.gsc : 0;
    if (cmd.type !== "SYNC" && gsc > 0 && (gsc < this.lastGsc || gsc === this.lastGsc)) return null;
    if (gsc > 0) this.lastGsc = gsc;
    if (cmd.type === "SYNC") return isObj(cmd.payload) ? syncStatePatch(cmd.payload, this.model.getSnapshot(), this.opts) : null;
    if (cmd.action === "CLEAR") return { isClear: true, resolvedContent: null, liveOverrideText: "" };
    if (cmd.action === "BLACKOUT") return { isBlackout: isObj(cmd.payload) && cmd.payload.enabled === true };
    return null;
  }

  apply = (message: unknown): void => {
    const patch = this.patchFor(message);
    if (patch && Object.keys(patch).length > 0) this.model.applyWorkspace(patch);
  };
}

export interface SyncDeps {
  bridge?: IpcRenderer;
  stage: boolean;
  /** The audience page also announces itself on the channel. */
  announce?: boolean;
  channel?: ChannelFactory;
}

/**
 * Follows the console on an output page: the shared channel and the core's two relay events,
 * then asks the console for its whole state both ways. Answers the unsubscribe.
 */
export function applyProjectionSync(model: Pick<LiveModel, "getSnapshot" | "applyWorkspace">, deps: SyncDeps): () => void {
  const receiver = new ProjectionReceiver(model, { stage: deps.stage });
  const channel = (deps.channel ?? openBroadcastChannel)(PROJECTION_CHANNEL);
  if (channel) channel.onmessage = (e: MessageEvent) => receiver.apply(e.data);
  const offs: (() => void)[] = [];
  if (deps.bridge) {
    offs.push(deps.bridge.on("sync:projection-data", receiver.apply));
    offs.push(deps.bridge.on("sync:bible-data", receiver.apply));
    deps.bridge.send(INITIAL_DATA_REQUEST);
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
