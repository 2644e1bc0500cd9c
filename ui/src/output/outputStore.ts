// An output page's copy of the live fields: it starts from the live show this computer saved and
// from then on takes what the receiver applies of the console's messages and what the page's own
// settings and the core's window events bring. It publishes nothing, saves nothing and looks up
// no content; one store per page, announcing each change once through subscribe. A value that comes
// again as the same data (every full state carries the style, the backgrounds and the content) keeps
// the object the page already has, down to its unchanged parts, so that what depends on it only
// is not drawn again.
import { toRawMediaUrl } from "../content/mediaLocation";
import { PageLogger } from "../core/PageLogger";
import type { KeyValueStorage, LiveLogger } from "../live/services";
import { restoredLive } from "../live/snapshot";
import type { LiveSnapshot, OutputType } from "../live/types";
import { pageRules } from "./pages";

export type OutputPatch = Partial<LiveSnapshot>;

export interface OutputStoreOptions {
  /** The page's output; a page that follows the preview (the stage display) starts on the Bible preview side. */
  type: OutputType;
  /** Where the console saved the live show; none starts empty. */
  storage?: KeyValueStorage | null;
  /** The theme this computer remembers, until the settings or the console say otherwise. */
  theme?: string | null;
  logger?: LiveLogger;
}

const NOTHING_SAVED: KeyValueStorage = { getItem: () => null, setItem: () => {}, removeItem: () => {} };

function startingSnapshot(opts: OutputStoreOptions): LiveSnapshot {
  const logger = opts.logger ?? PageLogger;
  const { snapshot: s, saved } = restoredLive(opts.storage ?? NOTHING_SAVED, logger, toRawMediaUrl);
  // An output window shows whatever the console sends from its first moment.
  s.isProjecting = true;
  if (saved?.styleSettings) s.projectorStyle = saved.styleSettings;
  if (pageRules(opts.type).followsPreview) Object.assign(s, { activeTab: "bible", previewItem: "", previewSlide: 1, previewResolvedContent: null });
  s.themeId = opts.theme || "default-dark";
  return s;
}

const isPlain = (v: unknown): v is Record<string, unknown> => {
  if (typeof v !== "object" || v === null) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === Array.prototype || proto === null;
};

/** `next`, with every part equal in data to the same part of `prev` taken from `prev`; `prev` itself when all are. */
export function shareUnchanged<T>(next: T, prev: unknown): T {
  if (Object.is(next, prev) || !isPlain(next) || !isPlain(prev) || Array.isArray(next) !== Array.isArray(prev)) return next;
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(prev).length;
  const out: Record<string, unknown> = Array.isArray(next) ? ([] as unknown as Record<string, unknown>) : {};
  for (const k of keys) {
    const v = shareUnchanged(next[k], prev[k]);
    out[k] = v;
    if (v !== prev[k] || !Object.prototype.hasOwnProperty.call(prev, k)) same = false;
  }
  return (same ? prev : out) as T;
}

export class OutputStore {
  private state: LiveSnapshot;
  private readonly listeners = new Set<() => void>();

  constructor(opts: OutputStoreOptions) {
    this.state = startingSnapshot(opts);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): LiveSnapshot => this.state;

  /** Takes a patch; one that changes nothing announces nothing. */
  update(patch: OutputPatch): void {
    const current = this.state as unknown as Record<string, unknown>;
    let next: Record<string, unknown> | null = null;
    for (const [k, v] of Object.entries(patch)) {
      const shared = shareUnchanged(v, current[k]);
      if (shared === current[k] && Object.prototype.hasOwnProperty.call(current, k)) continue;
      next ??= { ...current };
      next[k] = shared;
    }
    if (!next) return;
    this.state = next as unknown as LiveSnapshot;
    for (const l of [...this.listeners]) l();
  }

  /** The core's window status: which outputs are open. */
  setWindowStatus(status: Partial<Record<OutputType, boolean>>): void {
    this.update({ outputs: { ...this.state.outputs, ...status } });
  }
}

let pageStore: OutputStore | null = null;

function pageStorage(): KeyValueStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The page's one store, made on first use for the page's output from this computer's storage. */
export function outputStore(type: OutputType, theme: string | null): OutputStore {
  pageStore ??= new OutputStore({ type, storage: pageStorage(), theme });
  return pageStore;
}
