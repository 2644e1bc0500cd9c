// The library's backgrounds tab: the media store's pictures, videos and audio by folder, sortable
// cards with their pictures, selection and deletes, content-kind assignments, snapped frames,
// audio previews, folders and the add dialog.
import { typingInField } from "../core/keys";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, arrayMove, rectSortingStrategy, useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import {
  Camera, Check, ChevronRight, Film, Folder, GripVertical, MoreVertical, Music, Palette, Pause, Play, Plus, Radio,
  Square, Star, Trash2,
} from "lucide-react";
import { useConfirm } from "../core/ConfirmProvider";
import { useLibrary } from "../library/panels/context";
import {
  assignedBorder, assignedTooltip, CONTENT_KINDS, createClickWindow, frameName, matchesAssignment, nextSelection,
} from "./backgrounds";
import { isColorValue } from "./colors";
import { toDisplayUrl } from "../content/mediaLocation";
import { compareMedia, getMediaService, type MediaItem, type MediaService } from "./mediaService";
import { formatClock, matchesMediaItem } from "./player";
import { captureVideoFrame, frameDecodeSlots, mediaThumbCache, releaseMediaElement, seekTime, snapVideoFrame, thumbCacheGet, thumbCachePut } from "./thumbs";
import { AddBackgroundModal } from "./AddBackgroundModal";
import { MULTI_SELECT_TOAST } from "./MediaPlayerTab";
import "./media.css";

type ContentKind = (typeof CONTENT_KINDS)[number]["kind"];

export interface BackgroundsTabProps {
  onSelectItem(id: string): void;
  onSelectContext(id: string): void;
  onQuickLive(tab: string, id: string): void;
  onSetBackground(url: string, type: "image" | "video" | "audio" | "color", asDefault: boolean): void;
  activeBgUrl: string;
  selectedItemId: string;
  selectedContextId: string;
  searchQuery: string;
  contentBackgrounds?: Record<string, { url: string; type: string } | undefined>;
  onAssignBackground(url: string, type: string, kind: ContentKind): void;
  /** The store (the page's own by default). */
  store?: MediaService;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ""));
const FRACTIONS = [0.25, 0.5, 0.75, 0.1];

/** The items the tab shows: every match while searching, else the current folder's, sorted. */
export function shownItems(items: readonly MediaItem[], folder: string, search: string): MediaItem[] {
  const q = search.trim().toLowerCase();
  const list = q ? items.filter((i) => i.name.toLowerCase().includes(q)) : items.filter((i) => (i.folderPath ?? "") === folder);
  return [...list].sort(compareMedia);
}

/** The whole list in its shown order with `moved` at the place of `target`, each item's order its index. */
export function reorderedItems(items: readonly MediaItem[], moved: string, target: string): MediaItem[] | null {
  const sorted = [...items].sort(compareMedia);
  const from = sorted.findIndex((i) => i.id === moved);
  const to = sorted.findIndex((i) => i.id === target);
  if (from < 0 || to < 0 || from === to) return null;
  return arrayMove(sorted, from, to).map((i, order) => ({ ...i, order }));
}

const isDbUrl = (url: string) => url.startsWith("indexeddb://");

async function addressOf(store: MediaService, item: MediaItem): Promise<string> {
  return isDbUrl(item.url) ? store.getMediaUrl(item) : toDisplayUrl(item.url);
}

export function MediaCardImage({ file, isActiveBg, store }: { file: MediaItem; isActiveBg: boolean; store: MediaService }) {
  const thumb = file.thumbnail && file.thumbnail !== "audio-placeholder" && !isDbUrl(file.thumbnail) ? toDisplayUrl(file.thumbnail) : "";
  const [src, setSrc] = useState(thumb);
  useEffect(() => {
    let current = true;
    (async () => {
      const resolved = file.thumbnail && file.thumbnail !== "audio-placeholder" ? file.thumbnail : "";
      const shown = resolved && !isDbUrl(resolved) ? resolved : await addressOf(store, file);
      if (current && shown) setSrc(shown);
    })().catch((e) => console.error("[MediaCardImage] Failed to resolve media URL:", e));
    return () => {
      current = false;
    };
  }, [file, store]);
  return src ? (
    <img className="kivo-bg-picture" data-active={isActiveBg || undefined} src={src} alt="" loading="lazy" decoding="async" />
  ) : (
    <div className="kivo-bg-picture kivo-bg-placeholder" />
  );
}

function cardPicture(file: MediaItem): string {
  if (file.thumbnail?.startsWith("data:image/")) return file.thumbnail;
  const key = file.url.startsWith("blob:") ? file.id : file.url;
  for (const k of [key, file.id, file.url, file.name]) {
    const hit = thumbCacheGet(mediaThumbCache, k);
    if (hit) return hit;
  }
  return file.thumbnail && file.thumbnail !== "audio-placeholder" ? file.thumbnail : "";
}

export function MediaCardVideo({ file, isActiveBg, store }: { file: MediaItem; isActiveBg: boolean; store: MediaService }) {
  const [picture, setPicture] = useState(() => cardPicture(file));
  const [src, setSrc] = useState("");
  const ref = useRef<HTMLVideoElement | null>(null);
  const release = useRef<(() => void) | null>(null);
  const free = () => {
    release.current?.();
    release.current = null;
  };

  useEffect(() => {
    if (picture) return;
    let gone = false;
    const waiter = frameDecodeSlots.acquire();
    void waiter.then(async (r) => {
      if (gone) return r();
      release.current = r;
      try {
        const address = await addressOf(store, file);
        if (!gone) setSrc(address);
        else free();
      } catch (e) {
        console.error("[MediaCardVideo] Failed to resolve video URL:", e);
        free();
      }
    });
    return () => {
      gone = true;
      frameDecodeSlots.cancel(waiter);
      free();
    };
  }, [picture, file, store]);

  useEffect(() => {
    const video = ref.current;
    if (!src || !video) return;
    let step = 0;
    let over = false;
    const end = (image: string) => {
      if (over) return;
      over = true;
      window.clearTimeout(limit);
      video.pause();
      if (image) {
        const key = file.url.startsWith("blob:") ? file.id : file.url;
        for (const k of [key, file.id, file.url, file.name]) thumbCachePut(mediaThumbCache, k, image);
        void store.updateMediaThumbnail(file.id, image);
        setPicture(image);
        video.removeAttribute("src");
        video.load();
      }
      free();
    };
    const limit = window.setTimeout(() => end(""), 3500);
    const seek = () => {
      if (!(Number.isFinite(video.duration) && video.duration > 0)) return;
      video.currentTime = seekTime(video.duration, FRACTIONS[step]);
    };
    const data = () => {
      if (!(Number.isFinite(video.duration) && video.duration > 0)) end(captureVideoFrame(video, 256).dataUrl);
    };
    const seeked = () => {
      const frame = captureVideoFrame(video, 256);
      if (frame.dark && step < FRACTIONS.length - 1) {
        step++;
        seek();
      } else end(frame.dataUrl);
    };
    const failed = () => end("");
    video.addEventListener("loadedmetadata", seek);
    video.addEventListener("loadeddata", data);
    video.addEventListener("seeked", seeked);
    video.addEventListener("error", failed);
    return () => {
      window.clearTimeout(limit);
      video.removeEventListener("loadedmetadata", seek);
      video.removeEventListener("loadeddata", data);
      video.removeEventListener("seeked", seeked);
      video.removeEventListener("error", failed);
    };
  }, [src, file, store]);

  if (picture)
    return (
      <img className="kivo-bg-picture" data-active={isActiveBg || undefined} data-role="video-thumb" src={toDisplayUrl(picture)} alt=""
        loading="lazy" decoding="async" onError={() => setPicture("")} />
    );
  return (
    <div className="kivo-bg-picture kivo-bg-placeholder">
      {src && <video ref={ref} src={src} muted playsInline preload="auto" crossOrigin="anonymous" style={{ display: "none" }} />}
      <Film size={18} />
    </div>
  );
}

interface CardProps {
  file: MediaItem;
  isActiveBg: boolean;
  isSearching: boolean;
  isSelected: boolean;
  selectedCount: number;
  assigned: ContentKind[];
  store: MediaService;
  onClick(e: ReactMouseEvent): void;
  onSetDefault(): void;
  onAssign(kind: ContentKind, on: boolean): void;
  onClearAll(): void;
  onSnap(): void;
  onDelete(): void;
  onDeleteSelected(): void;
}

function labelOf(kind: ContentKind) {
  return CONTENT_KINDS.find((k) => k.kind === kind)!.label;
}

function AssignActions({ p, close }: { p: CardProps; close(): void }) {
  return (
    <>
      {CONTENT_KINDS.map(({ kind, label }) => {
        const on = p.assigned.includes(kind);
        return (
          <button key={kind} type="button" onClick={() => { p.onAssign(kind, !on); close(); }}>
            {on ? `Remove — ${label.toLowerCase()} use the default` : `Set as ${label.toLowerCase()} background`}
          </button>
        );
      })}
      {p.assigned.length > 0 && (
        <button type="button" onClick={() => { p.onClearAll(); close(); }}>
          {p.assigned.length === 1 ? "Remove — use the default" : "Remove all — use the default"}
        </button>
      )}
      {p.file.type === "video" && <button type="button" onClick={() => { p.onSnap(); close(); }}>Snap Frame as Image</button>}
    </>
  );
}

export function BackgroundCard(p: CardProps) {
  const { file } = p;
  const sortable = useSortable({ id: file.id });
  const [menu, setMenu] = useState(false);
  const border = assignedBorder(p.assigned.map((k) => CONTENT_KINDS.find((c) => c.kind === k)!.color));
  const tooltip = p.assigned.length ? assignedTooltip(p.assigned.map(labelOf)) : file.name;
  const many = p.isSelected && p.selectedCount > 1;
  return (
    <div
      ref={sortable.setNodeRef}
      className="kivo-bg-card"
      data-id={file.id}
      data-type={file.type}
      data-active={p.isActiveBg || undefined}
      data-selected={p.isSelected || undefined}
      title={tooltip}
      style={{ ...border, transform: CSS.Transform.toString(sortable.transform), transition: sortable.transition, opacity: sortable.isDragging ? 0.6 : 1 }}
      onClick={p.onClick}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu(true);
      }}
      onMouseLeave={() => setMenu(false)}
      {...sortable.attributes}
      {...sortable.listeners}
    >
      {file.type === "video" ? <MediaCardVideo file={file} isActiveBg={p.isActiveBg} store={p.store} /> : <MediaCardImage file={file} isActiveBg={p.isActiveBg} store={p.store} />}
      {file.type === "video" && <span className="kivo-bg-duration">{file.duration || "--:--"}</span>}
      <span className="kivo-bg-handle" title="Drag to reorder background"><GripVertical size={12} /></span>
      {p.isActiveBg && <span className="kivo-bg-badge">BG</span>}
      {p.isSelected && <span className="kivo-mp-check kivo-mp-check-card"><Check size={10} /></span>}
      {p.isSearching && <span className="kivo-bg-folder">{file.folderPath || "Background"}</span>}
      <span className="kivo-bg-name">{file.name}</span>
      <span className="kivo-bg-actions" onClick={(e) => e.stopPropagation()} onPointerDown={(e) => e.stopPropagation()}>
        <button type="button" className="kivo-lib-icon" data-role="set-default" disabled={p.isActiveBg}
          title={p.isActiveBg ? "This is the active background" : "Set as the default background"} onClick={p.onSetDefault}>
          <Star size={12} />
          <span className="kivo-sr-only">{p.isActiveBg ? "Active background" : "Set as default"}</span>
        </button>
        {file.type === "video" && (
          <button type="button" className="kivo-lib-icon" data-role="snap" title="Snap Frame — Capture this video frame and save it as an image background" onClick={p.onSnap}>
            <Camera size={12} />
          </button>
        )}
        <button type="button" className="kivo-lib-icon" data-role="delete"
          title={many ? `Delete ${p.selectedCount} selected backgrounds from library` : "Delete — Permanently remove this background from library"}
          onClick={many ? p.onDeleteSelected : p.onDelete}>
          <Trash2 size={12} />
        </button>
        <span className="kivo-lib-menu-anchor">
          <button type="button" className="kivo-lib-icon" data-role="options" title={`Background options for ${file.name}`} onClick={() => setMenu(!menu)}>
            <MoreVertical size={12} />
          </button>
          {menu && (
            <div className="kivo-lib-menu" role="menu">
              <AssignActions p={p} close={() => setMenu(false)} />
            </div>
          )}
        </span>
      </span>
    </div>
  );
}

function FolderTile({ path, onOpen, onDropItem, onRename, onDelete }: {
  path: string;
  onOpen(): void;
  onDropItem(id: string): void;
  onRename(name: string): void;
  onDelete(): void;
}) {
  const name = path.split("/").pop() ?? path;
  const [menu, setMenu] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const [text, setText] = useState(name);
  const finish = (commit: boolean) => {
    setRenaming(false);
    if (commit && text.trim()) onRename(text);
    else setText(name);
  };
  return (
    <div
      className="kivo-bg-foldertile"
      data-folder={path}
      onDoubleClick={onOpen}
      onDragOver={(e) => e.dataTransfer.types.includes("text/kivo-media-id") && e.preventDefault()}
      onDrop={(e) => {
        const id = e.dataTransfer.getData("text/kivo-media-id");
        if (id) {
          e.preventDefault();
          onDropItem(id);
        }
      }}
    >
      <Folder size={16} />
      {renaming ? (
        <input
          autoFocus
          className="kivo-lib-field"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => finish(true)}
          onKeyDown={(e) => {
            if (e.key === "Enter") finish(true);
            if (e.key === "Escape") finish(false);
          }}
        />
      ) : (
        <span className="kivo-bg-foldername">{name}</span>
      )}
      <span className="kivo-lib-menu-anchor">
        <button type="button" className="kivo-lib-icon" title={`Options for ${name}`} onClick={() => setMenu(!menu)}><MoreVertical size={12} /></button>
        {menu && (
          <div className="kivo-lib-menu" role="menu" onMouseLeave={() => setMenu(false)}>
            <button type="button" onClick={() => { setMenu(false); setRenaming(true); }}>Rename</button>
            <button type="button" data-danger onClick={() => { setMenu(false); onDelete(); }}>Delete folder</button>
          </div>
        )}
      </span>
    </div>
  );
}

export function BackgroundsTab(props: BackgroundsTabProps) {
  const store = props.store ?? getMediaService();
  const lib = useLibrary();
  const confirm = useConfirm();
  const [items, setItems] = useState<MediaItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [folder, setFolder] = useState("");
  const [children, setChildren] = useState<string[]>([]);
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [audio, setAudio] = useState<{ id: string; time: number; duration: number } | null>(null);
  const audioEl = useRef<HTMLAudioElement | null>(null);
  const clickWindow = useMemo(() => createClickWindow(() => lib.clock.now()), [lib.clock]);
  const alive = useRef(true);

  const reload = useCallback(async () => {
    try {
      const list = await store.getAllMedia();
      if (alive.current) setItems(list);
    } catch (e) {
      console.error("[BackgroundsTab] Failed to load media:", e);
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [store]);

  useEffect(() => {
    alive.current = true;
    void reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);

  useEffect(() => {
    let current = true;
    store.getChildFolders(folder).then((f) => current && setChildren(f), () => undefined);
    return () => {
      current = false;
    };
  }, [folder, items, store]);

  const stopAudio = useCallback(() => {
    releaseMediaElement(audioEl.current);
    audioEl.current = null;
    setAudio(null);
  }, []);
  useEffect(() => stopAudio, [stopAudio]);

  const searching = props.searchQuery.trim() !== "";
  const shown = useMemo(() => shownItems(items, folder, props.searchQuery), [items, folder, props.searchQuery]);
  const pictures = shown.filter((i) => i.type === "image" || i.type === "video");
  const groups = [
    { label: "Images", list: shown.filter((i) => i.type === "image") },
    { label: "Videos", list: shown.filter((i) => i.type === "video") },
    { label: "Audio", list: shown.filter((i) => i.type === "audio") },
  ].filter((g) => g.list.length > 0);

  const onClick = (item: MediaItem, e: ReactMouseEvent) => {
    const ids = shown.map((i) => i.id);
    if (e.ctrlKey || e.metaKey || e.shiftKey) {
      const next = nextSelection(ids, selection, anchor, item.id, { toggle: !e.shiftKey, range: e.shiftKey });
      setSelection(next.selected);
      setAnchor(next.anchor);
      lib.notify.message(MULTI_SELECT_TOAST, { id: "multi-select-shortcuts", duration: 4000 });
      return;
    }
    if (selection.size > 0) setSelection(new Set());
    props.onSelectItem(item.id);
    props.onSelectContext(item.id);
    if (clickWindow(item.id)) props.onQuickLive("media", item.id);
  };

  const deleteItem = async (item: MediaItem) => {
    const yes = await confirm({
      title: "Delete Background",
      message: "Are you sure you want to delete this background?",
      confirmText: "Delete",
      cancelText: "Cancel",
      destructive: true,
    });
    if (!yes) return;
    setItems((list) => list.filter((i) => i.id !== item.id));
    if (audio?.id === item.id) stopAudio();
    setSelection((s) => {
      const next = new Set(s);
      next.delete(item.id);
      return next;
    });
    try {
      await store.removeMedia(item.id);
    } catch (e) {
      console.error("[BackgroundsTab] Failed to delete background:", e);
      lib.notify.error("Failed to delete background");
    }
    await reload();
  };

  const deleteSelected = async () => {
    const ids = [...selection];
    const n = ids.length;
    if (n === 0) return;
    const yes = await confirm({
      title: n === 1 ? "Delete Background?" : `Delete ${n} Backgrounds?`,
      message: n === 1 ? "Are you sure you want to delete this background?" : `Are you sure you want to delete these ${n} backgrounds? This cannot be undone.`,
      confirmText: "Delete",
      cancelText: "Cancel",
      destructive: true,
    });
    if (!yes) return;
    setItems((list) => list.filter((i) => !selection.has(i.id)));
    if (audio && selection.has(audio.id)) stopAudio();
    setSelection(new Set());
    const results = await Promise.allSettled(ids.map((id) => store.removeMedia(id)));
    if (results.some((r) => r.status === "rejected")) lib.notify.error("Failed to delete some backgrounds");
    else lib.notify.success(n === 1 ? "Background deleted" : `${n} backgrounds deleted`);
    await reload();
  };

  const deleteRef = useRef(deleteSelected);
  deleteRef.current = deleteSelected;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typingInField(e)) return;
      if (selection.size === 0) return;
      if (e.key === "Delete" || e.key === "Backspace") {
        e.preventDefault();
        void deleteRef.current();
      } else if (e.key === "Escape") setSelection(new Set());
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selection]);

  const snap = async (item: MediaItem) => {
    lib.notify.message("Snapping frame from video...");
    try {
      const address = isDbUrl(item.url) ? await store.getMediaUrl(item) : toDisplayUrl(item.url);
      const image = await snapVideoFrame(address, { width: 1920, quality: 0.85 });
      if (!image) throw new Error("no frame");
      await store.addSnappedFrame(image, frameName(item.name), item.category || "background", item.folderPath);
      lib.notify.success("Created image background from video frame!");
    } catch (e) {
      console.error("[BackgroundsTab] Failed to snap frame:", e);
      lib.notify.error("Failed to snap frame from video");
    }
  };

  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const onDragEnd = (e: DragEndEvent) => {
    const over = e.over?.id;
    if (!over || over === e.active.id) return;
    const next = reorderedItems(items, String(e.active.id), String(over));
    if (!next) return;
    setItems(next);
    store.reorderMediaItems(next).catch((err) => console.error("[BackgroundsTab] Failed to reorder:", err));
  };

  const playAudio = async (item: MediaItem) => {
    if (audio?.id === item.id) return stopAudio();
    stopAudio();
    try {
      const el = new Audio(await store.getMediaUrl(item));
      audioEl.current = el;
      el.ontimeupdate = () => setAudio({ id: item.id, time: el.currentTime, duration: Number.isFinite(el.duration) ? el.duration : 0 });
      el.onended = () => stopAudio();
      setAudio({ id: item.id, time: 0, duration: 0 });
      await el.play();
    } catch (e) {
      console.error("[BackgroundsTab] Audio preview failed:", e);
      stopAudio();
    }
  };

  const colourOpen = isColorValue(props.selectedItemId) || isColorValue(props.selectedContextId);
  const toggleColours = () => {
    if (colourOpen) {
      props.onSelectItem("");
      props.onSelectContext("");
      return;
    }
    const active = props.activeBgUrl;
    const hex = isColorValue(active) ? active.replace(/^color:/, "") : "#000000";
    props.onSelectItem(hex);
    props.onSelectContext(hex);
  };

  const assignedOf = (item: MediaItem): ContentKind[] =>
    CONTENT_KINDS.filter(({ kind }) => matchesAssignment(props.contentBackgrounds?.[kind], item, matchesMediaItem)).map((k) => k.kind);

  const crumbs = folder ? folder.split("/") : [];
  return (
    <div className="kivo-lib-tab kivo-bg-tab" data-role="backgrounds-tab">
      {selection.size > 0 && (
        <div className="kivo-mp-selbar" data-role="selection-bar">
          <span>{selection.size} {selection.size === 1 ? "item" : "items"} selected</span>
          <button type="button" className="kivo-media-btn kivo-media-btn-danger" title="Delete selected backgrounds (or press Delete key)" onClick={() => void deleteSelected()}>Delete</button>
          <button type="button" className="kivo-media-btn" title="Clear selection (or press Escape)" onClick={() => setSelection(new Set())}>Cancel</button>
        </div>
      )}
      {!searching && (
        <nav className="kivo-bg-crumbs">
          <button type="button" onClick={() => setFolder("")}>Background</button>
          {crumbs.map((seg, i) => (
            <span key={i}>
              <ChevronRight size={10} />
              <button type="button" onClick={() => setFolder(crumbs.slice(0, i + 1).join("/"))}>{seg}</button>
            </span>
          ))}
        </nav>
      )}
      <div className="kivo-lib-list kivo-bg-list">
        {loading ? (
          <div className="kivo-lib-spinner">Loading Backgrounds...</div>
        ) : (
          <>
            {!searching && children.length > 0 && (
              <div className="kivo-bg-folders">
                {children.map((path) => (
                  <FolderTile
                    key={path}
                    path={path}
                    onOpen={() => setFolder(path)}
                    onDropItem={(id) => void store.setItemFolder(id, path).then(reload)}
                    onRename={(name) => void store.renameFolder(path, name).then(reload, (e) => lib.notify.error(errorText(e)))}
                    onDelete={async () => {
                      const yes = await confirm({
                        title: `Delete "${path.split("/").pop()}"?`,
                        message: "Anything inside moves up to the folder above. No files are deleted.",
                        confirmText: "Delete folder",
                        cancelText: "Cancel",
                        destructive: true,
                      });
                      if (!yes) return;
                      await store.deleteFolder(path);
                      await reload();
                    }}
                  />
                ))}
              </div>
            )}
            <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
              <SortableContext items={pictures.map((i) => i.id)} strategy={rectSortingStrategy}>
                {groups.map((g) => (
                  <section key={g.label} className="kivo-mp-group" data-group={g.label}>
                    <header className="kivo-mp-group-head">
                      {g.label}
                      {searching && <em> across all folders</em>}
                      <span>{g.list.length}</span>
                    </header>
                    {g.label === "Audio" ? (
                      g.list.map((item) => {
                        const playing = audio?.id === item.id;
                        return (
                          <div
                            key={item.id}
                            className="kivo-lib-row kivo-mp-row"
                            data-id={item.id}
                            data-selected={selection.has(item.id) || props.selectedItemId === item.id || undefined}
                            draggable
                            onDragStart={(e) => e.dataTransfer.setData("text/kivo-media-id", item.id)}
                            onClick={(e) => onClick(item, e)}
                          >
                            <Music size={14} className="kivo-lib-row-icon" />
                            <span className="kivo-lib-row-text">
                              <span className="kivo-lib-row-title">{item.name}</span>
                              <span className="kivo-lib-row-sub">
                                {playing ? `${formatClock(audio!.time)} / ${formatClock(audio!.duration)}` : item.duration || "--:--"}
                              </span>
                              {playing && (
                                <span className="kivo-mp-bar"><span style={{ width: `${audio!.duration ? (audio!.time / audio!.duration) * 100 : 0}%` }} /></span>
                              )}
                            </span>
                            <span onClick={(e) => e.stopPropagation()} style={{ display: "inline-flex" }}>
                              <button type="button" className="kivo-lib-icon" title={playing ? "Pause" : "Play"} onClick={() => void playAudio(item)}>
                                {playing ? <Pause size={12} /> : <Play size={12} />}
                              </button>
                              {playing && <button type="button" className="kivo-lib-icon" title="Stop" onClick={stopAudio}><Square size={12} /></button>}
                              <button type="button" className="kivo-lib-icon" title="Go Live" onDoubleClick={() => props.onQuickLive("media", item.id)}><Radio size={12} /></button>
                              <button type="button" className="kivo-lib-icon" title="Delete — Permanently remove this audio file from library" onClick={() => void deleteItem(item)}>
                                <Trash2 size={12} />
                              </button>
                            </span>
                          </div>
                        );
                      })
                    ) : (
                      <div className="kivo-mp-grid">
                        {g.list.map((item) => {
                          const assigned = assignedOf(item);
                          return (
                            <BackgroundCard
                              key={item.id}
                              file={item}
                              store={store}
                              isActiveBg={matchesMediaItem(props.activeBgUrl, item)}
                              isSearching={searching}
                              isSelected={selection.has(item.id)}
                              selectedCount={selection.size}
                              assigned={assigned}
                              onClick={(e) => onClick(item, e)}
                              onSetDefault={() => props.onSetBackground(item.url, item.type === "video" ? "video" : "image", true)}
                              onAssign={(kind, on) => props.onAssignBackground(on ? item.url : "", item.type === "video" ? "video" : "image", kind)}
                              onClearAll={() => assigned.forEach((kind) => props.onAssignBackground("", item.type === "video" ? "video" : "image", kind))}
                              onSnap={() => void snap(item)}
                              onDelete={() => void deleteItem(item)}
                              onDeleteSelected={() => void deleteSelected()}
                            />
                          );
                        })}
                      </div>
                    )}
                  </section>
                ))}
              </SortableContext>
            </DndContext>
          </>
        )}
      </div>
      <div className="kivo-lib-tiles">
        <button type="button" className="kivo-lib-tile" data-role="add-background" onClick={() => setAdding(true)}><Plus size={14} />Add Background</button>
        <button type="button" className="kivo-lib-tile" data-role="add-color" title="Toggle color backgrounds in SubPanel" onClick={toggleColours}>
          <Palette size={14} />Add Color
        </button>
      </div>
      {adding && <AddBackgroundModal folderPath={folder} onClose={() => setAdding(false)} onSuccess={() => void reload()}
        upload={(f, c, k, dir) => store.uploadMedia(f, c, k, dir)} />}
    </div>
  );
}
