// The song editor: title, artist, category and the lyric text, with a live deck of the slides the
// text makes, text brought in by paste or drop, case and cleaning tools, auto-split, and the AI
// lyric lookup.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { CaseSensitive, ClipboardPaste, Copy, Eraser, Minus, Plus, Search, Sparkles, Trash2, X } from "lucide-react";
import { useConfirm } from "../../core/ConfirmProvider";
import { nameProblem, newId } from "../libraryText";
import { SONG_CATEGORIES, type Song } from "../songs";
import { useLibrary } from "../panels/context";
import { unconfiguredLyricsService, type AiLyricsService, type LyricsResult } from "../../ai/lyricsLookup";
import { readClipboard, writeClipboard } from "./clipboard";
import { autoSplit, bringTextIn, cleanLyrics, isAllCaps, lineCount, sentenceCase, splitLyrics } from "./lyricsText";
import { dropCameThroughHost, useEditorFileDrop } from "./fileDrop";
import { useCoverPage } from "./coverPage";
import { useStableActions } from "../panels/stableActions";
import "./editors.css";

export interface SongStudioProps {
  open: boolean;
  editSong: Song | null;
  onSave(): void;
  onClose(): void;
  ai?: AiLyricsService;
}

const normal = (t: string) => (t ?? "").replace(/\r\n/g, "\n").trim();

interface Opened {
  title: string;
  artist: string;
  category: string;
  lyrics: string;
}

function openedFrom(song: Song | null): Opened {
  const lyrics = song ? (Array.isArray(song.lyrics) ? song.lyrics : [song.lyrics]).filter((l) => typeof l === "string").join("\n\n\n") : "";
  return { title: song?.title ?? "", artist: song?.artist ?? "", category: song?.category || "worship", lyrics };
}

/** True when the fields differ from what the editor opened with. */
export function songChanged(now: Opened, opened: Opened): boolean {
  return now.title !== opened.title || now.artist !== opened.artist || now.category !== opened.category || normal(now.lyrics) !== normal(opened.lyrics);
}

export function SongStudio({ open, editSong, onSave, onClose, ai = unconfiguredLyricsService }: SongStudioProps) {
  const lib = useLibrary();
  const confirm = useConfirm();
  const opened = useMemo(() => openedFrom(editSong), [editSong, open]); // eslint-disable-line react-hooks/exhaustive-deps
  const [title, setTitle] = useState(opened.title);
  const [artist, setArtist] = useState(opened.artist);
  const [category, setCategory] = useState(opened.category);
  const [lyrics, setLyrics] = useState(opened.lyrics);
  const [perSlide, setPerSlide] = useState(4);
  const [view, setView] = useState<"editor" | "search">("editor");
  const [saving, setSaving] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [query, setQuery] = useState("");
  const [searching, setSearching] = useState(false);
  const [lookupError, setLookupError] = useState<{ kind: "restricted" | "missing" | "unconfigured" | "failed"; text: string } | null>(null);
  const [result, setResult] = useState<LyricsResult | null>(null);
  const text = useRef<HTMLTextAreaElement>(null);
  const fields = { title, artist, lyrics };
  const fieldsRef = useRef(fields);
  fieldsRef.current = fields;

  useEffect(() => {
    setTitle(opened.title);
    setArtist(opened.artist);
    setCategory(opened.category);
    setLyrics(opened.lyrics);
    setView("editor");
    setQuery("");
    setLookupError(null);
    setResult(null);
  }, [opened]);

  const bring = (incoming: string) => {
    const r = bringTextIn(incoming, fieldsRef.current);
    if (!r) return;
    setTitle(r.fields.title);
    setArtist(r.fields.artist);
    setLyrics(r.fields.lyrics);
    lib.notify.success(r.toast);
  };

  // A paste anywhere outside the fields brings the clipboard text in.
  useEffect(() => {
    if (!open) return;
    const onPaste = (e: ClipboardEvent) => {
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA")) return;
      const pasted = e.clipboardData?.getData("text/plain") ?? "";
      if (!pasted) return;
      e.preventDefault();
      bring(pasted);
    };
    document.addEventListener("paste", onPaste);
    return () => document.removeEventListener("paste", onPaste);
  }, [open]); // eslint-disable-line react-hooks/exhaustive-deps

  const slides = useMemo(() => splitLyrics(lyrics), [lyrics]);
  useCoverPage(open);

  const requestClose = async () => {
    if (songChanged({ title, artist, category, lyrics }, opened)) {
      const ok = await confirm({ title: "Unsaved Changes", message: "You have unsaved changes. Discard them?", confirmText: "Discard", cancelText: "Cancel", destructive: true });
      if (!ok) return;
    }
    onClose();
  };

  const save = async () => {
    if (!title.trim() || !lyrics.trim()) {
      lib.notify.error("Title and lyrics are required");
      return;
    }
    const problem = nameProblem(title, "title") ?? nameProblem(artist, "artist");
    if (problem) {
      lib.notify.error(problem);
      return;
    }
    setSaving(true);
    try {
      const song: Song = {
        id: editSong?.id ?? newId(),
        title: title.trim(),
        ...(artist.trim() ? { artist: artist.trim() } : {}),
        category,
        lyrics: splitLyrics(lyrics),
        timestamp: lib.clock.now(),
      };
      await lib.songs.saveSong(song);
      lib.notify.success(`Saved song: ${song.title}`);
      onSave();
      onClose();
    } catch (e) {
      console.error("Failed to save song:", e);
      lib.notify.error("Failed to save song");
    } finally {
      setSaving(false);
    }
  };

  const caps = () => {
    if (!lyrics.trim()) return lib.notify.message("No lyrics to transform");
    if (isAllCaps(lyrics)) {
      setLyrics(sentenceCase(lyrics));
      lib.notify.success("Converted lyrics to sentence case");
    } else {
      setLyrics(lyrics.toUpperCase());
      lib.notify.success("Converted all lyrics to UPPERCASE");
    }
  };
  const copy = async () => {
    if (!lyrics.trim()) return lib.notify.message("No lyrics to copy");
    try {
      await writeClipboard(lib.bridge(), lyrics);
      lib.notify.success("Lyrics copied to clipboard");
    } catch (e) {
      console.error("Failed to copy lyrics:", e);
      lib.notify.error("Failed to copy lyrics");
    }
  };
  const paste = async () => {
    try {
      bring(await readClipboard(lib.bridge()));
    } catch (e) {
      console.error("Failed to read clipboard:", e);
      lib.notify.error("Clipboard access denied");
    }
  };
  const clean = () => {
    if (!lyrics.trim()) return lib.notify.message("No lyrics to clean");
    const el = text.current;
    if (el && el.selectionEnd > el.selectionStart) {
      const { selectionStart: a, selectionEnd: b } = el;
      setLyrics(lyrics.slice(0, a) + cleanLyrics(lyrics.slice(a, b)) + lyrics.slice(b));
      lib.notify.success("Cleaned formatting from selection");
    } else {
      setLyrics(cleanLyrics(lyrics));
      lib.notify.success("Cleared formatting & cleaned lyrics");
    }
  };
  const clear = async () => {
    if (!lyrics.trim()) return;
    const ok = await confirm({ title: "Clear Lyrics", message: "Clear all lyrics content in the editor?", confirmText: "Clear", cancelText: "Cancel", destructive: true });
    if (!ok) return;
    setLyrics("");
    lib.notify.success("Lyrics cleared");
  };
  const split = () => {
    if (!lyrics.trim()) return lib.notify.message("No lyrics to format");
    setLyrics(autoSplit(lyrics, perSlide));
    lib.notify.success(`Segmented into slides of ${perSlide} lines`);
  };

  const search = async () => {
    const q = query.trim();
    if (!q) return;
    setSearching(true);
    setLookupError(null);
    setResult(null);
    try {
      const r = await ai.searchAndFormatLyrics(q, 4);
      setResult(r);
      lib.notify.success(`Found lyrics: ${r.title}`);
    } catch (e) {
      const m = (e instanceof Error ? e.message : String(e ?? "")) || "Failed to retrieve lyrics.";
      if ((e as { notConfigured?: boolean })?.notConfigured) {
        setLookupError({ kind: "unconfigured", text: m });
        lib.notify.error(m);
      } else if (m.includes("Unauthenticated") || m.includes("unauthorized")) {
        setLookupError({ kind: "restricted", text: m });
        lib.notify.error(m);
      } else if ((e as { notFound?: boolean })?.notFound) {
        setLookupError({ kind: "missing", text: m });
        lib.notify.error(`Couldn't find lyrics for "${q}"`);
      } else {
        // The service failed (busy, down, an unreadable answer): that is no verdict on the song.
        setLookupError({ kind: "failed", text: m });
        lib.notify.error(m);
      }
    } finally {
      setSearching(false);
    }
  };
  const importResult = () => {
    if (!result) return;
    setTitle(result.title ?? "");
    setArtist(result.artist ?? "");
    if (result.category && (SONG_CATEGORIES as readonly string[]).includes(result.category)) setCategory(result.category);
    setLyrics(result.lyrics.join("\n\n\n"));
    setView("editor");
    setResult(null);
    lib.notify.success(`Imported ${result.title} into Studio`);
  };

  // Inside the host, files dropped anywhere on the window (the text area too) come by its drop event.
  useEditorFileDrop(open && view === "editor", {
    accepts: (path) => /\.(txt|md|lrc)$/i.test(path),
    refusal: "Only .txt files can be dropped here",
    onText: (t) => bring(t),
    onDragging: setDragOver,
    notify: lib.notify,
    bridge: lib.bridge,
  });

  const onDrop = async (e: React.DragEvent) => {
    e.preventDefault();
    setDragOver(false);
    if (dropCameThroughHost(e)) return;
    const file = Array.from(e.dataTransfer.files).find((f) => f.type === "text/plain" || f.name.toLowerCase().endsWith(".txt"));
    if (!file) return;
    try {
      bring(await file.text());
    } catch {
      lib.notify.error("Failed to read text file");
    }
  };

  // The parts of the dialog draw again only when their own values change: a key typed into the
  // lyrics draws the text area and the deck, a key in the title the fields beside it.
  const act = useStableActions({
    caps, copy: () => void copy(), paste: () => void paste(), clean, clear: () => void clear(), split,
    close: () => void requestClose(), save: () => void save(), drop: (e: React.DragEvent) => void onDrop(e),
  });
  const capsOn = isAllCaps(lyrics);
  return (
    <Dialog.Root open={open} onOpenChange={(o) => { if (!o) void requestClose(); }}>
      <Dialog.Portal>
        <Dialog.Overlay className="kivo-editor-overlay" />
        <Dialog.Content className="kivo-editor kivo-song-studio" aria-describedby={undefined}
          onEscapeKeyDown={(e) => { e.preventDefault(); void requestClose(); }}>
          <StudioTop editing={!!editSong} view={view} onView={setView} onClose={act.close} />
          {view === "editor" ? (
            <div className="kivo-studio-cols">
              <StudioMeta title={title} artist={artist} category={category} perSlide={perSlide}
                onTitle={setTitle} onArtist={setArtist} onCategory={setCategory} onPerSlide={setPerSlide} onSplit={act.split} />
              <LyricsPane lyrics={lyrics} capsOn={capsOn} dragOver={dragOver} textRef={text} onLyrics={setLyrics} onDragOver={setDragOver} act={act} />
              <StudioDeck slides={slides} />
            </div>
          ) : (
            <div className="kivo-studio-search">
              <h3>AI Smart Lyrics Search</h3>
              <p>Instantly fetch, structure, and format song lyrics directly from the web</p>
              <div className="kivo-studio-query">
                <input aria-label="Search Query (Title, Artist, or Lyric Line)" placeholder="Search Query (Title, Artist, or Lyric Line)" value={query} disabled={searching}
                  onChange={(e) => setQuery(e.target.value)} onKeyDown={(e) => { if (e.key === "Enter") void search(); }} />
                <button type="button" disabled={searching || !query.trim()} onClick={() => void search()}><Search size={12} /> Search</button>
              </div>
              {lookupError?.kind === "restricted" && (<div className="kivo-studio-notice"><strong>Access Restricted</strong><span>{lookupError.text}</span></div>)}
              {lookupError?.kind === "failed" && (<div className="kivo-studio-notice"><strong>Lyric Search Failed</strong><span>{lookupError.text}</span></div>)}
              {lookupError?.kind === "unconfigured" && (<div className="kivo-studio-notice"><strong>AI Service Not Configured</strong><span>{lookupError.text}</span></div>)}
              {lookupError?.kind === "missing" && (
                <div className="kivo-studio-notice">
                  <strong>Song Not Found</strong>
                  <span>We couldn't find the lyrics for "{query.trim()}". Please verify the song title and artist.</span>
                </div>
              )}
              {result && (
                <div className="kivo-studio-result">
                  <strong>Retrieved Result</strong>
                  <div>{result.title}</div>
                  <div>{result.artist || "Unknown Artist"} • {(result.category ?? "worship").toUpperCase()}</div>
                  <pre>{result.lyrics.join("\n\n---\n\n")}</pre>
                  <button type="button" onClick={importResult}>Import to Studio</button>
                </div>
              )}
            </div>
          )}
          <StudioFoot saving={saving} canSave={!!title.trim() && !!lyrics.trim()} onCancel={act.close} onSave={act.save} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

type StudioActions = { caps(): void; copy(): void; paste(): void; clean(): void; clear(): void; split(): void; close(): void; save(): void; drop(e: React.DragEvent): void };

const StudioTop = memo(function StudioTop({ editing, view, onView, onClose }: { editing: boolean; view: "editor" | "search"; onView(v: "editor" | "search"): void; onClose(): void }) {
  return (
    <div className="kivo-editor-top">
      <Dialog.Title className="kivo-editor-title">{editing ? "Edit Song" : "New Song"}</Dialog.Title>
      <div className="kivo-editor-views" role="tablist">
        <button type="button" role="tab" aria-selected={view === "editor"} onClick={() => onView("editor")}>Lyrics Editor</button>
        <button type="button" role="tab" aria-selected={view === "search"} onClick={() => onView("search")}><Sparkles size={12} /> AI Song Lookup</button>
      </div>
      <button type="button" className="kivo-lib-icon" title="Close (Esc)" aria-label="Close (Esc)" onClick={onClose}><X size={16} /></button>
    </div>
  );
});

interface StudioMetaProps {
  title: string;
  artist: string;
  category: string;
  perSlide: number;
  onTitle(v: string): void;
  onArtist(v: string): void;
  onCategory(v: string): void;
  onPerSlide(f: (n: number) => number): void;
  onSplit(): void;
}

const StudioMeta = memo(function StudioMeta({ title, artist, category, perSlide, onTitle, onArtist, onCategory, onPerSlide, onSplit }: StudioMetaProps) {
  return (
    <div className="kivo-studio-meta">
      <label>Title<input value={title} onChange={(e) => onTitle(e.target.value)} placeholder="Song title" /></label>
      <label>Artist<input value={artist} onChange={(e) => onArtist(e.target.value)} placeholder="Artist or composer" /></label>
      <label>Category
        <select value={category} onChange={(e) => onCategory(e.target.value)}>
          {SONG_CATEGORIES.map((c) => <option key={c} value={c}>{c}</option>)}
        </select>
      </label>
      <div className="kivo-studio-density">
        <span>Lines Per Slide</span>
        <button type="button" aria-label="Fewer lines per slide" disabled={perSlide <= 1} onClick={() => onPerSlide((n) => Math.max(1, n - 1))}><Minus size={12} /></button>
        <strong data-lines-per-slide="">{perSlide}</strong>
        <button type="button" aria-label="More lines per slide" disabled={perSlide >= 12} onClick={() => onPerSlide((n) => Math.min(12, n + 1))}><Plus size={12} /></button>
        <button type="button" title="Re-split all lyrics by the selected line density" onClick={onSplit}>Auto-Split</button>
      </div>
    </div>
  );
});

const LyricsToolbar = memo(function LyricsToolbar({ capsOn, act }: { capsOn: boolean; act: StudioActions }) {
  return (
    <div className="kivo-editor-toolbar">
      <strong>Lyrics Editor</strong>
      <button type="button" data-on={capsOn || undefined} title="Transform Case (ALL CAPS / Sentence case)" onClick={act.caps}><CaseSensitive size={12} /> Caps</button>
      <button type="button" title="Copy all lyrics" onClick={act.copy}><Copy size={12} /> Copy</button>
      <button type="button" title="Paste clipboard text" onClick={act.paste}><ClipboardPaste size={12} /> Paste</button>
      <button type="button" title="Clear formatting & strip HTML tags from lyrics" onClick={act.clean}><Eraser size={12} /> Clean</button>
      <button type="button" title="Clear lyrics" aria-label="Clear lyrics" onClick={act.clear}><Trash2 size={12} /></button>
    </div>
  );
});

interface LyricsPaneProps {
  lyrics: string;
  capsOn: boolean;
  dragOver: boolean;
  textRef: React.RefObject<HTMLTextAreaElement | null>;
  onLyrics(v: string): void;
  onDragOver(on: boolean): void;
  act: StudioActions;
}

const LyricsPane = memo(function LyricsPane({ lyrics, capsOn, dragOver, textRef, onLyrics, onDragOver, act }: LyricsPaneProps) {
  return (
    <div className="kivo-studio-text" data-drag-over={dragOver || undefined}>
      <LyricsToolbar capsOn={capsOn} act={act} />
      <textarea ref={textRef} aria-label="Lyrics" value={lyrics} onChange={(e) => onLyrics(e.target.value)}
        placeholder={"Verse one lines\n\n\nChorus lines (two blank lines start a new slide)"}
        onDragOver={(e) => { e.preventDefault(); onDragOver(true); }} onDragLeave={() => onDragOver(false)} onDrop={act.drop} />
    </div>
  );
});

const StudioDeck = memo(function StudioDeck({ slides }: { slides: string[] }) {
  return (
    <div className="kivo-studio-deck">
      <div className="kivo-editor-toolbar"><strong>Live Slide Deck</strong><span>{slides.length} {slides.length === 1 ? "SLIDE" : "SLIDES"}</span></div>
      <SlideDeck slides={slides} />
    </div>
  );
});

const StudioFoot = memo(function StudioFoot({ saving, canSave, onCancel, onSave }: { saving: boolean; canSave: boolean; onCancel(): void; onSave(): void }) {
  return (
    <div className="kivo-editor-foot">
      <button type="button" onClick={onCancel}>Cancel</button>
      <button type="button" className="kivo-editor-primary" disabled={saving || !canSave} onClick={onSave}>
        {saving ? "SAVING..." : "Save Song"}
      </button>
    </div>
  );
});

// One card of the live deck. A typed key changes one slide's text, so only its card draws again.
const SlideCard = memo(function SlideCard({ index, total, text }: { index: number; total: number; text: string }) {
  const n = lineCount(text);
  return (
    <div className="kivo-cv-card" data-deck-slide={index}>
      <div className="kivo-cv-card-head">
        <span className="kivo-cv-label">Slide {index + 1} of {total}</span>
        <span className="kivo-cv-sub" style={{ width: "auto" }}>{n} {n === 1 ? "line" : "lines"}</span>
      </div>
      <div className="kivo-cv-text kivo-cv-lines-6">{text}</div>
    </div>
  );
});

function SlideDeck({ slides }: { slides: string[] }) {
  if (slides.length === 0) {
    return (
      <div className="kivo-cv-empty">
        <strong>No Slides Yet</strong>
        <span>Type or paste lyrics in the center editor to generate live slide cards</span>
      </div>
    );
  }
  return <>{slides.map((s, i) => <SlideCard key={i} index={i} total={slides.length} text={s} />)}</>;
}
