// The library panels over real services on a fresh page database and an in-memory library
// folder, with a clock the test moves, and every toast, download and console callback recorded.
import { IDBFactory } from "fake-indexeddb";
import type { ReactNode } from "react";
import { ConfirmProvider } from "../../core/ConfirmProvider";
import { ManualClock } from "../../core/clock";
import { MemoryLogger } from "../../live/test/services";
import { BookmarkService } from "../bookmarks";
import { openKivoDB } from "../../content/db";
import { NoteService } from "../notes";
import { PresentationService } from "../presentationService";
import { SongService } from "../songs";
import { LibraryProvider, type LibraryDeps, type Notify } from "../panels/context";
import { LibraryFolderHost } from "./folderHost";

// jsdom lays nothing out; the windowed lists get the height of a library panel so that their
// first rows are drawn.
const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
Object.defineProperty(HTMLElement.prototype, "clientHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return this.classList.contains("kivo-lib-list") ? 600 : clientHeight.get!.call(this);
  },
});

export interface Harness {
  deps: LibraryDeps;
  host: LibraryFolderHost;
  clock: ManualClock;
  toasts: string[];
  downloads: { name: string; text: string }[];
  calls: string[];
  /** Console callbacks that record what they were asked. */
  callbacks: {
    onSelectItem(id: string, slide?: number): void;
    onSelectContext(id: string): void;
    onQuickLive(tab: string, id: string, slide?: number): void;
    onTabChange(tab: string, keep?: boolean): void;
    onTabOrderChange(order: string[]): void;
    onOpenStyleSettings(kind: string, section?: string): void;
    onVersionChange(v: string): void;
  };
  wrap(ui: ReactNode): ReactNode;
}

export function harness(): Harness {
  const db = openKivoDB({ factory: new IDBFactory(), log: { info() {}, warn() {} } });
  const open = () => db;
  const host = new LibraryFolderHost();
  const clock = new ManualClock(1_000_000);
  const toasts: string[] = [];
  const downloads: { name: string; text: string }[] = [];
  const calls: string[] = [];
  const record = (kind: string) => (m: string) => void toasts.push(`${kind}: ${m}`);
  const notify: Notify = { success: record("success"), error: record("error"), message: record("message"), loading: record("loading") };
  const logger = new MemoryLogger();
  const deps: LibraryDeps = {
    songs: new SongService({ db: open, bridge: () => host.bridge, storage: null, logger, now: () => clock.now() }),
    notes: new NoteService({ db: open, bridge: () => host.bridge, logger, now: () => clock.now() }),
    bookmarks: new BookmarkService(open, () => host.bridge, logger as never, () => clock.now()),
    presentations: new PresentationService(open),
    bridge: () => host.bridge,
    notify,
    clock,
    download: (name, text) => void downloads.push({ name, text }),
  };
  const rec = (name: string) => (...a: unknown[]) => void calls.push(`${name} ${a.filter((x) => x !== undefined).map((x) => JSON.stringify(x)).join(" ")}`.trim());
  return {
    deps, host, clock, toasts, downloads, calls,
    callbacks: {
      onSelectItem: rec("select"),
      onSelectContext: rec("context"),
      onQuickLive: rec("live"),
      onTabChange: rec("tab"),
      onTabOrderChange: rec("order"),
      onOpenStyleSettings: rec("style"),
      onVersionChange: rec("version"),
    },
    wrap: (ui) => (
      <ConfirmProvider>
        <LibraryProvider deps={deps}>{ui}</LibraryProvider>
      </ConfirmProvider>
    ),
  };
}
