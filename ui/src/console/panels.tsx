// The body panels the shell places: the library panel on the left, the sub panel beside it, the
// live and preview panel in the middle and the remote panel on the right. Each receives the live
// model and the console store and takes what it needs from them.
import { memo, useCallback } from "react";
import type { LiveModel } from "../live/model";
import { useLiveFields, useLiveValue } from "../live/useLive";
import { BibleLibraryTab, BibleVerseView, parseContext, type BibleViewMode } from "../bible/panels";
import { ContentView, LibraryPanel } from "../library/panels";
import { NoteModal, SongStudio } from "../library/editors";
import { aiLyricsService } from "../ai";
import { bookmarkService } from "../library/bookmarks";
import type { ConsoleStore } from "./consoleState";
import { LIBRARY_TABS, PANEL_TAB_ORDER_KEY, resolveTabOrder } from "./tabs";
import { useConsoleState } from "./consoleState";
import { RemoteStatusPanel } from "../remote/RemoteStatusPanel";
import type { LiveSnapshot } from "../live/types";
import { GamesTab } from "../games";
import { MonitorColumn } from "./monitors";
import { OverlaysTab } from "../output/lowerthird/OverlaysTab";
import { BackgroundDetailPanel, BackgroundsTab, MediaPlayerTab } from "../media/panels";
import { editorInput, type EditorInput } from "./PreviewPanel";
import { isKind, KINDS } from "../content/kinds";
import { isVerseContent } from "../content/records";

export interface PanelProps {
  model: LiveModel;
  store: ConsoleStore;
}

export interface SubPanelProps extends PanelProps {
  /** What the sub panel shows: "bible", "powerpoint", "songs", "notes" or "media". */
  kind: string;
  /** The context it shows (on the Bible kind always a "Book|chapter" context). */
  context: string;
}

/** The operator acted in a panel: the voice features hold back for a while. */
function markManualInteraction(model: LiveModel): void {
  model.lastManualInteraction = model.now();
}

function useBibleCallbacks(model: LiveModel) {
  const onSelectItem = useCallback((id: string, verse: number) => void model.selectPreviewItem(id, verse), [model]);
  const onQuickLive = useCallback((tab: string, id: string, verse: number) => void model.quickLive(tab, id, verse), [model]);
  const onVersionChange = useCallback(
    (id: string) => model.setSettings({ appSettings: { ...model.getSnapshot().appSettings, selectedBibleVersion: id } }),
    [model],
  );
  const onTranslationSwitch = useCallback((id: string) => void model.switchTranslation(id), [model]);
  return { onSelectItem, onQuickLive, onVersionChange, onTranslationSwitch };
}

function tabLabel(id: string): string {
  return LIBRARY_TABS.find((t) => t.id === id)?.label ?? id;
}

/** A background reference as an address the panel can show. */
async function backgroundAddress(model: LiveModel, url: string): Promise<string> {
  const media = model.services.media;
  if (url.startsWith("indexeddb://")) {
    const item = await media.getMediaById(url.slice("indexeddb://".length));
    return item ? media.getMediaUrl(item) : "";
  }
  return media.toLocalFileUrl(media.normalizeMediaUrl(url));
}

/** What the library panel shows of the live state. */
const LEFT_FIELDS = [
  "activeTab", "previewItem", "selectedContextId", "previewSlide", "appSettings", "projectorStyle", "liveBgImage", "liveBgVideo", "liveBgColor",
] as const;

export const LeftPanel = memo(function LeftPanel({ model, store }: PanelProps) {
  const s = useLiveFields(model, LEFT_FIELDS);
  const c = useConsoleState(store);
  const { onSelectItem, onQuickLive, onVersionChange, onTranslationSwitch } = useBibleCallbacks(model);
  const onSelectContext = useCallback((context: string) => model.setContext(context), [model]);
  const onOpenStyleSettings = useCallback(
    (section: string, subTab?: string) => store.openStyle(section, subTab ?? "settings"),
    [store],
  );
  const onTabOrderChange = useCallback(
    (order: string[]) => {
      try {
        window.localStorage.setItem(PANEL_TAB_ORDER_KEY, JSON.stringify(order));
      } catch {
        model.services.logger.warn("[App] Failed to save panel tab order to localStorage");
      }
      model.setSettings({ appSettings: { ...model.getSnapshot().appSettings, panelTabOrder: order } });
    },
    [model],
  );
  const resolveBackground = useCallback((url: string) => backgroundAddress(model, url), [model]);
  const tabOrder = resolveTabOrder(s.appSettings.panelTabOrder as string[] | undefined, window.localStorage, PANEL_TAB_ORDER_KEY);
  return (
    <div style={{ height: "100%" }} onInputCapture={() => markManualInteraction(model)} onPointerDownCapture={() => markManualInteraction(model)}>
      <LibraryPanel
        activeTab={s.activeTab}
        tabOrder={tabOrder}
        selectedItemId={s.previewItem}
        selectedContextId={s.selectedContextId}
        currentSlide={s.previewSlide}
        appSettings={s.appSettings}
        styleSettings={s.projectorStyle}
        onUpdateStyleSettings={(style) => model.setSettings({ projectorStyle: style })}
        selectedVersion={s.appSettings.selectedBibleVersion ?? ""}
        activeBgUrl={s.liveBgImage || s.liveBgVideo || ""}
        resolveBackground={resolveBackground}
        version={c.version ? `v${c.version}` : ""}
        onSelectItem={(id, slide) => void onSelectItem(id, slide as number)}
        onSelectContext={onSelectContext}
        onQuickLive={(tab, id, slide, loop) => void model.quickLive(tab, id, slide ?? 0, loop ?? false)}
        onTabChange={(tab, keep) => model.selectTab(tab, keep ?? false)}
        onTabOrderChange={onTabOrderChange}
        onOpenStyleSettings={onOpenStyleSettings}
        onVersionChange={onVersionChange}
        hosted={{
          games: () => (
            <GamesTab
              selectedItemId={s.previewItem}
              onSelectItem={(id) => void onSelectItem(id, 0)}
              onQuickLive={(tab, id) => void model.quickLive(tab, id, 0, false)}
            />
          ),
          media: ({ search }) => (
            <BackgroundsTab
              onSelectItem={(id) => void model.selectPreviewItem(id, 0)}
              onSelectContext={onSelectContext}
              onQuickLive={(tab, id) => void model.quickLive(tab, id, 0, false)}
              onSetBackground={(url, type, asDefault) => model.setBackground(url, type, asDefault)}
              activeBgUrl={s.liveBgColor || s.liveBgImage || s.liveBgVideo || ""}
              selectedItemId={s.previewItem}
              selectedContextId={s.selectedContextId}
              searchQuery={search}
              contentBackgrounds={s.appSettings.contentBackgrounds}
              onAssignBackground={(url, type, kind) => model.assignContentBackground(url, type, kind)}
            />
          ),
          media_player: ({ search }) => (
            <MediaPlayerTab
              search={search}
              onGoLive={(path, _kind, loop) => {
                void model.selectPreviewItem(path, 0);
                void model.quickLive("media_player", path, 0, loop);
              }}
            />
          ),
          bible: () => (
            // The scroller is not positioned, so the translations panel covers the whole left panel.
            <div style={{ height: "100%", overflowY: "auto" }}>
              <BibleLibraryTab
                selectedVersion={s.appSettings.selectedBibleVersion ?? ""}
                onVersionChange={onVersionChange}
                onSelectContext={onSelectContext}
                onSelectItem={onSelectItem}
                onQuickLive={onQuickLive}
                onTranslationDoubleClick={onTranslationSwitch}
                onOpenStyleSettings={onOpenStyleSettings}
                activeTab={s.activeTab}
                selectedItemId={s.previewItem}
                selectedContextId={s.selectedContextId}
              />
            </div>
          ),
          overlays: () => (
            <OverlaysTab
              previewSpeakerTag={(tag) => model.previewSpeakerTag(tag)}
              goLiveSpeakerTag={(tag) => model.goLiveSpeakerTag(tag)}
              clearSpeakerTag={() => model.clearSpeakerTag()}
            />
          ),
        }}
        editors={{
          song: (p) => <SongStudio open={p.open} editSong={p.song} onSave={p.onSave} onClose={p.onClose} ai={aiLyricsService()} />,
          note: (p) => (
            <NoteModal open={p.open} editNote={p.note} onSave={p.onSave} onClose={p.onClose} styleSettings={s.projectorStyle}
              onUpdateStyleSettings={(style) => model.setSettings({ projectorStyle: style })} />
          ),
        }}
      />
    </div>
  );
});

/** True when the live content is a verse (or verses) of this chapter. */
function liveInChapter(content: unknown, book: string, chapter: number): boolean {
  const c = content as { type?: string; verse?: { book?: string; chapter?: number } } | null;
  return isVerseContent(c) && c.verse?.book === book && Number(c.verse?.chapter) === chapter;
}

const SUB_FIELDS = [
  "previewSlide", "previewItem", "liveItem", "liveTab", "liveSlide", "isProjecting", "resolvedContent", "activeTab", "appSettings",
  "bibleViewMode", "liveBgColor", "liveBgImage", "liveBgVideo",
] as const;
const previewTypeOf = (s: LiveSnapshot) => s.previewResolvedContent?.type;

export const SubPanel = memo(function SubPanel({ model, kind, context }: SubPanelProps) {
  const s = useLiveFields(model, SUB_FIELDS);
  const previewType = useLiveValue(model, previewTypeOf);
  const { onSelectItem, onQuickLive, onTranslationSwitch } = useBibleCallbacks(model);
  const onViewMode = useCallback((mode: BibleViewMode) => model.setBibleViewMode(mode), [model]);
  const onManualActivity = useCallback(() => markManualInteraction(model), [model]);
  if (kind === "songs" || kind === "notes" || kind === "powerpoint") {
    return (
      <div data-kind={kind} style={{ height: "100%" }} onPointerDownCapture={onManualActivity}>
        <ContentView
          activeTab={kind}
          contextId={context}
          currentSlide={s.previewSlide}
          liveItem={s.liveItem}
          liveTab={s.liveTab}
          liveSlide={s.liveSlide}
          isProjecting={s.isProjecting}
          selectedItemId={s.previewItem}
          onSelectItem={(id, slide) => void model.selectPreviewItem(id, slide)}
          onQuickLive={(tab, id, slide, loop) => void model.quickLive(tab, id, slide ?? 0, loop ?? false)}
        />
      </div>
    );
  }
  if (kind === "media") {
    return (
      <div data-kind="media" style={{ height: "100%" }} onPointerDownCapture={onManualActivity}>
        <BackgroundDetailPanel
          contextId={context}
          activeBg={s.liveBgColor || s.liveBgImage || s.liveBgVideo || ""}
          onSelectItem={(value) => {
            model.setContext(value);
            if (value) void model.selectPreviewItem(value, 0);
          }}
          onSetBackground={(value, type, asDefault) => model.setBackground(value, type, asDefault)}
        />
      </div>
    );
  }
  if (kind !== "bible") return <div className="kivo-panel-placeholder">{tabLabel(kind)} is not available yet.</div>;
  const ctx = parseContext(context);
  // Live marks only while something is live; a live slide number counts only in its own chapter.
  const live = s.isProjecting && isKind(s.liveTab, KINDS.verse);
  const previewIsBible = isKind(s.activeTab, KINDS.verse) || isKind(previewType, KINDS.verse);
  return (
    <div
      data-kind="bible"
      style={{ height: "100%", overflowY: "auto" }}
      onPointerDownCapture={onManualActivity}
    >
      <BibleVerseView
        selectedVersion={s.appSettings.selectedBibleVersion || "KJV"}
        contextId={context}
        activeTab="bible"
        bibleViewMode={(s.bibleViewMode as BibleViewMode) || "verse"}
        onBibleViewModeChange={onViewMode}
        onTranslationSwitch={onTranslationSwitch}
        onManualActivity={onManualActivity}
        onSelectItem={onSelectItem}
        onQuickLive={onQuickLive}
        currentSlide={previewIsBible ? s.previewSlide : 0}
        liveItem={live ? s.liveItem : null}
        liveTab={live ? s.liveTab : null}
        liveSlide={live && ctx && liveInChapter(s.resolvedContent, ctx.book, ctx.chapter) ? s.liveSlide : undefined}
        bookmarks={bookmarkService}
      />
    </div>
  );
});

/** What the slide editor opens with for the preview's content; null when there is nothing to edit. */
export type SlideEditInput = EditorInput;

/** The editor's input with the preview's background, else the default one. */
export function slideEditInput(s: Pick<LiveSnapshot, "previewResolvedContent" | "previewOverrideText" | "previewSlide" | "previewBgImage" | "previewBgVideo" | "appSettings">): SlideEditInput | null {
  return editorInput(s.previewResolvedContent, s.previewOverrideText, s.previewSlide, {
    image: s.previewBgImage || s.appSettings?.defaultBgImage,
    video: s.previewBgVideo || s.appSettings?.defaultBgVideo,
  });
}

// The middle of the body: the live and preview monitors.
export const LivePreviewPanel = memo(function LivePreviewPanel({ model, store }: PanelProps) {
  const c = useConsoleState(store);
  const voice = {
    voice: c.voice,
    onResume: () => store.setVoice({ hubFront: true }),
    onToggleMic: () => store.setVoice({ mic: !store.getState().voice.mic }),
    onEnd: () => {
      store.setVoiceMode(false);
      model.applyWorkspace({ voicePreviewStaged: false });
    },
  };
  return (
    <div className="kivo-live-preview-panel" style={{ height: "100%", display: "flex", flexDirection: "column" }}>
      <MonitorColumn model={model} voice={voice} />
    </div>
  );
});

const RIGHT_FIELDS = ["liveEvents"] as const;

export const RightPanel = memo(function RightPanel({ model, store }: PanelProps) {
  const s = useLiveFields(model, RIGHT_FIELDS);
  const c = useConsoleState(store);
  return (
    <RemoteStatusPanel
      connectionStatus={c.connection}
      ipAddress={c.phoneServer.ip ?? ""}
      port={c.phoneServer.port ?? ""}
      liveEvents={s.liveEvents}
    />
  );
});
