// The console's projection broker: numbers every projection command and posts it on the shared
// broadcast channel and through the core's relays.
import { ipc, type IpcRenderer } from "../bridge";
import type { ProjectionSyncState } from "../live/types";
import { projectionTrace } from "./trace";
import {
  openBroadcastChannel,
  PROJECTION_CHANNEL,
  Priority,
  randomToken,
  type ChannelFactory,
  type ChannelLike,
  type CommandFrame,
  type ProjectionCommand,
} from "./protocol";

export const GSC_KEY = "kivo_projection_gsc";
/**
 * How many numbers one write of the counter reserves. The storages hold a number at or above the
 * last one used, written once per block rather than once per message: a console that starts again
 * counts on above it, skipping at most the rest of a block.
 */
export const GSC_BLOCK = 64;
export { PROJECTION_CHANNEL, Priority, openBroadcastChannel };
export type { ChannelFactory, ChannelLike, CommandFrame, ProjectionCommand };

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface BrokerDeps {
  channel?: ChannelFactory;
  bridge?: () => IpcRenderer | undefined;
  session?: () => StorageLike | undefined;
  local?: () => StorageLike | undefined;
  logger?: { info(message: string, data?: unknown): void; warn(message: string, data?: unknown): void };
  now?: () => number;
  /** The run this broker numbers in; a fresh random one by default. */
  epoch?: string;
}

function readCounter(store: StorageLike | undefined): number | null {
  try {
    const raw = store?.getItem(GSC_KEY);
    if (raw === null || raw === undefined || raw === "") return null;
    const n = Number.parseInt(raw, 10);
    return Number.isFinite(n) ? n : null;
  } catch {
    return null;
  }
}

export class ProjectionBroker {
  private channel: ChannelLike | null;
  private gsc: number;
  /** The highest number the storages already cover. */
  private reserved: number;
  /** Who hears the other pages' posts on this broker's channel. */
  private readonly hearers = new Set<(data: unknown) => void>();
  private readonly deps: Required<Omit<BrokerDeps, "epoch">>;
  /** Receivers order messages by (epoch, gsc): a counter that starts again in a new run is not stale. */
  readonly epoch: string;

  constructor(deps: BrokerDeps = {}) {
    this.deps = {
      channel: deps.channel ?? openBroadcastChannel,
      bridge: deps.bridge ?? ipc,
      session: deps.session ?? (() => (typeof sessionStorage === "undefined" ? undefined : sessionStorage)),
      local: deps.local ?? (() => (typeof localStorage === "undefined" ? undefined : localStorage)),
      logger: deps.logger ?? console,
      now: deps.now ?? Date.now,
    };
    this.epoch = deps.epoch ?? randomToken();
    this.channel = this.open();
    this.gsc = readCounter(this.safe(this.deps.session)) ?? readCounter(this.safe(this.deps.local)) ?? 0;
    this.reserved = this.gsc;
  }

  private open(): ChannelLike | null {
    const channel = this.deps.channel(PROJECTION_CHANNEL);
    if (channel) channel.onmessage = (e: MessageEvent) => this.hearers.forEach((h) => h(e.data));
    return channel;
  }

  /**
   * Hears what the other pages post on the channel. A channel never hears its own posts, so the
   * console's own commands do not come back to it this way. Answers the unsubscribe.
   */
  listen(hearer: (data: unknown) => void): () => void {
    this.hearers.add(hearer);
    return () => this.hearers.delete(hearer);
  }

  private safe(get: () => StorageLike | undefined): StorageLike | undefined {
    try {
      return get();
    } catch {
      return undefined;
    }
  }

  /** The next sequence number; both storages cover it, so a restarted console counts on. */
  nextGsc(): number {
    this.gsc += 1;
    if (this.gsc <= this.reserved) return this.gsc;
    this.reserved = this.gsc + GSC_BLOCK - 1;
    const text = String(this.reserved);
    for (const get of [this.deps.session, this.deps.local]) {
      try {
        this.safe(get)?.setItem(GSC_KEY, text);
      } catch {
        // The counter still counts within this page's life.
      }
    }
    return this.gsc;
  }

  project(type: string, payload: unknown, priority: number = Priority.MANUAL, action = "DISPLAY", transition?: unknown, isInstant = false): ProjectionCommand {
    const command: ProjectionCommand = { type, action, payload, gsc: this.nextGsc(), priority, timestamp: this.deps.now(), isInstant, epoch: this.epoch };
    if (transition !== undefined) command.transition = transition;
    this.broadcast(command);
    return command;
  }

  syncState(state: ProjectionSyncState): ProjectionCommand {
    const command: ProjectionCommand = {
      type: "SYNC",
      action: "DISPLAY",
      payload: state,
      gsc: this.nextGsc(),
      priority: Priority.BACKGROUND,
      timestamp: this.deps.now(),
      epoch: this.epoch,
    };
    this.broadcast(command);
    return command;
  }

  clear(priority: number = Priority.SYSTEM): ProjectionCommand {
    return this.project("SYSTEM", null, priority, "CLEAR");
  }

  blackout(enabled: boolean, priority: number = Priority.SYSTEM): ProjectionCommand {
    return this.project("SYSTEM", { enabled }, priority, "BLACKOUT");
  }

  broadcast(command: ProjectionCommand): void {
    this.deps.logger.info(`[ProjectionBroker] Dispatching ${command.type}:${command.action} (GSC: ${command.gsc})`);
    const frame: CommandFrame = { type: "CMD", data: command };
    try {
      if (!this.channel) throw new Error("no broadcast channel");
      this.channel.postMessage(frame);
    } catch (e) {
      this.deps.logger.warn("[ProjectionBroker] Channel post failed, recovering...", String(e));
      try {
        this.channel?.close();
      } catch {
        // A broken channel may refuse to close.
      }
      this.channel = this.open();
      // A page without broadcast channels still reaches the outputs through the core.
      this.channel?.postMessage(frame);
    }
    const bridge = this.deps.bridge();
    if (bridge) (command.type === "BIBLE" ? bridge.sync_bible_data({ data: frame }) : bridge.sync_projection_data({ data: frame })).catch(() => {});
  }

  destroy(): void {
    try {
      this.channel?.close();
    } catch {
      // Nothing to release.
    }
    this.channel = null;
  }
}

let pageBroker: ProjectionBroker | null = null;

/** The page's one broker, created on first use. */
export function projectionBroker(): ProjectionBroker {
  // No line per message sent unless the page is traced: the console sends one on every step of the show.
  if (!pageBroker) pageBroker = new ProjectionBroker({ logger: { info: projectionTrace() ?? (() => {}), warn: (m, d) => console.warn(m, d) } });
  return pageBroker;
}
