// The console's library column: the tab strip, the shared search box, the list of the active tab
// and the footer. It owns no live state: clicks ask the console to preview an item or put it live.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, horizontalListSortingStrategy } from "@dnd-kit/sortable";
import { SortableTab } from "../../core/controls/SortableTab";
import { ClickTracker } from "../../core/listRules";
import type { Bookmark } from "../bookmarks";
import type { Note } from "../notes";
import type { Presentation as PresentationRecord } from "../presentationService";
import type { Song } from "../songs";
import { useLibrary, type LibraryCallbacks } from "./context";
import { LyricsTab, NotesTab } from "./LibraryLists";
import { SlidesTab } from "./SlidesTab";
import { BookmarksTab } from "./BookmarksTab";
import { moveTab } from "./tabOrder";
import { useStableActions } from "./stableActions";
import "./library.css";
import { BOOKMARKS_TAB, libraryFaces, libraryTab, type LibraryList } from "../kinds";

/** The console callbacks a library list calls. */
/** What a tab hosted from another subsystem is given. */
export interface HostedTabProps {
  search: string;
}

export interface LibraryPanelProps extends LibraryCallbacks {
  activeTab: string;
  tabOrder: string[];
  selectedItemId: string;
  selectedContextId: string;
  currentSlide?: number;
  appSettings?: Record<string, unknown>;
  styleSettings?: Record<string, unknown>;
  onUpdateStyleSettings?(style: Record<string, unknown>): void;
  onTabOrderChange(order: string[]): void;
  /** The current Bible version, for Bible bookmarks. */
  selectedVersion?: string;
  /** The active background's picture reference, for the footer. */
  activeBgUrl?: string;
  /** A displayable address for a background reference. */
  resolveBackground?(url: string): Promise<string>;
  /** Tabs of other subsystems, by id; a missing one says it is not available yet. */
  hosted?: Partial<Record<string, (props: HostedTabProps) => ReactNode>>;
  /** The editors the panel opens, by kind; filled by the console. */
  editors?: {
    song?(props: { open: boolean; song: Song | null; onSave(): void; onClose(): void }): ReactNode;
    note?(props: { open: boolean; note: Note | null; onSave(): Promise<void> | void; onClose(): void }): ReactNode;
  };
  /** The version label of the footer. */
  version?: string;
}

const VIDEO_REF = /\.(mp4|webm|mov|mkv|avi)(\?.*)?$/i;

export function searchPlaceholder(tab: string, bibleMode: "reference" | "text" = "reference"): string {
  return libraryFaces(tab)?.search?.hint?.(bibleMode) ?? "Search resources... (Press ESC key to clear)";
}

export function LibraryPanel(props: LibraryPanelProps) {
  const lib = useLibrary();
  const [songs, setSongs] = useState<Song[]>(() => lib.songs.getAllSongsSync());
  const [notes, setNotes] = useState<Note[]>([]);
  const [bookmarks, setBookmarks] = useState<Bookmark[]>([]);
  const [presentations, setPresentations] = useState<PresentationRecord[]>([]);
  const [songsLoading, setSongsLoading] = useState(() => lib.songs.getAllSongsSync().length === 0);
  const [notesLoading, setNotesLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [songSearch, setSongSearch] = useState("");
  const [noteSearch, setNoteSearch] = useState("");
  const [editing, setEditing] = useState<{ kind: "song"; song: Song | null } | { kind: "note"; note: Note | null } | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const tracker = useMemo(() => new ClickTracker(() => lib.clock.now()), [lib.clock]);
  const alive = useRef(true);

  const reloadSongs = useCallback(async () => setSongs(await lib.songs.getAllSongs()), [lib.songs]);
  const reloadNotes = useCallback(async () => setNotes(await lib.notes.getAllNotes()), [lib.notes]);
  // The lists' reloads after a change, which only log a failure.
  const refreshSongs = useCallback(() => void reloadSongs().catch((e) => console.error("[LeftPanel] Failed to refresh songs on update:", e)), [reloadSongs]);
  const refreshNotes = useCallback(() => void reloadNotes().catch((e) => console.error("[LeftPanel] Failed to refresh notes on update:", e)), [reloadNotes]);
  const reloadBookmarks = useCallback(async () => {
    try {
      const list = await lib.bookmarks.getAllBookmarks();
      if (alive.current) setBookmarks(list);
    } catch (e) {
      console.error("[LeftPanel] Failed to load bookmarks:", e);
    }
  }, [lib.bookmarks]);

  // The first loads, one after the other; a failure skips the rest. The stored songs show at
  // once; the Songs folder is read beside the other loads and its songs merged in as its batches
  // arrive (a first start over a large folder lists the first songs while the rest are read).
  useEffect(() => {
    alive.current = true;
    void (async () => {
      try {
        const stored = await lib.songs.getAllSongs();
        if (alive.current) setSongs(stored);
        const onProgress = (list: Song[]) => {
          if (!alive.current) return;
          setSongs(list);
          setSongsLoading(false);
        };
        const synced = lib.songs.syncWithFilesystem({ onProgress }).then(() => {
          if (!alive.current) return;
          setSongs(lib.songs.getAllSongsSync());
          setSongsLoading(false);
        });
        if (stored.length > 0) setSongsLoading(false);
        const p = await lib.presentations.getAllPresentations();
        if (alive.current) setPresentations(p);
        const n = await lib.notes.getAllNotes();
        if (alive.current) setNotes(n);
        const b = await lib.bookmarks.getAllBookmarks();
        if (alive.current) setBookmarks(b);
        await synced;
      } catch (e) {
        console.error("[LeftPanel] Failed to init data:", e);
      } finally {
        if (alive.current) {
          setSongsLoading(false);
          setNotesLoading(false);
        }
      }
    })();
    return () => {
      alive.current = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const onBookmarks = () => void reloadBookmarks();
    const offs = [
      lib.bookmarks.subscribe(onBookmarks),
      lib.songs.subscribe(refreshSongs),
      lib.notes.subscribe(refreshNotes),
      lib.presentations.subscribe((n) => {
        if (n.kind === "updated") {
          const count = n.slideCount ?? n.slides?.length ?? n.presentation?.slideCount;
          if (typeof count === "number") setPresentations((list) => list.map((p) => (p.id === n.id ? { ...p, slideCount: count } : p)));
        }
        if (n.kind === "deleted" || n.listed) {
          void lib.presentations.getAllPresentations().then(setPresentations, (e) => console.error("[LeftPanel] Failed to refresh presentations:", e));
        }
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [lib.songs, lib.notes, lib.presentations, reloadBookmarks, refreshNotes, refreshSongs]);

  useEffect(() => {
    if (props.activeTab === BOOKMARKS_TAB) void reloadBookmarks();
  }, [props.activeTab, reloadBookmarks]);

  // Escape anywhere clears the three search texts.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setSearch((s) => {
        if (s) searchRef.current?.blur();
        return s ? "" : s;
      });
      setSongSearch((s) => (s ? "" : s));
      setNoteSearch((s) => (s ? "" : s));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const tabActions = useStableActions<TabStripActions>({
    select: (id) => props.onTabChange(id),
    move: (from, to) => props.onTabOrderChange(moveTab(props.tabOrder, from, to)),
  });

  const bookmarkIds = useMemo(() => new Set(bookmarks.map((b) => b.id)), [bookmarks]);
  const toggleBookmark = useCallback(
    async (record: Bookmark, added: string) => {
      try {
        if (bookmarkIds.has(record.id)) {
          await lib.bookmarks.removeBookmark(record.id);
          lib.notify.success("Removed from bookmarks");
        } else {
          await lib.bookmarks.addBookmark(record);
          lib.notify.success(added);
        }
      } catch (e) {
        lib.notify.error("Could not save bookmark", { description: e instanceof Error ? e.message : String(e) });
      }
      await reloadBookmarks();
    },
    [bookmarkIds, lib, reloadBookmarks],
  );

  const tab = props.activeTab;
  const hosted = props.hosted?.[tab];
  let body: ReactNode;
  // What both lists get besides their own records, loading flag and search.
  const listProps = { ...props, tracker, bookmarkIds, onToggleBookmark: toggleBookmark };
  const faces = libraryFaces(tab);
  // The panel's own lists, of which the tab's kind names the one it shows.
  const lists: Record<LibraryList, () => ReactNode> = {
    songs: () => (
      <LyricsTab {...listProps} songs={songs} loading={songsLoading} setLoading={setSongsLoading} search={songSearch} sharedSearch={search}
        onSearch={setSongSearch} onEdit={(song) => setEditing({ kind: "song", song })} reload={refreshSongs} />
    ),
    notes: () => (
      <NotesTab {...listProps} notes={notes} loading={notesLoading} setLoading={setNotesLoading} search={noteSearch}
        onSearch={setNoteSearch} onEdit={(note) => setEditing({ kind: "note", note })} reload={refreshNotes} />
    ),
    slides: () => <SlidesTab {...props} presentations={presentations} setPresentations={setPresentations} />,
  };
  if (faces?.list) {
    body = lists[faces.list]();
  } else if (tab === BOOKMARKS_TAB) {
    body = <BookmarksTab {...props} bookmarks={bookmarks} setBookmarks={setBookmarks} reload={reloadBookmarks} />;
  } else if (faces?.notice) {
    body = faces.notice();
  } else if (hosted) {
    body = hosted({ search });
  } else {
    body = <div className="kivo-lib-empty">{libraryTab(tab)?.label ?? tab} is not available yet.</div>;
  }

  // The Bible tab brings its own search box; Games has none.
  const showSearch = (faces?.search?.box ?? "panel") === "panel";
  return (
    <div id="kivo-left-panel" data-panel="left" data-library-tab={tab} className="kivo-lib-panel">
      <LibraryTabStrip tabOrder={props.tabOrder} active={tab} actions={tabActions} />
      {showSearch && (
        <div className="kivo-lib-search">
          <input
            ref={searchRef}
            type="text"
            value={search}
            placeholder={searchPlaceholder(tab)}
            title="Press ESC key to clear"
            onFocus={(e) => e.currentTarget.select()}
            onClick={(e) => e.currentTarget.select()}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== "Escape") return;
              setSearch("");
              e.currentTarget.blur();
            }}
          />
          {search && (
            <button type="button" className="kivo-lib-esc" onClick={() => { setSearch(""); searchRef.current?.focus(); }}>ESC</button>
          )}
        </div>
      )}
      <div className="kivo-lib-body">{body}</div>
      <LibraryFooter activeBgUrl={props.activeBgUrl} resolve={props.resolveBackground} version={props.version} />
      {editing?.kind === "song" && props.editors?.song?.({
        open: true, song: editing.song,
        onSave: () => void reloadSongs().catch(() => undefined),
        onClose: () => setEditing(null),
      })}
      {editing?.kind === "note" && props.editors?.note?.({
        open: true, note: editing.note,
        onSave: () => reloadNotes().catch(() => undefined),
        onClose: () => setEditing(null),
      })}
    </div>
  );
}

type TabStripActions = { select(id: string): void; move(from: string, to: string): void };

/** The tab buttons, reordered by dragging; not drawn again while the operator types a search. */
const LibraryTabStrip = memo(function LibraryTabStrip({ tabOrder, active, actions }: { tabOrder: string[]; active: string; actions: TabStripActions }) {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 8 } }));
  const onDragEnd = (e: DragEndEvent) => {
    const target = e.over?.id;
    if (!target || target === e.active.id) return;
    actions.move(String(e.active.id), String(target));
  };
  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <SortableContext items={tabOrder} strategy={horizontalListSortingStrategy}>
        <div className="kivo-lib-tabs" role="tablist">
          {tabOrder.map((id) => {
            const row = libraryTab(id);
            if (!row) return null;
            const Icon = row.icon;
            return (
              <SortableTab key={id} id={id} label={row.label} active={active === id} icon={<Icon size={14} />}
                activeIcon={<Icon size={14} fill="currentColor" />} onSelect={() => actions.select(id)} />
            );
          })}
        </div>
      </SortableContext>
    </DndContext>
  );
});

function LibraryFooter({ activeBgUrl, resolve, version }: { activeBgUrl?: string; resolve?: (url: string) => Promise<string>; version?: string }) {
  const [src, setSrc] = useState("");
  useEffect(() => {
    let current = true;
    setSrc("");
    if (!activeBgUrl || /^(#|rgb|hsl)/i.test(activeBgUrl)) return;
    (resolve ? resolve(activeBgUrl) : Promise.resolve(activeBgUrl)).then(
      (u) => current && setSrc(u),
      (e) => console.warn("[LeftPanel] Failed to snap background video thumbnail:", e),
    );
    return () => {
      current = false;
    };
  }, [activeBgUrl, resolve]);
  const video = !!activeBgUrl && (VIDEO_REF.test(activeBgUrl) || activeBgUrl.includes("video") || activeBgUrl.startsWith("blob:"));
  return (
    <footer className="kivo-lib-footer">
      {activeBgUrl ? (
        <span className="kivo-lib-activebg" title="Active background image placeholder">
          {src && (video ? <video src={src} muted preload="metadata" /> : <img src={src} alt="" />)}
          <span>Active BG</span>
        </span>
      ) : (
        <span className="kivo-lib-status"><span className="kivo-lib-dot" />Library</span>
      )}
      <span className="kivo-lib-version">{version ?? ""}</span>
    </footer>
  );
}
