// What the voice hub is built on: the Bible and bookmark services, page storage, the clock, the
// projection broker, the detection and the speech session. The console's page services build the
// page's own (console/pageServices.ts); tests give memory ones.
import type { EventName } from "../../bridge";
import type { Clock } from "../../core/clock";
import type { BibleVerse, CompositeVerse } from "../../bible/types";
import type { Bookmark } from "../../library/bookmarks";
import type { ProjectionBroker } from "../../output/broker";
import type { CommandRouter, VoiceAutoProjection, VoiceBible } from "../autoProjection";
import type { VoiceDetection } from "../detection/detectionSetup";
import type { IndexStatus } from "../detection/semantic/indexStatus";
import type { DetectionSnapshot, TranscriptFlags } from "../detection/transcriptDispatch";
import type { ParserContext } from "../types";
import type { HubStorage } from "./hubRules";
import type { HubSession, HubSessionContext } from "./session";
import type { AiWatchState } from "./aiWatch";

export interface HubBible extends VoiceBible {
  getVersions(): Promise<Array<{ id: string; name?: string }>>;
  getBooks(version: string): Promise<string[]>;
  getChapters(version: string, book: string): Promise<number[]>;
  search(text: string, version?: string, mode?: "reference" | "text"): Promise<Array<BibleVerse | CompositeVerse>>;
  getBundledVersions(): Array<{ id: string; name: string }>;
  /** Installs and removals of versions. */
  subscribe?(listener: () => void): () => void;
}

export interface HubBookmarks {
  getAllBookmarks(): Promise<Bookmark[]>;
  addBookmark(b: Bookmark): Promise<void>;
  removeBookmark(id: string): Promise<void>;
  subscribe(listener: () => void): () => void;
}

export interface HubNotifier {
  success(title: string, description?: string): void;
  message(title: string): void;
  error(title: string): void;
}

export interface HubDetectionSnapshot extends DetectionSnapshot {
  index: IndexStatus;
}

/** What the hub needs of the detection (the real one is `VoiceDetection`). */
export interface HubDetection {
  parser: { setContext(c: ParserContext): void; resetContext(force?: boolean): void };
  getSnapshot(): HubDetectionSnapshot;
  subscribe(listener: () => void): () => void;
  setParaphraseEnabled(enabled: boolean): Promise<void>;
  prepareIndex(): Promise<void>;
  handleTranscript(text: string, flags: TranscriptFlags): Promise<void>;
  clearTranscript(): void;
  stopSession(): void;
  destroy(): void;
}

export interface HubDeps {
  bible: HubBible;
  bookmarks: HubBookmarks;
  storage: HubStorage | null;
  clock: Clock;
  broker?: Pick<ProjectionBroker, "project" | "clear">;
  notify: HubNotifier;
  /** The detection over the hub's projection; without it the hub has no transcript and no semantic track. */
  createDetection?: (projection: VoiceAutoProjection, router: CommandRouter) => HubDetection;
  createSession?: (context: HubSessionContext) => HubSession;
  /** The core's events of the table (the Bible import's progress and end). */
  listen?: (event: EventName, listener: () => void) => () => void;
  clipboard?: () => Pick<Clipboard, "writeText"> | undefined;
  /** How the AI of the paraphrase tracks really does; without it the switch alone is shown. */
  aiWatch?: { getSnapshot(): AiWatchState; subscribe(listener: () => void): () => void };
}

/** The detection as the hub uses it. */
export function asHubDetection(d: VoiceDetection): HubDetection {
  return {
    parser: d.parser,
    getSnapshot: () => d.getSnapshot(),
    subscribe: (l) => d.subscribe(l),
    setParaphraseEnabled: (on) => d.setParaphraseEnabled(on),
    prepareIndex: () => d.prepareIndex(),
    handleTranscript: (text, flags) => d.handleTranscript(text, flags),
    clearTranscript: () => d.dispatch.clearTranscript(),
    stopSession: () => d.stopSession(),
    destroy: () => d.destroy(),
  };
}
