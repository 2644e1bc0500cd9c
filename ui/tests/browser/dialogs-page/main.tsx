// Test-only page: every dialog of the console, one at a time, in the theme asked for, so that the
// browser test can measure the contrast of what each one draws. Built by the browser tests into a
// temporary folder and served by the test host.
import "../../../src/core/prelude";
import "../../../src/styles/base.css";
import { useState, type ReactNode } from "react";
import { startPage } from "../../../src/core/bootstrap";
import { ConfirmDialog } from "../../../src/core/ConfirmDialog";
import { ConfirmProvider } from "../../../src/core/ConfirmProvider";
import { Toaster } from "../../../src/core/Toaster";
import { AboutDialog } from "../../../src/console/Tour";
import { LibreOfficeDialog } from "../../../src/library/LibreOfficeDialog";
import { NoteModal, SongStudio } from "../../../src/library/editors";
import { AddBackgroundModal } from "../../../src/media/AddBackgroundModal";
import { AddMediaPlayerModal } from "../../../src/media/AddMediaPlayerModal";
import { OutputSettingsDialog } from "../../../src/output/OutputSettingsDialog";
import { TeleprompterSettingsDialog } from "../../../src/output/teleprompter/TeleprompterSettingsDialog";
import { StartupModal } from "../../../src/remote/StartupModal";
import {
  applyTheme, defaultAppSettings, defaultProjectorStyle, SettingsDialog, SlideEditDialog, StyleSettingsDialog, ThemeDialog, THEMES,
} from "../../../src/settings";
import { registerStyleDialogParts } from "../../../src/settings/StyleSettingsDialog";
import { RichText, TickerBar, VerseView } from "../../../src/output/render";
import { GoogleFontBrowser, InstalledFontsDialog } from "../../../src/settings/FontTools";
import { ProjectorSettingsDialog } from "../../../src/settings/ProjectorSettingsDialog";
import { UpdateDialog } from "../../../src/updates/UpdateModal";

// The console gives the style dialog the outputs' renderers for its preview; so does this page.
registerStyleDialogParts({ VerseView, RichText, TickerBar });

declare global {
  interface Window {
    __kivoTest?: Record<string, unknown>;
  }
}

const none = () => {};
const app = defaultAppSettings();
const style = defaultProjectorStyle();
const font = { name: "Gallery Sans", family: "Gallery Sans", fileName: "gallery.ttf", path: "/fonts/gallery.ttf", format: "truetype" } as never;

/** Each dialog as the console opens it, by name. */
const DIALOGS: Record<string, (themeId: string) => ReactNode> = {
  "add-media": () => <AddMediaPlayerModal onClose={none} onSuccess={none} />,
  "add-background": () => <AddBackgroundModal onClose={none} onSuccess={none} />,
  confirm: () => <ConfirmDialog request={{ title: "Delete Media File?", message: "Are you sure you want to delete this media file?", confirmText: "Delete", cancelText: "Cancel" }} onClose={none} />,
  "confirm-destructive": () => <ConfirmDialog request={{ title: "Clear Lyrics", message: "Clear all lyrics content in the editor?", confirmText: "Clear", cancelText: "Cancel", destructive: true }} onClose={none} />,
  libreoffice: () => <LibreOfficeDialog open onClose={none} />,
  about: (id) => <AboutDialog open onClose={none} themeId={id} />,
  "update-available": (id) => <UpdateDialog open onClose={none} status="available" info={{ version: "1.3.0" }} progress={null} error={null} activeThemeId={id} currentVersion="v1.2.2" />,
  "update-downloading": (id) => <UpdateDialog open onClose={none} status="downloading" info={{ version: "1.3.0" }} progress={{ percent: 40 }} error={null} activeThemeId={id} currentVersion="v1.2.2" />,
  "update-error": (id) => <UpdateDialog open onClose={none} status="error" info={null} progress={null} error="Could not reach update feed" activeThemeId={id} currentVersion="v1.2.2" />,
  connect: (id) => <StartupModal open onClose={none} ipAddress="10.0.0.8" port="8123" connectionStatus="waiting" themeId={id} onTryVoiceControl={none} onOpenBibleDownloads={none} />,
  themes: (id) => <ThemeDialog open onClose={none} activeThemeId={id} onSelectTheme={none} />,
  settings: (id) => <SettingsDialog open onClose={none} appSettings={app} onUpdateSettings={none} activeThemeId={id} onThemeChange={none} styleSettings={style} onUpdateStyleSettings={none} />,
  style: () => <StyleSettingsDialog open onClose={none} settings={style} onSave={none} />,
  "slide-edit": () => <SlideEditDialog open onClose={none} overrides={{}} onSave={none} styleSettings={style} initialContent="Amazing grace" contentType="songs" />,
  projector: () => <ProjectorSettingsDialog open onClose={none} styleSettings={style} onSave={none} appSettings={app} onUpdateSettings={none} onOpenProjection={none} />,
  outputs: () => <OutputSettingsDialog open onClose={none} appSettings={app} onUpdateSettings={none} />,
  teleprompter: () => <TeleprompterSettingsDialog open onClose={none} styleSettings={style} onSave={none} />,
  "installed-fonts": () => <InstalledFontsDialog open onClose={none} fonts={[font]} onChanged={none} onRemoved={none} />,
  "web-fonts": () => <GoogleFontBrowser open onClose={none} fonts={[]} onDownloaded={none} />,
  note: () => <NoteModal open editNote={null} styleSettings={style} onUpdateStyleSettings={none} onSave={none} onClose={none} />,
  song: () => <SongStudio open editSong={null} onSave={none} onClose={none} />,
};

function Gallery() {
  const [shown, setShown] = useState<{ name: string; theme: string; run: number } | null>(null);
  window.__kivoTest = {
    dialogs: Object.keys(DIALOGS),
    themes: THEMES.map((t) => t.id),
    show: (name: string, theme: string) => {
      applyTheme(theme);
      setShown((s) => ({ name, theme, run: (s?.run ?? 0) + 1 }));
    },
    hide: () => setShown(null),
  };
  return (
    <ConfirmProvider>
      <div id="gallery" data-shown={shown ? `${shown.name}/${shown.theme}` : ""} key={shown ? `${shown.name}/${shown.theme}/${shown.run}` : "none"}>
        {shown && DIALOGS[shown.name](shown.theme)}
      </div>
      <Toaster />
    </ConfirmProvider>
  );
}

startPage(Gallery);
