// The console's monitor column: the live monitor (what the audience sees, with the live controls)
// above the preview monitor (the selected item before it goes live), wired to the live model.
import { memo, useMemo } from "react";
import { ipc } from "../bridge";
import { GamesHubContext } from "../games";
import { consoleGames } from "./games";
import type { LiveModel } from "../live/model";
import { useLiveFields, useLiveValue } from "../live/useLive";
import type { LiveSnapshot } from "../live/types";
import type { ConsoleState } from "./consoleState";
import { LivePanel, type MediaBus } from "./LivePanel";
import { PreviewPanel, previewContentOf, type PreviewDeps } from "./PreviewPanel";
import { monitorLayout } from "./monitorRules";
import { useAudienceScreen } from "./audienceScreen";

export * from "./monitorRules";
export { LivePanel, PreviewPanel };

export interface VoiceControls {
  voice: ConsoleState["voice"];
  onResume(): void;
  onToggleMic(): void;
  onEnd(): void;
}

export interface MonitorColumnProps {
  model: LiveModel;
  voice?: VoiceControls;
  /** The media channels' bus; the page's bridge by default. */
  bus?: MediaBus | null;
  storage?: PreviewDeps["storage"];
}

function pageStorage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

const SHARED_FIELDS = ["projectorStyle", "appSettings"] as const;

/** The style and the default backgrounds both monitors draw with. */
function shared(s: Pick<LiveSnapshot, (typeof SHARED_FIELDS)[number]>) {
  const app = s.appSettings ?? {};
  return {
    styleSettings: s.projectorStyle,
    contentBackgrounds: app.contentBackgrounds,
    defaultBgImage: app.defaultBgImage,
    defaultBgVideo: app.defaultBgVideo,
    defaultBgAudio: app.defaultBgAudio,
  };
}

const LIVE_FIELDS = [
  ...SHARED_FIELDS, "activeTab", "liveItem", "liveTab", "liveSlide", "liveBgImage", "liveBgVideo", "liveBgAudio", "liveBgColor", "liveOverrideText",
  "liveOverrides", "resolvedContent", "isProjecting", "isBlackout", "isClear", "speakerImageOverlayUrl",
] as const;

/** The live monitor: drawn again only when a live field changes, never for the preview side. */
const LiveMonitor = memo(function LiveMonitor({ model, voice, bus }: { model: LiveModel; voice?: VoiceControls; bus?: MediaBus }) {
  const s = useLiveFields(model, LIVE_FIELDS);
  const screen = useAudienceScreen();
  const layout = monitorLayout(s.activeTab);
  return (
    <LivePanel
      screen={screen}
      {...shared(s)}
      liveItem={s.liveItem}
      liveTab={layout.liveTab ?? s.liveTab}
      liveSlide={s.liveSlide}
      liveBgImage={s.liveBgImage}
      liveBgVideo={s.liveBgVideo}
      liveBgAudio={s.liveBgAudio}
      liveBgColor={s.liveBgColor}
      liveOverrideText={layout.dropOverrideText ? "" : s.liveOverrideText}
      liveOverrides={s.liveOverrides}
      resolvedContent={s.resolvedContent}
      isProjecting={s.isProjecting}
      isBlackout={s.isBlackout}
      isClear={s.isClear}
      speakerImageOverlayUrl={s.speakerImageOverlayUrl}
      isVoiceEnabled={voice?.voice.on}
      isVoiceActive={voice ? voice.voice.on && voice.voice.mic : false}
      isVoiceMicActive={voice?.voice.mic}
      onBlackout={(on) => model.setBlackout(on)}
      onClear={(on) => model.setClear(on)}
      onFullscreen={() => void model.toggleMainFullscreen()}
      onStyleUpdate={(style) => model.setSettings({ projectorStyle: style })}
      onSlideChange={(n) => void model.setLiveSlide(n)}
      onBrowserUrlChange={(url) => model.browserUrlChanged(url)}
      onBrowserExit={() => model.browserClosed()}
      onResumeVoice={voice?.onResume}
      onToggleMic={voice?.onToggleMic}
      onEndVoice={voice?.onEnd}
      bus={bus}
      logger={model.services.logger}
    />
  );
});

const PREVIEW_FIELDS = [
  ...SHARED_FIELDS, "previewItem", "activeTab", "previewSlide", "previewBgImage", "previewBgVideo", "previewBgAudio", "previewBgColor",
  "previewOverrideText", "previewOverrides", "previewResolvedFor", "voicePreviewStaged", "resolvedContent", "isBlackout",
] as const;

/** The preview monitor: drawn again only when a field it shows changes. */
const PreviewMonitor = memo(function PreviewMonitor({ model, deps }: { model: LiveModel; deps: PreviewDeps }) {
  const s = useLiveFields(model, PREVIEW_FIELDS);
  const content = useLiveValue(model, previewContentOf);
  return (
    <PreviewPanel
      {...shared(s)}
      previewItem={s.previewItem}
      previewTab={s.activeTab}
      previewSlide={s.previewSlide}
      previewBgImage={s.previewBgImage}
      previewBgVideo={s.previewBgVideo}
      previewBgAudio={s.previewBgAudio}
      previewBgColor={s.previewBgColor}
      previewOverrideText={s.previewOverrideText}
      previewOverrides={s.previewOverrides}
      previewResolvedContent={content}
      previewResolvedFor={s.previewResolvedFor}
      isVoicePreviewStaged={s.voicePreviewStaged}
      resolvedContent={s.resolvedContent}
      isBlackout={s.isBlackout}
      onGoLive={() => void model.goLive()}
      onOverrideTextChange={(text) => void model.previewOverrideTextChanged(text)}
      onOverridesChange={(overrides) => void model.previewOverridesChanged(overrides)}
      deps={deps}
      source={model}
    />
  );
});

const activeTabOf = (s: LiveSnapshot) => s.activeTab;

/** The column of both monitors; which of them show depends on the preview tab. */
export function MonitorColumn({ model, voice, bus, storage }: MonitorColumnProps) {
  const mediaBus = bus === null ? undefined : bus ?? ipc();
  const deps = useMemo<PreviewDeps>(
    () => ({
      refresh: () => void model.refreshPreview(),
      getNoteById: (id) => model.services.notes.getNoteById(id),
      bus: mediaBus,
      storage: storage ?? pageStorage(),
      logger: model.services.logger,
    }),
    [model, mediaBus, storage],
  );
  const games = useMemo(() => consoleGames(model), [model]);
  const layout = monitorLayout(useLiveValue(model, activeTabOf));
  return (
    <GamesHubContext.Provider value={games}>
    <div className="kivo-monitor-column">
      {layout.live && <LiveMonitor model={model} voice={voice} bus={mediaBus} />}
      {layout.preview && <PreviewMonitor model={model} deps={deps} />}
    </div>
    </GamesHubContext.Provider>
  );
}
