// The game canvas's scale: the fixed base size fitted into its parent.
import type { GameMode } from "./sync";

export const BASE_WIDTH = 1280;
export const BASE_HEIGHT = 720;
export const PREVIEW_FACTOR = 0.85;

/**
 * The fitted scale; the preview draws 15 % smaller; a result that is not positive becomes 0.01; a
 * missing or zero-size parent keeps the last scale.
 */
export function gameScale(
  parent: { width: number; height: number } | null,
  mode: GameMode,
  last: number,
  baseWidth = BASE_WIDTH,
  baseHeight = BASE_HEIGHT,
): number {
  if (!parent || !parent.width || !parent.height) return last;
  let s = Math.min(parent.width / baseWidth, parent.height / baseHeight);
  if (mode === "preview") s *= PREVIEW_FACTOR;
  return s > 0 && Number.isFinite(s) ? s : 0.01;
}
