// The Lyrics and Notes tabs of the library panel: search, rows, bookmark stars, options menus,
// uploads and downloads.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Download, FileDown, LoaderCircle, MoreVertical, Music, NotebookPen, Pencil, Plus, Settings, Star, Trash2, Upload } from "lucide-react";
import { useConfirm } from "../../core/ConfirmProvider";
import { listClick, type ClickInput, type ClickTracker } from "../../core/listRules";
import type { Bookmark } from "../bookmarks";
import { cleanName, errorText, noteFileText, notePreview, searchForm, titleSlug, withoutByteOrderMark } from "../libraryText";
import type { Note } from "../notes";
import { SONG_TEMPLATE, songSlides, type Song } from "../songs";
import { useLibrary, type LibraryCallbacks, type LibraryDeps } from "./context";
import { useStableActions } from "./stableActions";

interface ListProps extends LibraryCallbacks {
  selectedItemId: string;
  currentSlide?: number;
  loading: boolean;
  setLoading(on: boolean): void;
  search: string;
  onSearch(text: string): void;
  tracker: ClickTracker;
  bookmarkIds: ReadonlySet<string>;
  onToggleBookmark(record: Bookmark, addedToast: string): Promise<void>;
  reload(): void;
}

/** What the Lyrics filter searches: each song's title, artist and category, lower-cased once. */
export interface SongSearchIndex {
  songs: Song[];
  keys: string[];
}

export function songSearchIndex(songs: Song[]): SongSearchIndex {
  return { songs, keys: songs.map((s) => [s.title, s.artist, s.category].map((f) => searchForm(String(f ?? ""))).join("\u0000")) };
}

/** The Lyrics filter: the Lyrics search, else the shared search, against title, artist and category. */
export function filterSongs(songs: Song[] | SongSearchIndex, own: string, shared: string): Song[] {
  const index = Array.isArray(songs) ? songSearchIndex(songs) : songs;
  const q = searchForm(own || shared).trim();
  if (!q) return index.songs;
  return index.songs.filter((_, i) => index.keys[i].includes(q));
}

/**
 * `list`, or the list this answered last time when it holds the same records in the same order: a
 * search key that leaves the listed songs as they were ("hymn" after "hym") then changes nothing
 * below it.
 */
function useSameList<T>(list: T[]): T[] {
  const last = useRef(list);
  if (last.current !== list && !(last.current.length === list.length && list.every((x, i) => x === last.current[i]))) last.current = list;
  return last.current;
}

export function filterNotes(notes: Note[], search: string): Note[] {
  const q = searchForm(search).trim();
  if (!q) return notes;
  return notes.filter((n) => searchForm(String(n.title ?? "")).includes(q) || searchForm(String(n.content ?? "")).includes(q));
}

/** A note upload: a "title:" first line names it (the body starts below it, past one blank line). */
export function noteFromUpload(fileName: string, text: string): { title: string; content: string } {
  const lines = withoutByteOrderMark(text).replace(/\r\n/g, "\n").split("\n");
  let title = fileName.replace(".txt", "").replace(/_/g, " ");
  let start = 0;
  if (/^title:/i.test(lines[0] ?? "")) {
    title = lines[0].slice(6).trim();
    start = lines.length > 1 && lines[1].trim() === "" ? 2 : 1;
  }
  // A name from a file is cleaned, not refused: the upload keeps the note.
  return { title: cleanName(title), content: lines.slice(start).join("\n").trim() };
}

const downloadName = (title: string) => `${titleSlug(title)}.txt`;
/** Every note row has its subtitle (a preview of the text). */
const noteShape = () => "sub";

function SearchField({ placeholder, value, onChange }: { placeholder: string; value: string; onChange(v: string): void }) {
  return (
    <input
      className="kivo-lib-field"
      type="text"
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        onChange("");
        e.currentTarget.blur();
      }}
    />
  );
}

// The icons of the rows, made once: a row drawn again for another record keeps them as they are.
const MUSIC_ICON = <Music size={14} className="kivo-lib-row-icon" />;
const NOTE_ICON = <NotebookPen size={14} className="kivo-lib-row-icon" />;
const STAR_ON = <Star size={14} fill="currentColor" />;
const STAR_OFF = <Star size={14} fill="none" />;
const MORE_ICON = <MoreVertical size={14} />;

/**
 * A small menu under its button; a press elsewhere closes it. `owner` names the record it is for:
 * a row that shows another record has its menu closed.
 */
function OptionsMenu({ owner, title, items }: { owner: string; title: string; items: { label: string; icon: React.ReactNode; run(): void; danger?: boolean }[] }) {
  const [openFor, setOpenFor] = useState<string | null>(null);
  // Once its row shows another record, the menu is closed (also when that record comes back).
  if (openFor !== null && openFor !== owner) setOpenFor(null);
  const open = openFor === owner;
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) setOpenFor(null);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);
  return (
    <span ref={ref} className="kivo-lib-menu-anchor" onClick={(e) => e.stopPropagation()}>
      <button type="button" className="kivo-lib-icon" title={title} aria-label={title} onClick={() => setOpenFor(open ? null : owner)}>
        {MORE_ICON}
      </button>
      {open && (
        <span className="kivo-lib-menu" role="menu">
          {items.map((it) => (
            <button key={it.label} type="button" role="menuitem" data-danger={it.danger || undefined}
              onClick={() => { setOpenFor(null); it.run(); }}>
              {it.icon}{it.label}
            </button>
          ))}
        </span>
      )}
    </span>
  );
}

/** Rows drawn above and below the visible ones. */
const OVERSCAN = 2;
/** A row's height before it is measured (icon, title and subtitle), and the gap between rows. */
const ROW_ESTIMATE = 44;
const ROW_GAP = 2;

/**
 * A list while it loads (a spinner), empty (its notice), or its rows. Only the rows in view (and a
 * few around them) are in the page, so a library of thousands scrolls and filters at once.
 */
function ListBody({ loading, empty, count, rowKey, rowShape, row }: {
  loading: boolean; empty: string; count: number; rowKey(i: number): string;
  /** Rows of one shape are of one height (e.g. with or without a subtitle). */
  rowShape(i: number): string;
  row(i: number): ReactNode;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  // The height last seen of a row of each shape: a row coming into view (a search key, a scroll)
  // is placed with it, and its own height, once the resize observer reports it, only moves the rows
  // below when it differs. Nothing reads the layout while a key's rows are being made.
  const seen = useRef(new Map<string, number>());
  const virtual = useVirtualizer({
    count: loading ? 0 : count,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => seen.current.get(rowShape(i)) ?? ROW_ESTIMATE,
    measureElement: (el, entry, v) => {
      const i = v.indexFromElement(el);
      if (entry) {
        const box = entry.borderBoxSize?.[0];
        const size = box ? Math.round(box.blockSize) : (el as HTMLElement).offsetHeight;
        if (i < count) seen.current.set(rowShape(i), size);
        return size;
      }
      return v.itemSizeCache.get(v.options.getItemKey(i)) ?? v.options.estimateSize(i);
    },
    getItemKey: rowKey,
    overscan: OVERSCAN,
    gap: ROW_GAP,
  });
  let body: ReactNode;
  if (loading) body = <div className="kivo-lib-spinner" role="status" aria-label="Loading"><LoaderCircle size={18} className="kivo-spin" /></div>;
  else if (count === 0) body = <div className="kivo-lib-empty">{empty}</div>;
  else {
    body = (
      <div className="kivo-lib-window" data-rows={count} style={{ height: virtual.getTotalSize() }}>
        {/* Slots go by place in the list, not by record: a search key that changes which records
            are in view fills the same rows with them (their texts and marks) instead of making
            new ones. */}
        {virtual.getVirtualItems().map((item) => (
          <div key={item.index} className="kivo-lib-slot" data-index={item.index} ref={virtual.measureElement}
            style={{ transform: `translateY(${item.start}px)` }}>
            {row(item.index)}
          </div>
        ))}
      </div>
    );
  }
  return <div ref={scroller} className="kivo-lib-list kivo-lib-windowed" role="list">{body}</div>;
}

function Star_({ on, titleOn, titleOff, onClick }: { on: boolean; titleOn: string; titleOff: string; onClick(): void }) {
  const t = on ? titleOn : titleOff;
  return (
    <button type="button" className="kivo-lib-icon kivo-lib-star" data-on={on || undefined} title={t} aria-label={t}
      onClick={(e) => { e.stopPropagation(); onClick(); }}>
      {on ? STAR_ON : STAR_OFF}
    </button>
  );
}

function pickFiles(input: HTMLInputElement | null): void {
  if (!input) return;
  input.value = "";
  input.click();
}

/** The texts of the two list tabs: search hint, style button and the style section it opens, empty list, add tile, failed upload. */
const LIST_TEXTS = {
  songs: { placeholder: "SEARCH TITLES OR KEYWORDS...", settings: "Lyrics Style Settings", section: "song", empty: "No lyrics found", add: "Add Song", uploadFailed: "Song upload failed" },
  notes: { placeholder: "SEARCH NOTES...", settings: "Note Style Settings", section: "note", empty: "No notes found", add: "Add Note", uploadFailed: "Note upload failed" },
} as const;

/** The frame of a list tab: search and style button, the rows, the add and upload tiles, then `footer`. */
function ListTab({ kind, list, onEdit, upload: uploadFiles, footer, count, rowKey, rowShape, row }: {
  kind: keyof typeof LIST_TEXTS; list: ListProps; onEdit(record: null): void; upload(files: File[]): Promise<void>; footer?: ReactNode;
  count: number; rowKey(i: number): string; rowShape(i: number): string; row(i: number): ReactNode;
}) {
  const lib = useLibrary();
  const files = useRef<HTMLInputElement>(null);
  const texts = LIST_TEXTS[kind];
  const upload = async (picked: FileList | null) => {
    if (!picked || picked.length === 0) return;
    list.setLoading(true);
    try {
      await uploadFiles(Array.from(picked));
    } catch (e) {
      lib.notify.error(`${texts.uploadFailed}: ${errorText(e)}`);
    } finally {
      list.setLoading(false);
    }
  };
  return (
    <div className="kivo-lib-tab" data-tab-content={kind}>
      <div className="kivo-lib-header">
        <SearchField placeholder={texts.placeholder} value={list.search} onChange={list.onSearch} />
        <button type="button" className="kivo-lib-icon" title={texts.settings} aria-label={texts.settings} onClick={() => list.onOpenStyleSettings(texts.section)}>
          <Settings size={14} />
        </button>
      </div>
      <ListBody loading={list.loading} empty={texts.empty} count={count} rowKey={rowKey} rowShape={rowShape} row={row} />
      <div className="kivo-lib-tiles">
        <button type="button" className="kivo-lib-tile" onClick={() => onEdit(null)}><Plus size={14} />{texts.add}</button>
        <button type="button" className="kivo-lib-tile" onClick={() => pickFiles(files.current)}><Upload size={14} />Upload TXT</button>
        <input ref={files} type="file" accept=".txt" multiple hidden data-upload={kind} onChange={(e) => void upload(e.target.files)} />
      </div>
      {footer}
    </div>
  );
}

/** One song or note row: icon, title and subtitle, bookmark star and options menu. */
function ListRow({ idAttribute, selected, icon, title, sub, bookmarked, bookmark, onToggleBookmark, menuTitle, menu, onClick }: {
  idAttribute: Record<string, string>;
  selected: boolean;
  icon: ReactNode;
  title: string;
  sub?: string;
  bookmarked: boolean;
  /** The row's bookmark: its id, and the record a press on the star saves (made at the press). */
  bookmark: { id: string; record(): Pick<Bookmark, "tab" | "contentId" | "title" | "subtitle" | "previewText" | "timestamp">; titleOff: string; added: string };
  onToggleBookmark(record: Bookmark, addedToast: string): void;
  menuTitle: string;
  menu: { label: string; icon: ReactNode; run(): void; danger?: boolean }[];
  onClick(e: ClickInput): void;
}) {
  return (
    <div role="listitem" className="kivo-lib-row" {...idAttribute} data-selected={selected || undefined} onClick={onClick}>
      {icon}
      <span className="kivo-lib-row-text">
        <span className="kivo-lib-row-title">{title}</span>
        {sub && <span className="kivo-lib-row-sub">{sub}</span>}
      </span>
      <Star_ on={bookmarked} titleOn="Remove bookmark" titleOff={bookmark.titleOff}
        onClick={() => onToggleBookmark({ id: bookmark.id, ...bookmark.record() }, bookmark.added)} />
      <OptionsMenu owner={bookmark.id} title={menuTitle} items={menu} />
    </div>
  );
}

/** Saves a song or note as a text file and says so; `text` is made inside, so a failure there is reported too. */
function downloadRecord(lib: LibraryDeps, what: "Song" | "Note", title: string, text: () => string): void {
  try {
    lib.download(downloadName(title), text());
    lib.notify.success(`${what} "${title}" downloaded successfully`);
  } catch (e) {
    lib.notify.error(`Download failed: ${errorText(e)}`);
  }
}

type SongRowActions = {
  click(song: Song, input: ClickInput): void;
  toggleBookmark(record: Bookmark, addedToast: string): void;
  edit(song: Song): void;
  download(song: Song): void;
  remove(song: Song): void;
  bookmarkTime(): number;
};

/** A Lyrics row; drawn again only when its song, selection or bookmark changes (not on every search key). */
const SongRow = memo(function SongRow({ song, selected, bookmarked, actions }: { song: Song; selected: boolean; bookmarked: boolean; actions: SongRowActions }) {
  return (
    <ListRow idAttribute={{ "data-song-id": song.id }} selected={selected}
      onClick={(e) => actions.click(song, e)}
      icon={MUSIC_ICON} title={song.title} sub={song.artist}
      bookmarked={bookmarked} onToggleBookmark={actions.toggleBookmark}
      bookmark={{
        id: `songs:${song.id}`, titleOff: "Bookmark song", added: "Song bookmarked",
        record: () => ({
          tab: "songs", contentId: song.id, title: song.title, subtitle: song.artist || "SONG",
          previewText: songSlides(song)[0] ?? "", timestamp: actions.bookmarkTime(),
        }),
      }}
      menuTitle="Song options"
      menu={[
        { label: "Edit Lyric", icon: <Pencil size={12} />, run: () => actions.edit(song) },
        { label: "Download", icon: <Download size={12} />, run: () => actions.download(song) },
        { label: "Delete Lyric", icon: <Trash2 size={12} />, danger: true, run: () => actions.remove(song) },
      ]} />
  );
});

export function LyricsTab(props: ListProps & { songs: Song[]; sharedSearch: string; onEdit(song: Song | null): void }) {
  const lib = useLibrary();
  const index = useMemo(() => songSearchIndex(props.songs), [props.songs]);
  const shown = useSameList(useMemo(() => filterSongs(index, props.search, props.sharedSearch), [index, props.search, props.sharedSearch]));

  const click = (song: Song, input: ClickInput) => {
    const previewed = props.selectedItemId === song.id;
    const slides = songSlides(song).length;
    listClick(
      props.tracker,
      song.id,
      () => {
        if (previewed && slides > 0) {
          props.onSelectItem(song.id, ((props.currentSlide ?? 0) + 1) % slides);
        } else {
          props.onSelectContext(song.id);
          props.onSelectItem(song.id, 0);
        }
      },
      () => props.onQuickLive("songs", song.id, previewed ? props.currentSlide ?? 0 : 0),
      input,
    );
  };
  const actions = useStableActions<SongRowActions>({
    click,
    toggleBookmark: (record, added) => void props.onToggleBookmark(record, added),
    edit: (song) => props.onEdit(song),
    download: (song) => downloadRecord(lib, "Song", song.title, () => lib.songs.formatSongForFile(song)),
    remove: (song) => void lib.songs.deleteSong(song.id).then(props.reload, (e) => lib.notify.error(`Failed to delete song: ${errorText(e)}`)),
    bookmarkTime: () => lib.clock.now(),
  });

  const upload = async (files: File[]) => {
    const bridge = lib.bridge();
    for (const file of files) {
      const content = await file.text();
      if (!bridge) throw new Error("the song library folder is not available outside the desktop program");
      await bridge.song_save_file({ payload: { content, filename: file.name } });
    }
    await lib.songs.syncWithFilesystem();
    props.reload();
  };
  const template = (
    <button type="button" className="kivo-lib-link" onClick={() => {
      lib.download("kivo_song_template.txt", SONG_TEMPLATE);
      lib.notify.success("Template downloaded successfully");
    }}><FileDown size={12} />Get Upload Template (.txt)</button>
  );
  const rowKey = useCallback((i: number) => shown[i].id, [shown]);
  // A row without an artist has no subtitle line.
  const rowShape = useCallback((i: number) => (shown[i]?.artist ? "sub" : "title"), [shown]);

  return (
    <ListTab kind="songs" list={props} onEdit={props.onEdit} upload={upload} footer={template}
      count={shown.length} rowKey={rowKey} rowShape={rowShape} row={(i) => {
      const song = shown[i];
      return <SongRow song={song} selected={props.selectedItemId === song.id} bookmarked={props.bookmarkIds.has(`songs:${song.id}`)} actions={actions} />;
    }} />
  );
}

export function NotesTab(props: ListProps & { notes: Note[]; onEdit(note: Note | null): void }) {
  const lib = useLibrary();
  const confirm = useConfirm();
  const shown = useMemo(() => filterNotes(props.notes, props.search), [props.notes, props.search]);

  const click = (note: Note, input: ClickInput) => {
    const item = `note:${note.id}`;
    listClick(
      props.tracker,
      item,
      () => {
        props.onSelectContext(note.id);
        props.onSelectItem(item);
      },
      () => props.onQuickLive("notes", item, 0),
      input,
    );
  };

  const remove = async (note: Note) => {
    const ok = await confirm({ title: "Delete Note", message: "Delete this note?", confirmText: "Delete", cancelText: "Cancel", destructive: true });
    if (!ok) return;
    try {
      await lib.notes.deleteNote(note.id);
      props.reload();
    } catch (e) {
      lib.notify.error(`Failed to delete note: ${errorText(e)}`);
    }
  };

  const upload = async (files: File[]) => {
    for (const file of files) await lib.notes.addNote(noteFromUpload(file.name, await file.text()));
    props.reload();
    lib.notify.success("Notes uploaded successfully");
  };

  return (
    <ListTab kind="notes" list={props} onEdit={props.onEdit} upload={upload}
      count={shown.length} rowKey={(i) => shown[i].id} rowShape={noteShape} row={(i) => {
      const note = shown[i];
      return (
        <ListRow idAttribute={{ "data-note-id": note.id }} selected={props.selectedItemId === `note:${note.id}`}
          onClick={(e) => click(note, e)} bookmarked={props.bookmarkIds.has(`notes:${note.id}`)}
          onToggleBookmark={(record, added) => void props.onToggleBookmark(record, added)}
          icon={NOTE_ICON} title={note.title} sub={(notePreview(note.content, 50) || "(empty)") + "..."}
          bookmark={{
            id: `notes:${note.id}`, titleOff: "Bookmark note", added: "Note bookmarked",
            record: () => ({
              tab: "notes", contentId: note.id, title: note.title || "Untitled Note", subtitle: "NOTE",
              previewText: notePreview(note.content, 80), timestamp: lib.clock.now(),
            }),
          }}
          menuTitle="Note options"
          menu={[
            { label: "Edit Note", icon: <Pencil size={12} />, run: () => props.onEdit(note) },
            { label: "Download", icon: <Download size={12} />, run: () => downloadRecord(lib, "Note", note.title, () => noteFileText(note)) },
            { label: "Delete Note", icon: <Trash2 size={12} />, danger: true, run: () => void remove(note) },
          ]} />
      );
    }} />
  );
}
