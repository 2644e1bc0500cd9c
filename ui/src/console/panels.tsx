// The body panels the shell places: the library panel on the left, the sub panel beside it, the
// live and preview panel in the middle and the remote panel on the right. Each receives the live
// model and the console store and takes what it needs from them.
import { memo, useCallback, useMemo, type ReactNode } from "react";
import type { LiveModel } from "../live/model";
import { useLiveFields } from "../live/useLive";
import { LibraryPanel, type HostedTabProps } from "../library/panels";
import { NoteModal, SongStudio } from "../library/editors";
import { aiLyricsService } from "../ai";
import type { ConsoleStore } from "./consoleState";
import { LIBRARY_TABS, PANEL_TAB_ORDER_KEY, resolveTabOrder } from "./tabs";
import { useConsoleState } from "./consoleState";
import { RemoteStatusPanel } from "../remote/RemoteStatusPanel";
import type { LiveSnapshot } from "../live/types";
import { MonitorColumn } from "./monitors";
import { OverlaysTab } from "../output/lowerthird/OverlaysTab";
import { editorInput, type EditorInput } from "./PreviewPanel";
import { HOSTED_TABS, itemPanel } from "./kinds";
import { markManualInteraction, useBibleCallbacks, useLibraryCallbacks } from "./panelCallbacks";

export interface PanelProps {
  model: LiveModel;
  store: ConsoleStore;
}

export interface SubPanelProps extends PanelProps {
  /** The kind whose item panel it shows (a kind with one, else it says so). */
  kind: string;
  /** The context it shows (on a kind whose tab takes only its own contexts, one of those). */
  context: string;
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
  "activeTab", "previewItem", "selectedContextId", "previewSlide", "appSettings", "projectorStyle", "liveBgImage", "liveBgVideo",
] as const;

export const LeftPanel = memo(function LeftPanel({ model, store }: PanelProps) {
  const s = useLiveFields(model, LEFT_FIELDS);
  const c = useConsoleState(store);
  const { onSelectItem, onVersionChange } = useBibleCallbacks(model);
  const { onSelectContext, onOpenStyleSettings } = useLibraryCallbacks(model, store);
  // The tabs the kinds' own subsystems draw, and the lower third's overlays.
  const hosted = useMemo(() => {
    const tabs: Record<string, (props: HostedTabProps) => ReactNode> = Object.fromEntries(
      Object.entries(HOSTED_TABS).map(([tab, Face]) => [tab, ({ search }: HostedTabProps) => <Face model={model} store={store} search={search} />]),
    );
    tabs.overlays = () => (
      <OverlaysTab
        previewSpeakerTag={(tag) => model.previewSpeakerTag(tag)}
        goLiveSpeakerTag={(tag) => model.goLiveSpeakerTag(tag)}
        clearSpeakerTag={() => model.clearSpeakerTag()}
      />
    );
    return tabs;
  }, [model, store]);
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
        hosted={hosted}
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

export const SubPanel = memo(function SubPanel({ model, store, kind, context }: SubPanelProps) {
  const onManualActivity = useCallback(() => markManualInteraction(model), [model]);
  const Face = itemPanel(kind)?.face;
  if (!Face) return <div className="kivo-panel-placeholder">{tabLabel(kind)} is not available yet.</div>;
  return <Face model={model} store={store} kind={kind} context={context} onManualActivity={onManualActivity} />;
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
