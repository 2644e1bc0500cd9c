// The projection messages between the console and the output windows: the channel, the frames,
// the request ids of the outputs' step and toggle requests.
import { AUDIENCE, type OutputType } from "../bridge/outputs";

export const PROJECTION_CHANNEL = "kivo_projection_sync";
/** The start-up request of an output window, posted on the channel as this bare string. */
export const INITIAL_DATA_REQUEST = "sync:request-initial-data";

export const Priority = { SYSTEM: 1, LIVE: 2, MANUAL: 3, BACKGROUND: 4 } as const;

export interface ProjectionCommand {
  type: string;
  action: string;
  payload: unknown;
  gsc: number;
  priority: number;
  timestamp: number;
  transition?: unknown;
  isInstant?: boolean;
  /** The sending broker's run: a console that starts again numbers in a new run. */
  epoch?: string;
}

/** The frame every projection command travels in. */
export interface CommandFrame {
  type: "CMD";
  data: ProjectionCommand;
}

export type StepAction = "REMOTE_NEXT" | "REMOTE_PREV";

/** An output window's request to step the show; the request id makes each press act once. */
export interface StepFrame {
  type: "CMD";
  action: StepAction;
  requestId: string;
}

export type Obj = Record<string, unknown>;
export const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

/** The part of a broadcast channel the broker and receivers use. */
export interface ChannelLike {
  postMessage(message: unknown): void;
  close(): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

export type ChannelFactory = (name: string) => ChannelLike | null;

export const openBroadcastChannel: ChannelFactory = (name) => {
  try {
    return typeof BroadcastChannel === "undefined" ? null : new BroadcastChannel(name);
  } catch {
    return null;
  }
};

/** A short random text: broker runs and request ids of one page. */
export function randomToken(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID().replace(/-/g, "").slice(0, 16);
  let s = "";
  while (s.length < 16) s += Math.random().toString(36).slice(2);
  return s.slice(0, 16);
}

const pagePrefix = randomToken().slice(0, 8);
let requestCounter = 0;

/** A request id unique across the windows of one program run. */
export function newRequestId(): string {
  requestCounter += 1;
  return `${pagePrefix}-${requestCounter}`;
}

/** How many request ids are remembered; a request arrives on all its paths within moments. */
const REQUEST_MEMORY = 256;

/** Remembers the ids of recent requests so that each acts once, whichever paths it came by. */
export class RequestLedger {
  private seen = new Set<string>();

  /** True the first time an id is offered; a request without an id always acts. */
  first(id: unknown): boolean {
    if (typeof id !== "string" || !id) return true;
    if (this.seen.has(id)) return false;
    this.seen.add(id);
    if (this.seen.size > REQUEST_MEMORY) this.seen.delete(this.seen.values().next().value as string);
    return true;
  }
}

/**
 * The frame a delivery carries: the channel posts the frame itself, the core's relays may hand on
 * the command's arguments ({data, payload}) around it.
 */
export function frameOf(value: unknown): unknown {
  if (isObj(value) && value.type !== "CMD" && isObj(value.data) && value.data.type === "CMD") return value.data;
  return value;
}

/** A step request of an output window, or null. */
export function stepOf(value: unknown): { action: StepAction; requestId: unknown } | null {
  const frame = frameOf(value);
  if (!isObj(frame) || frame.type !== "CMD") return null;
  if (frame.action !== "REMOTE_NEXT" && frame.action !== "REMOTE_PREV") return null;
  return { action: frame.action, requestId: frame.requestId };
}

/** The audience window's screen in CSS pixels: the console's live monitor draws at its shape and scale. */
export interface ScreenSize {
  width: number;
  height: number;
}

/** What the live monitor assumes until the audience window has said its size. */
export const DEFAULT_SCREEN: ScreenSize = { width: 1920, height: 1080 };

const SCREEN_SIDE = { min: 100, max: 16384 };
const side = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v >= SCREEN_SIDE.min && v <= SCREEN_SIDE.max;

/** The state request of the audience window, with the size of its screen. */
export function audienceScreenRequest(screen: ScreenSize): { outputType: OutputType; screen: ScreenSize } {
  return { outputType: AUDIENCE.type, screen: { width: Math.round(screen.width), height: Math.round(screen.height) } };
}

/** The audience screen a state request names; null for another output's request or a size out of bounds. */
export function audienceScreenOf(value: unknown): ScreenSize | null {
  const v = isObj(value) && !("screen" in value) && isObj(value.data) ? value.data : value;
  if (!isObj(v) || v.outputType !== AUDIENCE.type || !isObj(v.screen)) return null;
  const { width, height } = v.screen;
  return side(width) && side(height) ? { width: Math.round(width as number), height: Math.round(height as number) } : null;
}
