// An output window's page: its own copy of the settings and theme; it emits no `ready` and
// publishes nothing. The renderer for the window's output type fills the page.
import { useEffect, useState } from "react";
import type { IpcRenderer } from "../bridge";
import { PageLogger } from "../core/PageLogger";
import { settingsService } from "../settings/SettingsService";
import { applyTheme, THEME_STORAGE_KEY } from "../settings/themes";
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
    applyTheme(themeId);
  }, [themeId]);
  useEffect(() => {
    void loadConsoleSettings({
      settings,
      bridge,
      logger: PageLogger,
      outputPage: true,
      apply: (r) => { if (r.themeId) setThemeId(r.themeId); },
      loaded: () => {},
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return <div className="kivo-output-page" data-output-type={type} style={{ position: "fixed", inset: 0, background: "#000" }} />;
}
