// The games' faces, bundled with the pages (latin woff2 only): Baloo 2 800 for display lines,
// Fredoka 400 to 700 for the children's games, DM Mono 400 and 500 for the poll.
import baloo800 from "@fontsource/baloo-2/files/baloo-2-latin-800-normal.woff2";
import fredoka400 from "@fontsource/fredoka/files/fredoka-latin-400-normal.woff2";
import fredoka500 from "@fontsource/fredoka/files/fredoka-latin-500-normal.woff2";
import fredoka600 from "@fontsource/fredoka/files/fredoka-latin-600-normal.woff2";
import fredoka700 from "@fontsource/fredoka/files/fredoka-latin-700-normal.woff2";
import dmMono400 from "@fontsource/dm-mono/files/dm-mono-latin-400-normal.woff2";
import dmMono500 from "@fontsource/dm-mono/files/dm-mono-latin-500-normal.woff2";

export const DISPLAY_FACE = "'Baloo 2', 'Fredoka', system-ui, sans-serif";
export const ROUND_FACE = "'Fredoka', system-ui, sans-serif";
export const MONO_FACE = "'DM Mono', ui-monospace, monospace";
export const EMOJI_FACE = "'Noto Color Emoji'";

const FACES: [family: string, weight: number, url: string][] = [
  ["Baloo 2", 800, baloo800],
  ["Fredoka", 400, fredoka400],
  ["Fredoka", 500, fredoka500],
  ["Fredoka", 600, fredoka600],
  ["Fredoka", 700, fredoka700],
  ["DM Mono", 400, dmMono400],
  ["DM Mono", 500, dmMono500],
];

/** The faces' rules, latin range only. */
export function faceRules(): string {
  return FACES.map(
    ([family, weight, url]) =>
      `@font-face{font-family:'${family}';font-style:normal;font-weight:${weight};font-display:swap;src:url(${JSON.stringify(url)}) format('woff2');unicode-range:U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD;}`,
  ).join("\n");
}

/** Adds the faces to the page once. */
export function installGameFaces(doc: Document = document): void {
  if (doc.getElementById("kivo-game-faces")) return;
  const style = doc.createElement("style");
  style.id = "kivo-game-faces";
  style.textContent = faceRules();
  doc.head.appendChild(style);
}
