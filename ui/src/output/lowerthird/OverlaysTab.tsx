// The library panel's "overlays" tab: the speaker's name and title, an optional overlay graphic
// from the library of saved graphics, the dismissal time, and the buttons that send the speaker
// tag to the live lower third or clear it. A graphic goes live by reference, never as its data.
import { memo, useCallback, useEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { Check, Pencil, Trash2, Upload, X } from "lucide-react";
import type { KivoDB } from "../../content/db";
import type { KeyValueStorage } from "../../live/services";
import { snapVideoFrame } from "../../media/thumbs";
import { useBeat } from "../../core/beat";
import { toast } from "../../core/Toaster";
import { isVideoAddress } from "./overlayGraphic";
import {
  checkOverlayUpload, loadSavedOverlays, OVERLAY_KINDS, overlayId, overlayKindInfo, overlayName, overlayTagUrl, saveSavedOverlays,
  SPEAKER_NAME_KEY, SPEAKER_TITLE_KEY, withOverlay, type OverlayKind, type SavedOverlay,
} from "./overlayLibrary";
import { SAMPLE_SPEAKER_NAME, SAMPLE_SPEAKER_TITLE } from "./lowerThirdModel";
import "./overlays.css";

/** The record the tab sends to the console's speaker-tag actions. */
export interface SpeakerTag {
  type: "speaker_tag";
  speakerName: string;
  speakerTitle: string;
  /** Seconds; 0 never dismisses. */
  speakerTimer: number;
  speakerIsImageOverlay: boolean;
  /** The graphic's reference, or "". */
  speakerImageOverlayUrl: string;
  [field: string]: unknown;
}

export interface SpeakerTagActions {
  previewSpeakerTag(tag: SpeakerTag): void;
  goLiveSpeakerTag(tag: SpeakerTag): void;
  clearSpeakerTag(): void;
}

export interface OverlayNotify {
  success(message: string): void;
  error(message: string): void;
  message(message: string): void;
}

export interface OverlaysTabProps extends SpeakerTagActions {
  storage?: KeyValueStorage;
  db?: () => Promise<KivoDB>;
  notify?: OverlayNotify;
  /** A 160px-wide frame of a video graphic, or "". */
  thumbnail?: (url: string) => Promise<string>;
  /** A picked file as a data address. */
  readFile?: (file: File) => Promise<string>;
}

export const DISMISS_CHOICES: readonly { seconds: number; label: string }[] = [
  { seconds: 5, label: "5S" }, { seconds: 10, label: "10S" }, { seconds: 15, label: "15S" }, { seconds: 30, label: "30S" }, { seconds: 0, label: "MANUAL" },
];

const pageNotify: OverlayNotify = { success: (m) => void toast.success(m), error: (m) => void toast.error(m), message: (m) => void toast(m) };

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("The file could not be read")));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read"));
    reader.readAsDataURL(file);
  });
}

// What the tab had chosen, kept while the page lives so that switching tabs loses nothing.
const session: { graphicId: string | null; kind: OverlayKind; timer: number } = { graphicId: null, kind: "image", timer: 5 };

/** Forgets what the tab had chosen (a fresh page). */
export function resetOverlaysTabSession(): void {
  session.graphicId = null;
  session.kind = "image";
  session.timer = 5;
}

function stored(storage: KeyValueStorage | undefined, key: string, fallback: string): string {
  try {
    return storage?.getItem(key) ?? fallback;
  } catch {
    return fallback;
  }
}

const pageStorage = (): KeyValueStorage | undefined => {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
};

/** What the speaker fields hold. */
interface SpeakerText {
  name: string;
  title: string;
}

interface SpeakerDetailsProps {
  initial: SpeakerText;
  storage: KeyValueStorage | undefined;
  nameField: RefObject<HTMLInputElement | null>;
  titleField: RefObject<HTMLTextAreaElement | null>;
  /** Each change of either field, with what both now hold. */
  onText(text: SpeakerText): void;
}

/**
 * The speaker's name and title. The fields hold their own text: a key typed in them draws nothing
 * of the tab, which is drawn again only when both fields turn empty or one stops being empty (the
 * "Clear" link). Each keystroke stores the field's value.
 */
const SpeakerDetails = memo(function SpeakerDetails({ initial, storage, nameField, titleField, onText }: SpeakerDetailsProps) {
  const [filled, setFilledState] = useState(initial.name !== "" || initial.title !== "");
  const shown = useRef(filled);

  const changed = () => {
    const text = { name: nameField.current?.value ?? "", title: titleField.current?.value ?? "" };
    const now = text.name !== "" || text.title !== "";
    if (shown.current !== now) {
      shown.current = now;
      setFilledState(now);
    }
    onText(text);
  };

  const remember = (key: string, value: string) => {
    try {
      storage?.setItem(key, value);
    } catch {
      // the field keeps its text for this session
    }
  };

  const clearFields = () => {
    if (nameField.current) nameField.current.value = "";
    if (titleField.current) titleField.current.value = "";
    try {
      storage?.removeItem(SPEAKER_NAME_KEY);
      storage?.removeItem(SPEAKER_TITLE_KEY);
    } catch {
      // nothing stored to remove
    }
    changed();
  };

  return (
    <section className="kivo-ov-section">
      <div className="kivo-ov-row">
        <h4>Speaker Details</h4>
        {filled && (
          <button type="button" className="kivo-ov-link" onClick={clearFields}>Clear</button>
        )}
      </div>
      <label className="kivo-ov-label">
        Speaker Name
        <input ref={nameField} className="kivo-lib-field" aria-label="Speaker Name" placeholder={SAMPLE_SPEAKER_NAME} defaultValue={initial.name}
          onChange={(e) => {
            remember(SPEAKER_NAME_KEY, e.target.value);
            changed();
          }} />
      </label>
      <label className="kivo-ov-label">
        Title / Subtitle
        <textarea ref={titleField} className="kivo-lib-field" aria-label="Title / Subtitle" rows={2} placeholder={SAMPLE_SPEAKER_TITLE} defaultValue={initial.title}
          onChange={(e) => {
            remember(SPEAKER_TITLE_KEY, e.target.value);
            changed();
          }} />
      </label>
    </section>
  );
});

export function OverlaysTab(props: OverlaysTabProps) {
  const storage = props.storage ?? pageStorage();
  const notify = props.notify ?? pageNotify;
  // The fields start empty: the samples are placeholders, never a name that could go live by itself.
  // What they hold is theirs: the tab reads it from them at each change and at the Go Live press.
  const [initial] = useState<SpeakerText>(() => ({ name: stored(storage, SPEAKER_NAME_KEY, ""), title: stored(storage, SPEAKER_TITLE_KEY, "") }));
  const [hasName, setHasNameState] = useState(() => initial.name.trim() !== "");
  const named = useRef(hasName);
  const setHasName = (on: boolean) => {
    if (named.current === on) return;
    named.current = on;
    setHasNameState(on);
  };
  const [kind, setKindState] = useState<OverlayKind>(session.kind);
  const [timer, setTimerState] = useState(session.timer);
  const [saved, setSaved] = useState<SavedOverlay[]>([]);
  const [graphic, setGraphicState] = useState<SavedOverlay | null>(null);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const picker = useRef<HTMLInputElement | null>(null);
  const nameField = useRef<HTMLInputElement | null>(null);
  const titleField = useRef<HTMLTextAreaElement | null>(null);
  const savedRef = useRef<SavedOverlay[]>([]);
  savedRef.current = saved;
  const actions = useRef<SpeakerTagActions>(props);
  actions.current = props;
  const chosen = useRef({ timer, graphic });
  chosen.current = { timer, graphic };
  const deps = { db: props.db, storage };

  const setKind = (k: OverlayKind) => {
    session.kind = k;
    setKindState(k);
  };
  const setTimer = (t: number) => {
    session.timer = t;
    setTimerState(t);
  };
  const setGraphic = (g: SavedOverlay | null) => {
    session.graphicId = g?.id ?? null;
    setGraphicState(g);
  };

  useEffect(() => {
    let live = true;
    void loadSavedOverlays(deps).then((list) => {
      if (!live) return;
      setSaved(list);
      const active = list.find((o) => o.id === session.graphicId) ?? null;
      if (!active) session.graphicId = null;
      setGraphicState(active);
    });
    return () => {
      live = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const held = (): SpeakerText => ({ name: nameField.current?.value ?? initial.name, title: titleField.current?.value ?? initial.title });
  // The tag of the fields' texts (trimmed) and the chosen timer and graphic.
  const tag = ({ name, title }: SpeakerText): SpeakerTag => ({
    type: "speaker_tag",
    speakerName: name.trim(),
    speakerTitle: title.trim(),
    speakerTimer: chosen.current.timer,
    speakerIsImageOverlay: !!chosen.current.graphic,
    speakerImageOverlayUrl: overlayTagUrl(chosen.current.graphic),
  });

  // The console's preview follows every change while the tab is open: a key in the fields sends
  // the tag at once, in the key's own event; the tab itself is drawn again only when the name
  // turns blank or not.
  const onText = useCallback((next: SpeakerText) => {
    setHasName(next.name.trim() !== "");
    actions.current.previewSpeakerTag(tag(next));
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    actions.current.previewSpeakerTag(tag(held()));
  }, [timer, graphic?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  /** Saves a list that replaces `previous`; a refused save keeps the previous list. */
  const commit = async (next: SavedOverlay[], previous: SavedOverlay[]): Promise<boolean> => {
    setSaved(next);
    const ok = await saveSavedOverlays(next, previous, deps);
    if (!ok) {
      setSaved(previous);
      notify.error("Overlay library storage full. Try deleting older ones.");
    }
    return ok;
  };

  const upload = async (file: File | undefined) => {
    if (picker.current) picker.current.value = "";
    if (!file) return;
    const check = checkOverlayUpload(file);
    setKind(check.kind);
    if (check.error) {
      notify.error(check.error);
      return;
    }
    if (check.note) notify.message(check.note);
    setBusy(true);
    try {
      const url = await (props.readFile ?? readAsDataUrl)(file);
      const previous = savedRef.current;
      const same = previous.find((o) => o.imageUrl && o.imageUrl === url);
      if (same) {
        setGraphic(same);
        return;
      }
      let thumbnailUrl = "";
      if (check.kind === "video") thumbnailUrl = await (props.thumbnail ?? ((u) => snapVideoFrame(u, { width: 160 })))(url).catch(() => "");
      const entry: SavedOverlay = { id: overlayId(), name: overlayName(file.name), imageUrl: url, timestamp: Date.now(), ...(thumbnailUrl ? { thumbnailUrl } : {}) };
      const { list } = withOverlay(previous, entry);
      if (await commit(list, previous)) {
        setGraphic(entry);
        notify.success(`"${entry.name}" saved to library`);
      }
    } catch (e) {
      notify.error(`"${file.name}" could not be read: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const rename = async () => {
    if (!editing) return;
    const text = editing.text.trim();
    setEditing(null);
    const previous = savedRef.current;
    const old = previous.find((o) => o.id === editing.id);
    if (!old || !text || text === old.name) return;
    const changed = { ...old, name: text };
    if (await commit(previous.map((o) => (o.id === old.id ? changed : o)), previous)) {
      if (graphic?.id === old.id) setGraphic(changed);
      notify.success("Overlay renamed");
    }
  };

  const remove = async (entry: SavedOverlay) => {
    const previous = savedRef.current;
    if (await commit(previous.filter((o) => o.id !== entry.id), previous)) {
      if (graphic?.id === entry.id) setGraphic(null);
      notify.success("Overlay deleted");
    }
  };

  const info = overlayKindInfo(kind);
  const canGoLive = hasName || !!graphic;
  const goLiveRef = useRef<HTMLButtonElement>(null);
  useBeat(goLiveRef, canGoLive);
  const graphicIsVideo = !!graphic && isVideoAddress(graphic.imageUrl);

  return (
    <div className="kivo-lib-tab kivo-overlays" data-overlays-tab="">
      <div className="kivo-lib-header">
        <span className="kivo-lib-heading">Lower Overlay</span>
      </div>
      <div className="kivo-overlays-scroll">
        <SpeakerDetails initial={initial} storage={storage} nameField={nameField} titleField={titleField} onText={onText} />

        <section className="kivo-ov-section">
          <h4>Overlay Graphic (Optional)</h4>
          <div className="kivo-ov-kinds" role="radiogroup" aria-label="Overlay kind">
            {OVERLAY_KINDS.map((k) => (
              <button key={k.kind} type="button" role="radio" aria-checked={kind === k.kind} data-kind={k.kind} onClick={() => setKind(k.kind)}>
                {k.label}
              </button>
            ))}
          </div>
          <div className="kivo-ov-stage kivo-ov-checkered" data-graphic={graphic ? graphic.id : ""}>
            {graphic?.imageUrl ? (
              graphicIsVideo ? <video src={graphic.imageUrl} autoPlay loop muted playsInline /> : <img src={graphic.imageUrl} alt={graphic.name} />
            ) : (
              <span className="kivo-ov-none">No Media Selected</span>
            )}
          </div>
          <div className="kivo-ov-row">
            <button type="button" disabled={busy} onClick={() => picker.current?.click()}>
              <Upload size={12} /> {graphic ? `Replace ${info.label}` : `Upload ${info.label}`}
            </button>
            {graphic && <button type="button" onClick={() => setGraphic(null)}>Remove</button>}
          </div>
          <input ref={picker} type="file" hidden accept={info.accept} data-overlay-picker="" onChange={(e) => void upload(e.target.files?.[0])} />
          <div className="kivo-ov-hint">{info.hint}</div>
        </section>

        <section className="kivo-ov-section">
          <h4>Auto-Dismiss</h4>
          <div className="kivo-ov-kinds" role="radiogroup" aria-label="Auto-Dismiss">
            {DISMISS_CHOICES.map((c) => (
              <button key={c.seconds} type="button" role="radio" aria-checked={timer === c.seconds} onClick={() => setTimer(c.seconds)}>
                {c.label}
              </button>
            ))}
          </div>
        </section>

        <section className="kivo-ov-section">
          <div className="kivo-ov-row">
            <h4>Saved Graphics</h4>
            <span className="kivo-ov-count">{saved.length} saved</span>
          </div>
          {saved.length === 0 ? (
            <div className="kivo-ov-empty">
              <strong>Empty</strong>
              <span>Upload an image above to save it for reuse.</span>
            </div>
          ) : (
            <ul className="kivo-ov-saved" aria-label="Saved Graphics">
              {saved.map((o) => (
                <SavedEntry key={o.id} entry={o} active={graphic?.id === o.id} editing={editing?.id === o.id ? editing.text : null}
                  onEdit={(text) => setEditing({ id: o.id, text })} onCommit={() => void rename()} onCancel={() => setEditing(null)}
                  onUse={() => { setGraphic(o); notify.success(`"${o.name}" set as active overlay`); }}
                  onDelete={() => void remove(o)} />
              ))}
            </ul>
          )}
        </section>
      </div>

      <div className="kivo-ov-actions">
        <button ref={goLiveRef} type="button" className={`kivo-ov-golive${canGoLive ? " kivo-ov-pulse" : ""}`} disabled={!canGoLive}
          title={canGoLive ? "Send overlay to the live lower third" : "Enter a speaker name or select an overlay graphic first"}
          onClick={() => actions.current.goLiveSpeakerTag(tag(held()))}>
          Go Live
        </button>
        <button type="button" className="kivo-ov-clear" onClick={() => actions.current.clearSpeakerTag()}>Clear Live</button>
      </div>
    </div>
  );
}

interface SavedEntryProps {
  entry: SavedOverlay;
  active: boolean;
  /** The name being typed, while this entry is being renamed. */
  editing: string | null;
  onEdit(text: string): void;
  onCommit(): void;
  onCancel(): void;
  onUse(): void;
  onDelete(): void;
}

const thumbBox: CSSProperties = { width: 64, height: 20, flex: "none", position: "relative", overflow: "hidden" };

function SavedEntry({ entry, active, editing, onEdit, onCommit, onCancel, onUse, onDelete }: SavedEntryProps) {
  const video = isVideoAddress(entry.imageUrl);
  return (
    <li className="kivo-ov-entry" data-overlay-id={entry.id} data-active={active ? "true" : "false"}>
      <div className="kivo-ov-checkered" style={thumbBox}>
        {video ? (
          entry.thumbnailUrl ? <img src={entry.thumbnailUrl} alt="" /> : <video src={entry.imageUrl} muted playsInline preload="metadata" />
        ) : (
          entry.imageUrl && <img src={entry.imageUrl} alt="" />
        )}
        {video && <span className="kivo-ov-vid">VID</span>}
      </div>
      {editing !== null ? (
        <span className="kivo-ov-rename">
          <input className="kivo-lib-field" aria-label="Overlay name" autoFocus value={editing}
            onChange={(e) => onEdit(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") onCommit();
              else if (e.key === "Escape") onCancel();
              else return;
              e.preventDefault();
              e.stopPropagation();
            }} />
          <button type="button" title="Save name" aria-label="Save name" onClick={onCommit}><Check size={12} /></button>
          <button type="button" title="Cancel" aria-label="Cancel rename" onClick={onCancel}><X size={12} /></button>
        </span>
      ) : (
        <span className="kivo-ov-name" title={entry.name} onDoubleClick={() => onEdit(entry.name)}>
          {entry.name}
          <button type="button" className="kivo-ov-icon" title="Rename" aria-label={`Rename ${entry.name}`} onClick={() => onEdit(entry.name)}><Pencil size={10} /></button>
        </span>
      )}
      {active && <span className="kivo-ov-active">Active</span>}
      <button type="button" onClick={onUse}>Use</button>
      <button type="button" className="kivo-ov-icon" title="Delete — Remove this speaker overlay image" aria-label={`Delete ${entry.name}`} onClick={onDelete}>
        <Trash2 size={12} />
      </button>
    </li>
  );
}
