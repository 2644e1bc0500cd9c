// An output page's copy of the live fields: it starts from the live show this computer saved and
// from then on takes what the receiver applies of the console's messages and what the page's own
// settings and the core's window events bring. It publishes nothing, saves nothing and looks up
// no content; one store per page, announcing each change once through subscribe.
import { toRawMediaUrl } from "../content/mediaLocation";
import { PageLogger } from "../core/PageLogger";
import type { KeyValueStorage, LiveLogger } from "../live/services";
import { restoredLive } from "../live/snapshot";
import type { LiveSnapshot, OutputType } from "../live/types";

export type OutputPatch = Partial<LiveSnapshot>;

export interface OutputStoreOptions {
  /** The page's output; the stage display starts on the Bible preview side. */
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
  if (opts.type === "stage") Object.assign(s, { activeTab: "bible", previewItem: "", previewSlide: 1, previewResolvedContent: null });
  s.themeId = opts.theme || "default-dark";
  return s;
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

  /** Takes a patch; an empty one changes nothing and announces nothing. */
  update(patch: OutputPatch): void {
    if (Object.keys(patch).length === 0) return;
    this.state = { ...this.state, ...patch };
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
