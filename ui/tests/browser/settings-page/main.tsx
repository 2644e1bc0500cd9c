// Test-only page: a small stand-in for the console that hosts the settings dialogs, built
// by the browser tests into a temporary folder and served by the test host.
import "../../../src/core/prelude";
import "../../../src/styles/base.css";
import { useEffect, useState } from "react";
import { startPage } from "../../../src/core/bootstrap";
import { Toaster } from "../../../src/core/Toaster";
import {
  applyTheme, defaultAppSettings, defaultProjectorStyle, fontService, settingsService, SettingsDialog, SlideEditDialog, StyleSettingsDialog, ThemeDialog,
  type SlideEditDialogProps,
  type AppSettings, type ProjectorStyle,
} from "../../../src/settings";
import { registerStyleDialogParts } from "../../../src/settings/StyleSettingsDialog";
import { RichText, TickerBar, VerseView } from "../../../src/output/render";

// The console gives the style dialog the outputs' renderers for its preview; so does this page.
registerStyleDialogParts({ VerseView, RichText, TickerBar });

declare global {
  interface Window {
    __kivoTest?: Record<string, unknown>;
  }
}

function storedTheme() {
  try {
    return localStorage.getItem("kivo_theme");
  } catch {
    return null;
  }
}

applyTheme(storedTheme() ?? "default-dark");

function Console() {
  const [app, setApp] = useState<AppSettings | null>(null);
  const [style, setStyle] = useState<ProjectorStyle>(defaultProjectorStyle());
  const [themeId, setThemeId] = useState(storedTheme() ?? "default-dark");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [themeOpen, setThemeOpen] = useState(false);
  const [styleOpen, setStyleOpen] = useState(false);
  const [slide, setSlide] = useState<Partial<SlideEditDialogProps> | null>(null);
  window.__kivoTest!.openSlideEditor = (p: Partial<SlideEditDialogProps>) => setSlide({ overrides: {}, ...p });

  useEffect(() => {
    void fontService.registerAllCustomFonts();
    Promise.all([settingsService.getAppSettings(), settingsService.getProjectorSettings()])
      .then(([a, s]) => {
        setApp(a);
        setStyle(s);
        setThemeId(a.theme || "default-dark");
        applyTheme(a.theme || "default-dark");
      })
      .catch(() => setApp(defaultAppSettings()))
      .finally(() => document.documentElement.setAttribute("data-ready", "true"));
  }, []);

  const changeTheme = (id: string) => {
    setThemeId(id);
    applyTheme(id);
    setApp((a) => {
      const next = { ...(a ?? defaultAppSettings()), theme: id };
      void settingsService.saveAppSettings(next);
      return next;
    });
  };

  return (
    <div>
      <button id="open-settings" onClick={() => setSettingsOpen(true)}>Settings</button>
      <button id="open-themes" title="Theme Colors" onClick={() => setThemeOpen(true)}>Themes</button>
      <SettingsDialog
        open={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        appSettings={app ?? {}}
        onUpdateSettings={(s) => {
          setApp(s);
          void settingsService.saveAppSettings(s);
        }}
        activeThemeId={themeId}
        onThemeChange={changeTheme}
        styleSettings={style}
        onUpdateStyleSettings={(s) => {
          setStyle(s);
          void settingsService.saveProjectorSettings(s);
        }}
      />
      <button id="open-style" onClick={() => setStyleOpen(true)}>Style</button>
      <StyleSettingsDialog
        open={styleOpen}
        onClose={() => setStyleOpen(false)}
        settings={style}
        onSave={(s) => {
          setStyle(s);
          void settingsService.saveProjectorSettings(s);
        }}
        initialSection={new URLSearchParams(location.search).get("styleSection") ?? undefined}
      />
      {slide && (
        <SlideEditDialog
          open
          onClose={() => setSlide(null)}
          overrides={slide.overrides!}
          onSave={(overrides, html) => {
            window.__kivoTest!.saved = { overrides, html };
          }}
          styleSettings={style}
          initialContent={slide.initialContent ?? ""}
          contentType={slide.contentType}
          bibleReference={slide.bibleReference}
        />
      )}
      <ThemeDialog open={themeOpen} onClose={() => setThemeOpen(false)} activeThemeId={themeId} onSelectTheme={changeTheme} />
      <Toaster />
    </div>
  );
}

window.__kivoTest = { fontService, settingsService };
startPage(Console);
