// The preview monitor: the item the operator selected, drawn as it will look live (the output
// renderers at panel scale), with "Go Live", the style-override editor and, on the media tabs, a
// preview player. Its content hides while blackout is on.
import { memo, useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { ContentRecord, LiveSnapshot } from "../live/types";
import { useLiveValue, type SnapshotSource } from "../live/useLive";
import { previewKey } from "../live/model";
import { noteService, type NoteService } from "../library/notes";
import { songService, type SongService } from "../library/songs";
import { resolveBackground, useResolvedBackground } from "../output/render/background";
import { BackgroundLayer } from "../output/render/BackgroundLayer";
import { SlideContent } from "../output/render/SlideContent";
import { RichText } from "../output/render/RichText";
import { genericTextStyle, resolveAlignment, type StyleOverrides, type StyleSettings } from "../content/textStyle";
import { defaultLowerThirdSettings, lowerThirdFeed, type LowerThirdSettings } from "../output/lowerthird/lowerThirdModel";
import { LowerThirdView } from "../output/lowerthird/LowerThirdView";
import { SlideEditDialog, type SlideStyleOverrides } from "../settings/SlideEditDialog";
import type { ProjectorStyle } from "../settings/types";
import { EmptyMonitor, MonitorBar, TextBox, type MediaBus } from "./monitorParts";
import { hasVisibleText, isRichText, previewCase, type PreviewCase } from "./monitorRules";
import { shownAsOf } from "../content/contentTypes";
import "./monitors.css";
import { kindRow, rowOfItem, tabRow } from "../content/kinds";
import type { Note } from "../content/records";
import { bookmarkFace, consoleFaces, drawPreview, textOwner, type PreviewContext } from "./kinds";

export const SHOW_LOWER_THIRD_KEY = "kivo_preview_show_lower_third";

/** What the preview loads with besides the console's own resolution of its item: the note store. */
export interface PreviewDeps {
  /** The item is looked up again (its song or note was edited). */
  refresh(): void;
  getNoteById(id: string): Promise<Note | null | undefined>;
  bus?: MediaBus;
  storage?: Pick<Storage, "getItem" | "setItem">;
  logger?: { warn(message: string, data?: unknown): void };
  /** Whose changes load the previewed song or note again (the page's services by default). */
  songs?: Pick<SongService, "subscribe">;
  notes?: Pick<NoteService, "subscribe">;
}

export interface PreviewPanelProps {
  previewItem: string;
  previewTab: string;
  previewSlide: number;
  previewBgImage: string;
  previewBgVideo: string;
  previewBgAudio: string;
  previewBgColor: string;
  previewOverrideText: string;
  previewOverrides: StyleOverrides | Record<string, unknown>;
  previewResolvedContent: ContentRecord | null;
  /** The `previewKey` of the item whose lookup last ended. */
  previewResolvedFor: string;
  isVoicePreviewStaged: boolean;
  resolvedContent: ContentRecord | null;
  isBlackout: boolean;

  styleSettings: StyleSettings;
  contentBackgrounds?: Record<string, { url: string; type: string }> | null;
  defaultBgImage?: string;
  defaultBgVideo?: string;
  defaultBgAudio?: string;

  onGoLive(): void;
  onOverrideTextChange(text: string): void;
  onOverridesChange(overrides: Record<string, unknown>): void;
  onGameSync?(data: unknown): void;

  deps: PreviewDeps;
  /** The live state, for the speaker tag being typed: only the tag's lower third reads it. */
  source: SnapshotSource;
}

/** A speaker tag as the panel sees it: its kind alone, the same record whatever is typed in it. */
const SPEAKER_TAG_KIND: ContentRecord = { type: "speaker_tag" };

/**
 * The preview's content for the panel. A speaker tag changes with each key typed in its fields;
 * the panel sees only its kind, so that a key draws the tag's lower third and nothing else.
 */
export const previewContentOf = (s: LiveSnapshot): ContentRecord | null =>
  s.previewResolvedContent?.type === SPEAKER_TAG_KIND.type ? SPEAKER_TAG_KIND : s.previewResolvedContent;

const previewTagOf = (s: LiveSnapshot) => s.previewResolvedContent;

/**
 * The speaker tag being prepared, a still picture of it: it follows each key without replaying
 * the band's entrance, which only the live lower third shows. A content that is not a tag yet
 * shows the samples.
 */
const SpeakerTagPreview = memo(function SpeakerTagPreview({ source, style }: { source: SnapshotSource; style: StyleSettings }) {
  const content = useLiveValue(source, previewTagOf);
  const feed = lowerThirdFeed({ ...(content ?? {}), type: "speaker_tag" }, 0, "", null, true)!;
  const settings = (style.lowerThird as LowerThirdSettings | undefined) ?? defaultLowerThirdSettings();
  return <LowerThirdView {...feed} settings={settings} styleSettings={style} anchor="contain" isInstant />;
});

const fill: CSSProperties = { position: "absolute", inset: 0 };

/** The note an item names on a tab: a "note:" item anywhere, any item on the notes tab. */
export function previewNoteId(tab: string, item: string): string {
  const named = rowOfItem(item);
  if (named?.ownsText) return item.slice(named.preview!.item!.length);
  return kindRow(tab)?.ownsText ? item : "";
}

/**
 * What the preview loads for its item besides the console's resolution: when the item or tab
 * changes, a note's content becomes the override text (its own font size the override size) and
 * any other item clears the override text and overrides. Edits elsewhere of the previewed song or
 * note load it again.
 */
export function usePreviewLoad(p: Pick<PreviewPanelProps, "previewTab" | "previewItem" | "previewOverrides" | "onOverrideTextChange" | "onOverridesChange" | "deps">): void {
  const { previewTab: tab, previewItem: item } = p;
  const key = previewKey(tab, item);
  const latest = useRef(p);
  latest.current = p;

  // The override text follows the item: a note's own text, else nothing.
  const seen = useRef<string | null>(null);
  useEffect(() => {
    const first = seen.current === null;
    if (seen.current === key) return;
    seen.current = key;
    const noteId = previewNoteId(tab, item);
    if (!noteId) {
      if (!first) {
        latest.current.onOverrideTextChange("");
        latest.current.onOverridesChange({});
      }
      return;
    }
    let current = true;
    void loadNote(noteId, () => current && seen.current === key);
    return () => {
      current = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps

  const loadNote = async (id: string, still: () => boolean, given?: Note | null) => {
    let note: Note | null | undefined = given;
    try {
      if (note === undefined) note = await latest.current.deps.getNoteById(id);
    } catch (e) {
      latest.current.deps.logger?.warn("[PreviewPanel] Failed to load the note:", String(e));
      return;
    }
    if (!note || !still()) return;
    const size = typeof note.fontSize === "number" ? note.fontSize : undefined;
    latest.current.onOverridesChange(size !== undefined ? { ...latest.current.previewOverrides, fontSize: size } : {});
    latest.current.onOverrideTextChange(note.content ?? "");
  };

  // Edits elsewhere of the previewed note or song.
  useEffect(() => {
    const { songs = songService, notes = noteService } = latest.current.deps;
    const offNotes = notes.subscribe((n) => {
      const { previewTab: t, previewItem: i } = latest.current;
      if (previewNoteId(t, i) !== n.id) return;
      if (n.kind === "deleted") {
        latest.current.onOverrideTextChange("");
        latest.current.onOverridesChange({});
        return;
      }
      const k = `${t}\u0000${i}`;
      void loadNote(n.id, () => seen.current === k, n.note);
      latest.current.deps.refresh();
    });
    const offSongs = songs.subscribe((n) => {
      if (n.kind === "updated" && latest.current.previewItem === n.id) latest.current.deps.refresh();
    });
    return () => {
      offNotes();
      offSongs();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
}

/** What the style-override editor opens with for the previewed content; null when there is nothing to edit. */
export interface EditorInput {
  contentType: string;
  initialContent: string;
  bibleReference?: string;
  bgImage?: string;
  bgVideo?: string;
}

export function editorInput(
  content: ContentRecord | null,
  overrideText: string,
  slide: number,
  background: { image?: string; video?: string },
): EditorInput | null {
  const c = content;
  if (!c?.type) return null;
  const { text, bibleReference } = consoleFaces(c.type)?.editorText?.(c, slide) ?? { text: "" };
  const bgImage = background.image || undefined;
  const bgVideo = bgImage ? undefined : background.video || undefined;
  return { contentType: c.type, initialContent: hasVisibleText(overrideText) ? overrideText : text, bibleReference, bgImage, bgVideo };
}

function readBannerSwitch(storage?: Pick<Storage, "getItem">): boolean {
  try {
    return storage?.getItem(SHOW_LOWER_THIRD_KEY) === "true";
  } catch {
    return false;
  }
}

export function PreviewPanel(p: PreviewPanelProps) {
  const style: StyleSettings = p.styleSettings ?? {};
  const overrides = (p.previewOverrides ?? null) as StyleOverrides | null;
  usePreviewLoad(p);
  // Items on the media-player tab are file paths; anything else shows nothing there.
  const ignored = kindRow(p.previewTab)?.preview?.refuses?.test(p.previewItem) ?? false;
  const content = ignored ? null : p.previewResolvedContent;
  const kind = p.previewTab === "bookmarks" ? content?.type ?? "" : p.previewTab;
  const shown: PreviewCase = previewCase({
    previewTab: p.previewTab, previewItem: p.previewItem, previewSlide: p.previewSlide, previewOverrideText: p.previewOverrideText,
    content,
    loaded: ignored || content !== null || p.previewResolvedFor === previewKey(p.previewTab, p.previewItem),
  });
  const [banner, setBanner] = useState(() => readBannerSwitch(p.deps.storage));
  const [editing, setEditing] = useState(false);
  const setBannerStored = (on: boolean) => {
    setBanner(on);
    try {
      p.deps.storage?.setItem(SHOW_LOWER_THIRD_KEY, on ? "true" : "false");
    } catch {
      // The switch still holds for this session.
    }
  };

  const bgInputs = {
    contentType: kind,
    assignments: p.contentBackgrounds,
    bgImage: p.previewBgImage,
    bgVideo: p.previewBgVideo,
    bgAudio: p.previewBgAudio,
    defaultBgImage: p.defaultBgImage,
    defaultBgVideo: p.defaultBgVideo,
    defaultBgAudio: p.defaultBgAudio,
    isColorActive: Boolean(p.previewBgColor),
  };
  const bg = useResolvedBackground(bgInputs);
  const colour = bg.finalBgColor || p.previewBgColor || String(style.backgroundColor || "#000000");

  const openEditor = () => setEditing(true);
  const textBox = (node: ReactNode) => <TextBox onClick={openEditor}>{node}</TextBox>;
  const panelText = (c: ContentRecord | null, overrideText: string) => (
    <SlideContent content={c} tab={kind || p.previewTab} slide={p.previewSlide} overrideText={overrideText} overrides={overrides} styleSettings={style} fullSize={false} padding={0} />
  );

  const ctx: PreviewContext = {
    content, tab: p.previewTab, item: p.previewItem, slide: p.previewSlide, style, overrides, bus: p.deps.bus, logger: p.deps.logger,
    onGoLive: p.onGoLive, textBox, panelText: (c, overrideText) => panelText(c, overrideText),
  };

  // An override text in the style of the kind that owns it (a note's text on any tab), else of the previewed kind.
  const overrideTextView = () => {
    const owner = textOwner(p.previewTab, content?.type, p.previewItem);
    const faces = consoleFaces(owner?.type ?? kind);
    const raw = p.previewOverrideText || (owner ? faces?.ownText?.(content) ?? "" : "");
    if (!raw) return null;
    const align = resolveAlignment(style, overrides, owner?.type ?? kind).container;
    const drawn = faces?.overrideText?.(raw, ctx) ?? (
      <RichText className="kivo-output-text" html={raw} plain={!isRichText(raw)} style={genericTextStyle(style, overrides, false, raw, kind)} />
    );
    return <div className="kivo-slide-frame" style={{ position: "absolute", inset: 0, overflow: "hidden", ...align }}>{drawn}</div>;
  };

  const body = (): ReactNode => {
    switch (shown) {
      case "overlays": {
        if (!banner) {
          return (
            <div className="kivo-monitor-notice" style={{ ...fill, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 4, color: "rgba(255,255,255,0.6)", fontSize: 12 }}>
              <strong>Lower Third Banner Hidden</strong>
              <span>Toggle ON in top bar to display banner</span>
            </div>
          );
        }
        return <SpeakerTagPreview source={p.source} style={style} />;
      }
      case "text":
        return textBox(overrideTextView());
      case "bookmark":
        return bookmarkFace(shownAsOf(content) ? content!.type : undefined)(ctx);
      case "loading":
        return <div className="kivo-preview-loading" style={{ ...fill, display: "flex", alignItems: "center", justifyContent: "center", color: "#aaa", fontSize: 12 }}><span>Loading preview...</span></div>;
      case "empty":
        return <EmptyMonitor />;
      default:
        return drawPreview(shown, ctx) ?? <EmptyMonitor />;
    }
  };

  // The editor opens fresh for each tab, slide and item.
  const editorKey = `${p.previewTab}|${p.previewSlide}|${p.previewItem}`;
  useEffect(() => setEditing(false), [editorKey]);
  const editBg = resolveBackground(bgInputs);
  const input = editorInput(content, p.previewOverrideText, p.previewSlide, { image: editBg.finalBgImage, video: editBg.finalBgVideo });
  const editorType = p.previewTab === "bookmarks" ? kind : input?.contentType;
  const hint = tabRow(p.previewTab) ? consoleFaces(p.previewTab)?.hint?.(p.previewItem) : undefined;

  return (
    <div className="kivo-preview-panel" data-case={shown} data-tab={p.previewTab}>
      <div className="kivo-preview-background" style={{ ...fill, opacity: 0.6 }}>
        {!bg.finalBgImage && !bg.finalBgVideo && <div className="kivo-preview-colour" style={{ ...fill, background: colour }} />}
        <BackgroundLayer image={bg.finalBgImage} video={bg.finalBgVideo} videoPosterKey={bg.finalBgVideoKey} surfaceName="preview-panel" />
      </div>
      {/* Muted: what is only in preview is never heard in the hall. */}
      {bg.finalBgAudio && <audio className="kivo-preview-bg-audio" src={bg.finalBgAudio} autoPlay loop muted style={{ display: "none" }} />}
      <MonitorBar className="kivo-preview-bar" labelClassName="kivo-preview-monitor-text" label="Preview Monitor"
        badge={p.isVoicePreviewStaged && tabRow(p.previewTab)?.preview?.voice && <span className="kivo-ai-badge">AI Detected</span>}>
        {p.previewTab === "overlays" && (
          <>
            <span className="kivo-preview-fixed">LOWERTHIRD PREVIEW</span>
            <button type="button" className="kivo-live-bar-btn" data-on={banner || undefined} onClick={() => setBannerStored(true)}>ON</button>
            <button type="button" className="kivo-live-bar-btn" data-on={!banner || undefined} onClick={() => setBannerStored(false)}>OFF</button>
          </>
        )}
        <button type="button" className="kivo-live-bar-btn kivo-go-live" title="Push to Live"
          disabled={!p.previewItem || shown === "empty" || shown === "loading"} onClick={p.onGoLive}>Go Live</button>
        <button type="button" className="kivo-live-bar-btn kivo-edit-style" title="Edit Style" disabled={!input} onClick={openEditor}>Edit Style</button>
        <span className="kivo-preview-fixed">1080p 60fps</span>
      </MonitorBar>
      {hint && (
        <div className="kivo-games-hint" style={{ position: "absolute", top: "2.2rem", left: 8, zIndex: 4, fontSize: 9, opacity: 0.6 }}>{hint}</div>
      )}
      <div className="kivo-preview-content" data-hidden={String(p.isBlackout)} style={{ opacity: p.isBlackout ? 0 : 1 }}>
        {body()}
      </div>
      {input && (
        <SlideEditDialog
          key={editorKey}
          open={editing}
          onClose={() => setEditing(false)}
          overrides={p.previewOverrides as SlideStyleOverrides}
          styleSettings={style as ProjectorStyle}
          {...input}
          contentType={editorType}
          onSave={(next, html) => {
            p.onOverridesChange(next as Record<string, unknown>);
            p.onOverrideTextChange(html);
            setEditing(false);
          }}
        />
      )}
    </div>
  );
}
