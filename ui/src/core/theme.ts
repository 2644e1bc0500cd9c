import { useEffect, useState } from "react";

// The active theme as the page shows it: the root element's data-theme, else the saved
// choice, and the primary colour that the theme wrote onto the root element.

export function currentThemeId(given?: string | null): string {
  if (given) return given;
  const attr = document.documentElement.getAttribute("data-theme");
  if (attr) return attr;
  try {
    const saved = window.localStorage.getItem("kivo_theme");
    if (saved) return saved;
  } catch {
    // Storage may be unavailable.
  }
  return "default-dark";
}

function primaryColour(): string {
  const v = getComputedStyle(document.documentElement).getPropertyValue("--primary").trim();
  return v || "#ffffff";
}

export interface ThemeLook {
  themeId: string;
  primary: string;
  /** Black text and a white glow on the primary colour. */
  lightPrimary: boolean;
}

export function themeLook(given?: string | null): ThemeLook {
  const themeId = currentThemeId(given);
  const primary = primaryColour();
  // The theme writes the text colour that reads on its primary colour.
  const onPrimary = getComputedStyle(document.documentElement).getPropertyValue("--primary-foreground").trim().toLowerCase();
  const lightPrimary = onPrimary ? onPrimary === "#000000" : themeId === "kivo-monochrome" || primary.toLowerCase() === "#ffffff";
  return { themeId, primary, lightPrimary };
}

/** Follows changes of the root element's data-theme. */
export function useThemeLook(given?: string | null): ThemeLook {
  const [look, setLook] = useState(() => themeLook(given));
  useEffect(() => {
    setLook(themeLook(given));
    const obs = new MutationObserver(() => setLook(themeLook(given)));
    obs.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "style"] });
    return () => obs.disconnect();
  }, [given]);
  return look;
}
