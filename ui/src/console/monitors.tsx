// The console's monitor column: the live monitor (what the audience sees, with the live controls)
// above the preview monitor (the selected item before it goes live), wired to the live model.
import { useMemo } from "react";
import { ipc } from "../bridge";
import { GamesHubContext } from "../games";
import { consoleGames } from "./games";
import type { LiveModel } from "../live/model";
import type { LiveSnapshot } from "../live/types";
import type { ConsoleState } from "./consoleState";
import { LivePanel, type MediaBus } from "./LivePanel";
import { PreviewPanel, type PreviewDeps } from "./PreviewPanel";
import { monitorLayout } from "./monitorRules";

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
  s: LiveSnapshot;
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

/** The column of both monitors; which of them show depends on the preview tab. */
export function MonitorColumn({ model, s, voice, bus, storage }: MonitorColumnProps) {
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
  const games = consoleGames(model);
  const layout = monitorLayout(s.activeTab);
  const app = s.appSettings ?? {};
  const shared = {
    styleSettings: s.projectorStyle,
    contentBackgrounds: app.contentBackgrounds,
    defaultBgImage: app.defaultBgImage,
    defaultBgVideo: app.defaultBgVideo,
    defaultBgAudio: app.defaultBgAudio,
  };
  return (
    <GamesHubContext.Provider value={games}>
    <div className="kivo-monitor-column">
      {layout.live && (
        <LivePanel
          {...shared}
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
          gameState={s.liveGameData}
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
          bus={mediaBus}
          logger={model.services.logger}
        />
      )}
      {layout.preview && (
        <PreviewPanel
          {...shared}
          previewItem={s.previewItem}
          previewTab={s.activeTab}
          previewSlide={s.previewSlide}
          previewBgImage={s.previewBgImage}
          previewBgVideo={s.previewBgVideo}
          previewBgAudio={s.previewBgAudio}
          previewBgColor={s.previewBgColor}
          previewOverrideText={s.previewOverrideText}
          previewOverrides={s.previewOverrides}
          previewResolvedContent={s.previewResolvedContent}
          previewResolvedFor={s.previewResolvedFor}
          isVoicePreviewStaged={s.voicePreviewStaged}
          resolvedContent={s.resolvedContent}
          isBlackout={s.isBlackout}
          onGoLive={() => void model.goLive()}
          onOverrideTextChange={(text) => void model.previewOverrideTextChanged(text)}
          onOverridesChange={(overrides) => void model.previewOverridesChanged(overrides)}
          deps={deps}
        />
      )}
    </div>
    </GamesHubContext.Provider>
  );
}
