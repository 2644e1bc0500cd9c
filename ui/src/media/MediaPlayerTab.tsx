// The library's media player tab: the media player folder's files grouped by kind, with posters
// and cover art, selection and deletes, the import dialog, and the preview of the selected file
// with its transport, whose actions the outputs follow as remote media commands.
import { MissingPlayerFiles } from "./MissingPlayerFiles";
import { typingInField } from "../core/keys";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import {
  Camera, Check, FastForward, Film, Image as ImageIcon, Maximize, Music, Pause, Play, Plus, Repeat, Rewind, Square,
  Trash2, Volume2,
} from "lucide-react";
import { ipc } from "../bridge";
import { useConfirm } from "../core/ConfirmProvider";
import { useLibrary } from "../library/panels/context";
import { AddMediaPlayerModal } from "./AddMediaPlayerModal";
import { releaseMediaElement } from "./BackgroundVideo";
import { createClickWindow, frameName, nextSelection } from "./backgrounds";
import { toDisplayUrl } from "../content/mediaLocation";
import { keepPlaying } from "../content/playback";
import { getMediaService } from "./mediaService";
import {
  deleteManyFiles, deleteOneFile, formatClock, formatSize, groupFiles, loopRestarts, mediaErrorText, selectionBarText, transportStep,
  visibleFiles, warmPosters, type MediaPlayerFile, type TransportAction, type TransportCommand,
} from "./player";
import { captureVideoFrame, frameDecodeSlots, mediaThumbCache, seekTime, snapVideoFrame, thumbCacheGet, thumbCachePut } from "./thumbs";
import "./media.css";

export const MULTI_SELECT_TOAST = "Multi-select: Hold Cmd/Ctrl or Shift to select, press Delete to remove";
const FRACTIONS = [0.25, 0.5, 0.75, 0.1];
const CARD_LIMIT_MS = 3500;

export interface MediaPlayerTabProps {
  onGoLive(path: string, kind: string, loop: boolean): void;
  search: string;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ""));

/** The cover art of an audio file, asked for whenever the path changes; a late answer is dropped. */
export function useCoverArt(path: string | undefined): string {
  const [art, setArt] = useState("");
  useEffect(() => {
    setArt("");
    const bridge = ipc();
    if (!path || !bridge) return;
    let current = true;
    bridge.media_player_cover_art({ payload: path }).then(
      (reply) => current && setArt(typeof reply === "string" ? reply : ""),
      (e) => console.error("[MediaPlayer] cover-art failed:", e),
    );
    return () => {
      current = false;
    };
  }, [path]);
  return art;
}

function posterOf(file: MediaPlayerFile): string {
  return (
    thumbCacheGet(mediaThumbCache, file.path) ||
    thumbCacheGet(mediaThumbCache, file.name) ||
    thumbCacheGet(mediaThumbCache, toDisplayUrl(file.path))
  );
}

/** The poster of one video: from the cache, else grabbed from the file within a decode slot. */
export function MediaPlayerVideoCard({ file, dim }: { file: MediaPlayerFile; dim: boolean }) {
  const [poster, setPoster] = useState(() => posterOf(file));
  const [ready, setReady] = useState(!!poster);
  const [src, setSrc] = useState("");
  const ref = useRef<HTMLVideoElement | null>(null);
  const release = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (poster) return;
    let gone = false;
    const waiter = frameDecodeSlots.acquire();
    waiter.then(
      (free) => {
        if (gone) return free();
        release.current = free;
        setSrc(toDisplayUrl(file.path));
      },
      (e) => console.error("[MediaPlayerVideoCard] Failed to acquire decode slot:", e),
    );
    return () => {
      gone = true;
      frameDecodeSlots.cancel(waiter);
      release.current?.();
      release.current = null;
    };
  }, [poster, file.path]);

  useEffect(() => {
    const video = ref.current;
    if (!src || !video) return;
    let step = 0;
    let finished = false;
    const finish = (image: string) => {
      if (finished) return;
      finished = true;
      window.clearTimeout(limit);
      if (image) {
        for (const key of [file.path, file.name, src]) thumbCachePut(mediaThumbCache, key, image);
        setPoster(image);
        releaseMediaElement(video);
      }
      setReady(true);
      release.current?.();
      release.current = null;
    };
    const limit = window.setTimeout(() => {
      release.current?.();
      release.current = null;
      setReady(true);
    }, CARD_LIMIT_MS);
    const seek = () => (video.currentTime = seekTime(video.duration, FRACTIONS[step]));
    const seeked = () => {
      const frame = captureVideoFrame(video, 256);
      if (frame.dark && step < FRACTIONS.length - 1) {
        step++;
        seek();
        return;
      }
      finish(frame.dataUrl);
    };
    const failed = () => finish(captureVideoFrame(video, 256).dataUrl);
    video.addEventListener("loadedmetadata", seek);
    video.addEventListener("seeked", seeked);
    video.addEventListener("error", failed);
    return () => {
      window.clearTimeout(limit);
      video.removeEventListener("loadedmetadata", seek);
      video.removeEventListener("seeked", seeked);
      video.removeEventListener("error", failed);
    };
  }, [src, file.path, file.name]);

  if (poster)
    return (
      <img className="kivo-mp-picture" data-dim={dim || undefined} src={poster} alt="" loading="lazy" decoding="async"
        onError={() => { setPoster(""); setReady(false); }} />
    );
  return (
    <div className="kivo-mp-picture kivo-mp-videoload" data-ready={ready || undefined}>
      {src && <video ref={ref} src={src} muted playsInline preload="auto" crossOrigin="anonymous" />}
      {!ready && <div className="kivo-mp-veil"><Film size={18} /></div>}
    </div>
  );
}

function AudioThumb({ file, checked }: { file: MediaPlayerFile; checked: boolean }) {
  const art = useCoverArt(file.path);
  return (
    <span className="kivo-mp-audiothumb">
      {art ? <img src={art} alt="" /> : <Music size={16} />}
      {checked && <span className="kivo-mp-check"><Check size={10} /></span>}
    </span>
  );
}

/** Cover art behind and in front, the name and whether it plays (or why it cannot). */
export function MediaPlayerAudioOverlay({ file, playing, failure }: { file: MediaPlayerFile; playing: boolean; failure?: string | null }) {
  const art = useCoverArt(file.path);
  return (
    <div className="kivo-mp-audio-overlay" data-playing={playing || undefined}>
      {art && <img className="kivo-mp-audio-blur" src={art} alt="" />}
      {art ? <img className="kivo-mp-audio-cover" src={art} alt="" /> : <Music size={48} className="kivo-mp-audio-icon" />}
      <strong>{file.name.replace(/\.[^.]+$/, "")}</strong>
      <span>{failure ? "Cannot Play Audio" : playing ? "Playing Audio..." : "Audio Ready"}</span>
    </div>
  );
}

export function MediaPlayerTab({ onGoLive, search }: MediaPlayerTabProps) {
  const lib = useLibrary();
  const confirm = useConfirm();
  const [files, setFiles] = useState<MediaPlayerFile[]>([]);
  const [listError, setListError] = useState<string | null>(null);
  const [selected, setSelected] = useState<MediaPlayerFile | null>(null);
  const [multi, setMulti] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [livePath, setLivePath] = useState<string | null>(null);
  const [loop, setLoop] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [volume, setVolume] = useState(1);
  const [picks, setPicks] = useState(0);
  // Why the selected file cannot play; null while it may.
  const [failure, setFailure] = useState<string | null>(null);
  const media = useRef<HTMLMediaElement | null>(null);
  const lastElement = useRef<HTMLMediaElement | null>(null);
  const clickWindow = useMemo(() => createClickWindow(() => lib.clock.now()), [lib.clock]);
  const warmRun = useRef(0);
  const alive = useRef(true);

  const send = (channel: TransportCommand["channel"], payload?: unknown) => {
    ipc()?.emit(channel, payload === undefined ? null : payload);
  };

  const load = useCallback(async () => {
    const bridge = ipc();
    if (!bridge) return;
    try {
      const reply = await bridge.media_player_list_files();
      if (!alive.current || !Array.isArray(reply)) return;
      const list = reply as MediaPlayerFile[];
      setFiles(list);
      setListError(null);
      const run = ++warmRun.current;
      void warmPosters(list, {
        has: (key) => !!thumbCacheGet(mediaThumbCache, key),
        put: (key, image) => thumbCachePut(mediaThumbCache, key, image),
        snap: (path) => snapVideoFrame(toDisplayUrl(path), { width: 256, quality: 0.7 }),
        sleep: (ms) => new Promise((r) => window.setTimeout(r, ms)),
        cancelled: () => !alive.current || run !== warmRun.current,
      });
    } catch (e) {
      console.error("[MediaPlayer] Failed to load files:", e);
      if (alive.current) setListError(errorText(e));
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
      releaseMediaElement(lastElement.current);
    };
  }, [load]);

  const visible = useMemo(() => visibleFiles(files, search), [files, search]);
  const groups = useMemo(() => groupFiles(visible), [visible]);

  const resetPlayback = () => {
    setPlaying(false);
    setTime(0);
    setDuration(0);
    setFailure(null);
  };

  const clearSelected = () => {
    releaseMediaElement(media.current);
    setSelected(null);
    resetPlayback();
  };

  const goLive = (file: MediaPlayerFile) => {
    setLivePath(file.path);
    onGoLive(file.path, file.type, loop);
  };

  const onItemClick = (file: MediaPlayerFile, e: ReactMouseEvent) => {
    const visiblePaths = visible.map((f) => f.path);
    if (e.ctrlKey || e.metaKey || e.shiftKey) {
      const next = nextSelection(visiblePaths, multi, anchor, file.path, { toggle: !e.shiftKey, range: e.shiftKey });
      setMulti(next.selected);
      setAnchor(next.anchor);
      lib.notify.message(MULTI_SELECT_TOAST, { id: "multi-select-shortcuts", duration: 4000 });
      return;
    }
    if (multi.size > 0) setMulti(new Set());
    setAnchor(file.path);
    // Every plain click starts the preview afresh with a new element.
    releaseMediaElement(media.current);
    setSelected(file);
    setPicks((n) => n + 1);
    resetPlayback();
    if (clickWindow(file.path)) goLive(file);
  };

  const removeFromView = (paths: ReadonlySet<string>) => {
    setFiles((list) => list.filter((f) => !paths.has(f.path)));
    if (selected && paths.has(selected.path)) clearSelected();
  };

  const deleteOne = async (file: MediaPlayerFile) => {
    setFiles((list) => list.filter((f) => f.path !== file.path));
    setMulti((m) => {
      const next = new Set(m);
      next.delete(file.path);
      return next;
    });
    const bridge = ipc();
    const wasSelected = selected?.path === file.path;
    if (bridge)
      await deleteOneFile(file.path, file.name, {
        deleteFile: (filePath) => bridge.media_player_delete_file({ filePath }),
        log: (m, e) => console.error(m, e),
        notify: { success: (m) => lib.notify.success(m), error: (m) => lib.notify.error(m) },
      });
    if (wasSelected) clearSelected();
    await load();
  };

  const deleteSelection = async () => {
    const bridge = ipc();
    const paths = [...multi];
    const asked = await deleteManyFiles(
      paths,
      {
        deleteFile: (filePath) =>
          bridge ? bridge.media_player_delete_file({ filePath }) : Promise.reject(new Error("Desktop IPC not available")),
        confirm,
        notify: { success: (m) => lib.notify.success(m), error: (m) => lib.notify.error(m) },
        log: (m, e) => console.error(m, e),
      },
      () => {
        removeFromView(new Set(paths));
        setMulti(new Set());
      },
    );
    if (asked) await load();
  };

  const deleteRef = useRef(deleteSelection);
  deleteRef.current = deleteSelection;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typingInField(e)) return;
      if ((e.key === "Delete" || e.key === "Backspace") && multi.size > 0) {
        e.preventDefault();
        void deleteRef.current();
      } else if (e.key === "Escape" && multi.size > 0) setMulti(new Set());
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [multi]);

  const snapFrame = async (file: MediaPlayerFile) => {
    lib.notify.message("Snapping frame from video...");
    try {
      const image = await snapVideoFrame(file.path, { width: 1920, quality: 0.85 });
      if (!image) return;
      await getMediaService().addSnappedFrame(image, frameName(file.name), "background");
      lib.notify.success("Saved video frame as image background!");
    } catch (e) {
      console.error("[MediaPlayerTab] Failed to snap frame:", e);
      lib.notify.error("Failed to snap frame from video");
    }
  };

  // ------------------------------------------------------------ transport

  const play = (el: HTMLMediaElement, warning: string) =>
    Promise.resolve(el.play()).then(
      () => true,
      (e) => {
        setPlaying(false);
        if ((e as { name?: string })?.name !== "AbortError") console.warn(warning, e);
        return false;
      },
    );

  const act = (action: TransportAction) => {
    const el = media.current;
    if (!el) return;
    const step = transportStep(action, el, duration);
    if (!step) return;
    if (action.kind === "toggle") {
      if (step.playing) {
        setPlaying(true);
        void play(el, "[MediaPlayer] Playback failed:");
      } else {
        el.pause();
        setPlaying(false);
      }
    } else if (action.kind === "stop") {
      el.pause();
      el.currentTime = 0;
      setTime(0);
      setPlaying(false);
    } else if (step.position !== undefined) {
      const fast = (el as HTMLMediaElement & { fastSeek?: (t: number) => void }).fastSeek;
      if (typeof fast === "function") fast.call(el, step.position);
      else el.currentTime = step.position;
      setTime(step.position);
    }
    send(step.command.channel, step.command.payload);
  };

  const toggleLoop = () => {
    const el = media.current;
    const on = !loop;
    setLoop(on);
    if (el) {
      el.loop = on;
      if (loopRestarts(on, el, duration)) {
        el.currentTime = 0;
        setPlaying(true);
        void play(el, "[MediaPlayer] Loop restart failed:");
      }
    }
  };

  const attach = (el: HTMLMediaElement | null) => {
    media.current = el;
    if (el) {
      lastElement.current = el;
      el.volume = volume;
      keepPlaying(el);
    }
  };

  const mediaEvents = (file: MediaPlayerFile) => ({
    onTimeUpdate: (e: { currentTarget: HTMLMediaElement }) => setTime(e.currentTarget.currentTime),
    onLoadedMetadata: (e: { currentTarget: HTMLMediaElement }) => {
      setTime(e.currentTarget.currentTime);
      setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0);
    },
    onEnded: () => setPlaying(false),
    onError: (e: { currentTarget: HTMLMediaElement }) => {
      const err = e.currentTarget.error;
      console.error(`[MediaPlayer] Failed to load "${file.name}" — code ${err?.code ?? "?"}: ${err?.message || "no detail"}`);
      setPlaying(false);
      setFailure(mediaErrorText(err));
    },
  });

  // ------------------------------------------------------------ view

  const itemProps = (file: MediaPlayerFile) => ({
    key: file.path,
    "data-path": file.path,
    "data-type": file.type,
    "data-selected": selected?.path === file.path || undefined,
    "data-multi": multi.has(file.path) || undefined,
    title: "Double-click to go live",
    onClick: (e: ReactMouseEvent) => onItemClick(file, e),
  });

  const deleteButton = (file: MediaPlayerFile) => {
    const many = multi.has(file.path) && multi.size > 1;
    return (
      <button
        type="button"
        className="kivo-lib-icon kivo-mp-delete"
        data-role="delete"
        title={many ? `Delete ${multi.size} selected files from library` : "Delete — Permanently remove this media file from library"}
        onClick={(e) => {
          e.stopPropagation();
          void (many ? deleteSelection() : deleteOne(file));
        }}
      >
        <Trash2 size={12} />
      </button>
    );
  };

  const addTile = (
    <button type="button" className="kivo-lib-tile kivo-mp-add" data-role="add-media" onClick={() => setImportOpen(true)}>
      <Plus size={14} />Add Media
    </button>
  );

  let list;
  if (files.length === 0) {
    list = (
      <div className="kivo-lib-empty kivo-mp-empty">
        {listError !== null ? (
          <>
            <strong>Library unreadable</strong>
            <span>{listError}</span>
            <button type="button" className="kivo-lib-link" onClick={() => void load()}>Try again</button>
          </>
        ) : (
          <>
            <strong>No media files</strong>
            <span>Import a video, image, or audio to get started</span>
          </>
        )}
        {addTile}
      </div>
    );
  } else {
    list = (
      <div className="kivo-lib-list kivo-mp-list">
        {groups.length === 0 && (
          <div className="kivo-lib-empty">
            <strong>No matching media files</strong>
            <span>Try a different search term</span>
          </div>
        )}
        {groups.map((g) => (
          <section key={g.type} className="kivo-mp-group" data-group={g.type}>
            <header className="kivo-mp-group-head">{g.label}<span>{g.files.length}</span></header>
            {g.type === "audio" ? (
              g.files.map((file) => (
                <div {...itemProps(file)} className="kivo-lib-row kivo-mp-row">
                  <AudioThumb file={file} checked={multi.has(file.path)} />
                  <span className="kivo-lib-row-text">
                    <span className="kivo-lib-row-title">{file.name}</span>
                    <span className="kivo-lib-row-sub">{file.type} · {formatSize(file.size)}</span>
                  </span>
                  {deleteButton(file)}
                </div>
              ))
            ) : (
              <div className="kivo-mp-grid">
                {g.files.map((file) => {
                  const sel = selected?.path === file.path;
                  return (
                    <div {...itemProps(file)} className="kivo-mp-card">
                      {file.type === "video" ? (
                        <>
                          <MediaPlayerVideoCard file={file} dim={!sel} />
                          <span className="kivo-mp-size">{formatSize(file.size)}</span>
                        </>
                      ) : (
                        <img className="kivo-mp-picture" data-dim={!sel || undefined} src={toDisplayUrl(file.path)} alt="" loading="lazy" />
                      )}
                      {multi.has(file.path) && <span className="kivo-mp-check kivo-mp-check-card"><Check size={10} /></span>}
                      <span className="kivo-mp-hover">
                        {file.type === "video" && (
                          <button
                            type="button"
                            className="kivo-lib-icon"
                            data-role="snap"
                            title="Snap Frame — Capture this video frame and save it as an image background"
                            onClick={(e) => {
                              e.stopPropagation();
                              void snapFrame(file);
                            }}
                          >
                            <Camera size={12} />
                          </button>
                        )}
                        {deleteButton(file)}
                      </span>
                      <span className="kivo-mp-name">{file.name}</span>
                    </div>
                  );
                })}
              </div>
            )}
          </section>
        ))}
        {addTile}
      </div>
    );
  }

  const muted = !!selected && selected.path === livePath;
  const progress = duration > 0 ? Math.min(100, (time / duration) * 100) : 0;

  return (
    <div className="kivo-lib-tab kivo-mp-tab" data-role="media-player-tab">
      {multi.size > 0 && (
        <div className="kivo-mp-selbar" data-role="selection-bar">
          <span>{selectionBarText(multi.size)}</span>
          <button type="button" className="kivo-media-btn kivo-media-btn-danger" title="Delete selected media files (or press Delete key)"
            onClick={() => void deleteSelection()}>Delete</button>
          <button type="button" className="kivo-media-btn" title="Clear selection (or press Escape)" onClick={() => setMulti(new Set())}>Cancel</button>
        </div>
      )}
      {list}
      <MissingPlayerFiles present={files} />
      {selected && (
        <div className="kivo-mp-preview" data-role="preview" data-path={selected.path}>
          <div className="kivo-mp-screen">
            {selected.type === "video" && (
              <video key={`${selected.path}#${picks}`} ref={attach} src={toDisplayUrl(selected.path)} playsInline loop={loop} muted={muted} preload="auto"
                data-role="preview-media" {...mediaEvents(selected)} />
            )}
            {selected.type === "audio" && (
              <>
                <MediaPlayerAudioOverlay file={selected} playing={playing} failure={failure} />
                <audio key={`${selected.path}#${picks}`} ref={attach} src={toDisplayUrl(selected.path)} loop={loop} muted={muted} preload="auto"
                  data-role="preview-media" {...mediaEvents(selected)} />
              </>
            )}
            {selected.type === "image" && <img src={toDisplayUrl(selected.path)} alt="" />}
            {failure && (
              <div className="kivo-mp-failure" role="alert" data-role="failure">
                <strong>{`Cannot play “${selected.name}”`}</strong>
                <span>{failure}</span>
              </div>
            )}
          </div>
          {(selected.type === "video" || selected.type === "audio") && (
            <div className="kivo-mp-transport" data-role="transport">
              <div
                className="kivo-mp-bar"
                data-role="progress"
                onClick={(e) => {
                  const r = e.currentTarget.getBoundingClientRect();
                  act({ kind: "bar", fraction: r.width ? (e.clientX - r.left) / r.width : 0 });
                }}
              >
                <span style={{ width: `${progress}%` }} />
              </div>
              <div className="kivo-mp-buttons">
                <button type="button" className="kivo-lib-icon" title="Rewind 10s" aria-label="Rewind 10s" onClick={() => act({ kind: "rewind" })}><Rewind size={14} /></button>
                <button type="button" className="kivo-lib-icon" data-role="play" title={playing ? "Pause" : "Play"} aria-label={playing ? "Pause" : "Play"}
                  onClick={() => act({ kind: "toggle" })}>
                  {playing ? <Pause size={14} /> : <Play size={14} />}
                </button>
                <button type="button" className="kivo-lib-icon" title="Forward 10s" aria-label="Forward 10s" onClick={() => act({ kind: "forward" })}><FastForward size={14} /></button>
                <button type="button" className="kivo-lib-icon" title="Stop" aria-label="Stop" onClick={() => act({ kind: "stop" })}><Square size={14} /></button>
                <button type="button" className="kivo-lib-icon" aria-pressed={loop} data-on={loop || undefined}
                  title={loop ? "Loop is on — click to play once" : "Loop this file"} aria-label="Loop" onClick={toggleLoop}>
                  <Repeat size={14} />
                </button>
                <span className="kivo-mp-time" data-role="time">{formatClock(time)} / {formatClock(duration)}</span>
                <Volume2 size={12} />
                <input type="range" min={0} max={1} step={0.05} value={volume} aria-label="Volume"
                  onChange={(e) => {
                    const v = Number(e.currentTarget.value);
                    setVolume(v);
                    if (media.current) media.current.volume = v;
                  }} />
                <button type="button" className="kivo-lib-icon" title="Fullscreen" aria-label="Fullscreen"
                  onClick={() => void media.current?.requestFullscreen?.()?.catch?.(() => {})}><Maximize size={14} /></button>
              </div>
            </div>
          )}
          <button type="button" className="kivo-media-btn kivo-media-btn-primary kivo-mp-golive" data-role="go-live"
            title={failure ? `This file cannot be played: ${failure}` : "Project this media"} disabled={!!failure}
            onClick={() => goLive(selected)}>
            {selected.type === "image" ? <ImageIcon size={14} /> : <Play size={14} />}Go Live
          </button>
        </div>
      )}
      {importOpen && <AddMediaPlayerModal onClose={() => setImportOpen(false)} onSuccess={() => void load()} />}
    </div>
  );
}
