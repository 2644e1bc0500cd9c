// Window measurement → zoom factor and layout classes of the console.

export type OsKind = "windows" | "macos" | "linux";
export type Density = "tiny" | "compact" | "comfortable";
export type ScreenSize = "ten" | "twelve" | "thirteen" | "large";
export type HeightTier = "tiny" | "short" | "medium" | "tall";

export interface DisplayDensity {
  os: OsKind;
  zoom: number;
  density: Density;
  effectiveWidth: number;
  effectiveHeight: number;
  windowWidth: number;
  windowHeight: number;
  screenSize: ScreenSize;
  heightTier: HeightTier;
  isShort: boolean;
}

export const DESIGN_WIDTH = 1360;
export const DESIGN_HEIGHT = 800;
export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 1;

export const DEFAULT_DENSITY: DisplayDensity = {
  os: "windows",
  zoom: 1,
  density: "comfortable",
  effectiveWidth: DESIGN_WIDTH,
  effectiveHeight: DESIGN_HEIGHT,
  windowWidth: DESIGN_WIDTH,
  windowHeight: DESIGN_HEIGHT,
  screenSize: "large",
  heightTier: "tall",
  isShort: false,
};

export function detectOs(userAgent: string, platform: string): OsKind {
  const text = `${userAgent} ${platform}`.toLowerCase();
  if (text.includes("win")) return "windows";
  if (text.includes("mac") || text.includes("darwin")) return "macos";
  return "linux";
}

export function densityOf(w: number): Density {
  return w < 900 ? "tiny" : w < 1180 ? "compact" : "comfortable";
}

export function screenSizeOf(w: number, h: number): ScreenSize {
  if (w < 1300 && h < 800) return "ten";
  if (w < 1380 && h < 860) return "twelve";
  if (w < 1490) return "thirteen";
  return "large";
}

export function heightTierOf(h: number): HeightTier {
  return h < 520 ? "tiny" : h < 620 ? "short" : h < 850 ? "medium" : "tall";
}

/** Zoom that fits the design size into a window of w × h (at zoom 1). */
export function fitZoom(w: number, h: number): number {
  const fit = Math.min(w / DESIGN_WIDTH, h / DESIGN_HEIGHT);
  if (!Number.isFinite(fit)) return MAX_ZOOM;
  const rounded = Math.round(fit * 100) / 100;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, rounded));
}

function record(os: OsKind, zoom: number, w: number, h: number): DisplayDensity {
  const heightTier = heightTierOf(h);
  return {
    os,
    zoom,
    density: densityOf(w),
    effectiveWidth: Math.round(w / zoom),
    effectiveHeight: Math.round(h / zoom),
    windowWidth: w,
    windowHeight: h,
    screenSize: screenSizeOf(w, h),
    heightTier,
    isShort: heightTier === "short" || heightTier === "tiny",
  };
}

/** The first render's record: no zoom yet, the window's inner size as it is. */
export function initialDensity(os: OsKind, innerWidth: number, innerHeight: number): DisplayDensity {
  return record(os, 1, Math.round(innerWidth), Math.round(innerHeight));
}

/**
 * Recomputes from the inner size seen under `appliedZoom`: W and H are the size
 * the window has at zoom 1.
 */
export function computeDensity(
  os: OsKind,
  innerWidth: number,
  innerHeight: number,
  appliedZoom: number,
): DisplayDensity {
  const w = Math.round(innerWidth * appliedZoom);
  const h = Math.round(innerHeight * appliedZoom);
  return record(os, fitZoom(w, h), w, h);
}

export function sameDensity(a: DisplayDensity, b: DisplayDensity): boolean {
  return (Object.keys(a) as (keyof DisplayDensity)[]).every((k) => a[k] === b[k]);
}
