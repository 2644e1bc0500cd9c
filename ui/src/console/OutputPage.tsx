// An output window's page: its own copy of the settings and theme; it emits no `ready` and
// publishes nothing. The renderer for the window's output type fills the page.
import { useEffect, useState } from "react";
import type { IpcRenderer } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { settingsService } from "../settings/SettingsService";
import { applyTheme, findTheme, THEME_STORAGE_KEY } from "../settings/themes";
import { loadConsoleSettings } from "./startup";

export function outputTypeOf(hash: string): string {
  const q = hash.indexOf("?");
  const type = q >= 0 ? new URLSearchParams(hash.slice(q + 1)).get("type") : null;
  return type || "main";
}

export function OutputPage({ hash, bridge, settings = settingsService }: { hash: string; bridge?: IpcRenderer; settings?: Parameters<typeof loadConsoleSettings>[0]["settings"] }) {
  const [type] = useState(() => outputTypeOf(hash));
  const [themeId, setThemeId] = useState(() => {
    try {
      return window.localStorage.getItem(THEME_STORAGE_KEY) || "default-dark";
    } catch {
      return "default-dark";
    }
  });
  useEffect(() => {
    // The lower third is keyed over video: it stays transparent, whatever the theme.
    // An id this build does not know is left as the page shows it.
    if (type !== "lowerthird" && findTheme(themeId).id === themeId) applyTheme(themeId);
  }, [themeId, type]);
  useEffect(() => {
    void loadConsoleSettings({
      settings,
      bridge,
      logger: PageLogger,
      outputPage: true,
      apply: (r) => {
        // As on the console: a default answer keeps the theme this computer remembers.
        if (r.themeId && (r.themeId !== "default-dark" || !window.localStorage.getItem(THEME_STORAGE_KEY))) setThemeId(r.themeId);
      },
      loaded: () => {},
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return <div className="kivo-output-page" data-output-type={type} style={{ position: "fixed", inset: 0, background: "#000" }} />;
}
