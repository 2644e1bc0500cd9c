// The dialogs and overlays the console opens, each driven by its flag in the console store.
import { ipc, type IpcRenderer } from "../bridge";
import type { LiveModel } from "../live/model";
import { Toaster, toast } from "../core/Toaster";
import { ProgressOverlay } from "../core/ProgressOverlay";
import { PageLogger } from "../core/PageLogger";
import { useLiveFields } from "../live/useLive";
import { GAMES } from "../games";
import { LibreOfficeDialog } from "../library/LibreOfficeDialog";
import { OutputSettingsDialog } from "../output/OutputSettingsDialog";
import { requestOperatorControls } from "../output/operator/operatorControls";
import { StartupModal } from "../remote/StartupModal";
import { registerSettingsCategoryPanel, SettingsDialog } from "../settings/SettingsDialog";
import { LowerThirdCategory } from "../output/lowerthird/LowerThirdCategory";
import { ProjectorSettingsDialog } from "../settings/ProjectorSettingsDialog";
import { registerStyleDialogParts, StyleSettingsDialog } from "../settings/StyleSettingsDialog";
import { TeleprompterSettingsDialog } from "../output/teleprompter/TeleprompterSettingsDialog";
import { ThemeDialog } from "../settings/ThemeDialog";
import type { AppSettings, ProjectorStyle } from "../settings/types";
import { UpdateDialog } from "../updates/UpdateModal";
import { VoiceControlsPanel } from "../voice/settings/VoiceControlsPanel";
import { VoiceTuningPanel } from "../voice/settings/VoiceTuningPanel";
import { useConsoleState, type ConsoleStore } from "./consoleState";
import { AboutDialog, OnboardingTour } from "./Tour";
import { closeLibreOfficeDialog } from "./libreoffice";
import { installUpdate } from "./updates";
import { APP_VERSION } from "../core/version";

// The style dialog opens the teleprompter's own settings from its song section.
registerStyleDialogParts({ TeleprompterDialog: TeleprompterSettingsDialog });
registerSettingsCategoryPanel("lowerthird", LowerThirdCategory);

/** The settings dialog's games card: the catalogue's games with their settings texts. */
const SETTINGS_GAMES = GAMES.map((g) => ({ id: g.id, ...g.settings }));
registerSettingsCategoryPanel("voice_tuning", VoiceTuningPanel);
registerSettingsCategoryPanel("offline_transcription", VoiceControlsPanel);

export interface ConsoleDialogsProps {
  model: LiveModel;
  store: ConsoleStore;
  /** Records the tour as completed (settings service). */
  onTourCompleted(): void;
  bridge?: IpcRenderer;
  /** The update dialog's install action; by default the console's own with this page's services. */
  onInstallUpdate?(): void;
}

/** The settings changes the console's dialogs make, applied to the live model's current values. */
export function dialogActions(model: LiveModel, store: ConsoleStore) {
  const app = () => model.getSnapshot().appSettings as AppSettings;
  const updateApp = (patch: Partial<AppSettings>) => model.setSettings({ appSettings: { ...app(), ...patch } });
  return {
    updateSettings: (settings: AppSettings) => model.setSettings({ appSettings: settings }),
    /** A chosen theme becomes the theme id and the app settings' theme; the state is published. */
    changeTheme: (id: string) => model.setSettings({ themeId: id, appSettings: { ...app(), theme: id } }),
    updateStyle: (style: ProjectorStyle) => model.setSettings({ projectorStyle: style }),
    /** A picked default image empties the default video, and the other way round. */
    defaultImage: (url: string) => updateApp({ defaultBgImage: url, defaultBgVideo: "" }),
    defaultVideo: (url: string) => updateApp({ defaultBgVideo: url, defaultBgImage: "" }),
    openOutputSettings: () => store.setDialog("output", true),
    openStyleSettings: () => store.openStyle(null, "settings"),
    openProjectorSettings: () => store.set((s) => ({ dialogs: { ...s.dialogs, projector: true, settings: false } })),
    launchGame: (id: string) => {
      void model.quickLive("games", id);
      store.setDialog("settings", false);
    },
    /** The phone dialog's voice action: voice mode on, with the hub in front. */
    tryVoiceControl: () => {
      store.setDialog("remote", false);
      store.setVoiceMode(true);
      store.setVoice({ hubFront: true });
    },
    closeLibreOffice: () => closeLibreOfficeDialog(store),
  };
}

/** The window hook that plays the update dialog's states, when the page has one. */
function simulateUpdate(step: "flow"): void {
  const hook = (window as unknown as { simulateUpdate?: (s: string) => void }).simulateUpdate;
  if (typeof hook === "function") hook(step);
}

/** What the dialogs show of the live state. */
const DIALOG_FIELDS = ["appSettings", "themeId", "projectorStyle"] as const;

export function ConsoleDialogs({ model, store, onTourCompleted, bridge, onInstallUpdate }: ConsoleDialogsProps) {
  const c = useConsoleState(store);
  const s = useLiveFields(model, DIALOG_FIELDS);
  const a = dialogActions(model, store);
  const app = s.appSettings as AppSettings;
  const close = (d: Parameters<ConsoleStore["setDialog"]>[0]) => () => store.setDialog(d, false);
  // A playing simulation is shown instead of the real state; closing the dialog ends it.
  const sim = c.updateSimulation;
  const shown = sim ?? c.updates;
  const closeUpdate = () => {
    store.setDialog("update", false);
    store.endUpdateSimulation();
  };
  const install = onInstallUpdate ?? (() => void installUpdate({ bridge: bridge ?? ipc(), store, toast, logger: PageLogger }));
  return (
    <>
      <StartupModal
        open={c.dialogs.remote}
        onClose={close("remote")}
        ipAddress={c.phoneServer.ip ?? ""}
        port={c.phoneServer.port ?? ""}
        connectionStatus={c.connection}
        themeId={s.themeId}
        onTryVoiceControl={a.tryVoiceControl}
        onOpenBibleDownloads={() => store.openBibleDownloads()}
        bridge={bridge ?? ipc()}
      />
      <LibreOfficeDialog open={c.dialogs.libreoffice} onClose={a.closeLibreOffice} />
      <OnboardingTour
        open={c.dialogs.tour}
        onClose={() => { onTourCompleted(); store.setDialog("tour", false); }}
        onFinish={() => { onTourCompleted(); store.setDialog("remote", true); }}
      />
      <AboutDialog open={c.dialogs.about} onClose={close("about")} themeId={s.themeId} onSimulateUpdate={simulateUpdate}
        checking={c.updates.status === "checking"} />
      <UpdateDialog
        open={c.dialogs.update}
        onClose={closeUpdate}
        status={shown.status}
        info={shown.info}
        progress={shown.progress}
        error={shown.error}
        onInstall={sim ? closeUpdate : install}
        currentVersion={c.version ? `v${c.version}` : `v${APP_VERSION}`}
        simulated={!!sim}
        activeThemeId={s.themeId}
      />
      <SettingsDialog
        open={c.dialogs.settings}
        onClose={close("settings")}
        appSettings={app}
        onUpdateSettings={a.updateSettings}
        activeThemeId={s.themeId}
        onThemeChange={a.changeTheme}
        styleSettings={s.projectorStyle as ProjectorStyle}
        onUpdateStyleSettings={a.updateStyle}
        onEngineDiagnostics={() => requestOperatorControls("all")}
        onBackgroundImageChange={a.defaultImage}
        onBackgroundVideoChange={a.defaultVideo}
        previewBgImage={app.defaultBgImage}
        previewBgVideo={app.defaultBgVideo}
        onOpenOutputSettings={a.openOutputSettings}
        onOpenStyleSettings={a.openStyleSettings}
        onOpenProjectorSettings={a.openProjectorSettings}
        games={SETTINGS_GAMES}
        onLaunchGame={a.launchGame}
      />
      <ThemeDialog open={c.dialogs.theme} onClose={close("theme")} activeThemeId={s.themeId} onSelectTheme={a.changeTheme} />
      <StyleSettingsDialog
        open={c.dialogs.style.open}
        onClose={() => store.closeStyle()}
        settings={s.projectorStyle as ProjectorStyle}
        onSave={a.updateStyle}
        initialSection={c.dialogs.style.section ?? undefined}
        initialBibleSubTab={c.dialogs.style.subTab === "download" ? "download" : "settings"}
      />
      <ProjectorSettingsDialog
        open={c.dialogs.projector}
        onClose={close("projector")}
        styleSettings={s.projectorStyle as ProjectorStyle}
        onSave={a.updateStyle}
        appSettings={app}
        onUpdateSettings={a.updateSettings}
        onOpenProjection={(monitor) => void model.openOutput(monitor)}
      />
      <OutputSettingsDialog open={c.dialogs.output} onClose={close("output")} appSettings={app} onUpdateSettings={a.updateSettings} />
      <Toaster position="bottom-right" richColors />
      <ProgressOverlay />
    </>
  );
}
