// Drawing an AI slide on a canvas: the background picture to cover, the overlay gradient, and the
// headline and subtitle laid out by slideLayout. Also the template pictures scaled down to the
// references the image model is sent.
import "@fontsource/poppins/400.css";
import "@fontsource/poppins/700.css";
import { canvasFor, type CaptionPosition, type SlideTemplate } from "./slideTemplates";
import { layoutSlide, SCRIM_FILL, type TextBlock } from "./slideLayout";

const REFERENCE_WIDTH = 1024;

export function loadImage(src: string, error = `Failed to load ${src}`, crossOrigin = false): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    if (crossOrigin) img.crossOrigin = "anonymous";
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(error));
    img.src = src;
  });
}

/** The size a reference is drawn at: at most 1024 px wide, never enlarged. */
export function referenceSize(width: number, height: number): { width: number; height: number } {
  const f = Math.min(1, REFERENCE_WIDTH / width);
  return { width: Math.round(width * f), height: Math.round(height * f) };
}

export interface ReferenceLog {
  warn(message: string, data?: unknown): void;
}

/** The template's pictures as JPEG data URLs, in order; one that fails to load is left out. */
export async function loadReferences(paths: string[], log: ReferenceLog = console): Promise<string[]> {
  const loaded = await Promise.all(
    paths.map(async (path) => {
      try {
        const img = await loadImage(path);
        const size = referenceSize(img.naturalWidth, img.naturalHeight);
        const canvas = document.createElement("canvas");
        canvas.width = size.width;
        canvas.height = size.height;
        const ctx = canvas.getContext("2d");
        if (!ctx) return null;
        ctx.drawImage(img, 0, 0, size.width, size.height);
        return canvas.toDataURL("image/jpeg", 0.8);
      } catch (e) {
        log.warn("[AiSlideService] Failed to load template reference:", e instanceof Error ? e.message : e);
        return null;
      }
    }),
  );
  return loaded.filter((r): r is string => r !== null);
}

/** Waits for the template's web font (Poppins ships with the page) so the canvas measures it. */
async function fontsReady(fonts: string[], sample: string): Promise<void> {
  const set = typeof document !== "undefined" ? document.fonts : undefined;
  if (!set?.load) return;
  await Promise.all(fonts.map((f) => set.load(f, sample).catch(() => [])));
}

export interface ComposeOverrides {
  position?: CaptionPosition;
  upper?: boolean;
}

/** One finished slide as a JPEG data URL. */
export async function composeSlideImage(
  backgroundUrl: string,
  caption: string,
  template: SlideTemplate,
  subtitle?: string,
  overrides: ComposeOverrides = {},
  aspectRatio = "16:9",
): Promise<string> {
  const { width, height } = canvasFor(aspectRatio);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Canvas 2D context unavailable");
  const style = template.caption;

  try {
    const img = await loadImage(backgroundUrl, "Failed to load slide background image", true);
    const scale = Math.max(width / img.naturalWidth, height / img.naturalHeight);
    const w = img.naturalWidth * scale;
    const h = img.naturalHeight * scale;
    ctx.drawImage(img, (width - w) / 2, (height - h) / 2, w, h);
  } catch {
    ctx.fillStyle = SCRIM_FILL[style.scrim];
    ctx.fillRect(0, 0, width, height);
  }

  const heavy = `${style.weight} 150px ${style.font}`;
  const light = `${Math.max(400, style.weight - 300)} 60px ${style.font}`;
  await fontsReady([heavy, light], `${caption} ${subtitle ?? ""}`);

  const measure = (font: string, text: string) => {
    ctx.font = font;
    return ctx.measureText(text).width;
  };
  const layout = layoutSlide({ width, height, caption, subtitle, style, position: overrides.position, upper: overrides.upper }, measure);

  const gradient = ctx.createLinearGradient(0, 0, 0, height);
  for (const stop of layout.gradient) gradient.addColorStop(stop.offset, stop.color);
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, width, height);

  ctx.textAlign = layout.textAlign;
  ctx.textBaseline = "alphabetic";
  ctx.shadowColor = layout.shadow.color;
  ctx.shadowOffsetY = layout.shadow.offsetY;
  let y = layout.baseline;
  const draw = (block: TextBlock) => {
    ctx.font = block.font;
    ctx.fillStyle = block.color;
    ctx.shadowBlur = block.shadowBlur;
    for (const line of block.lines) {
      ctx.fillText(line, layout.x, y);
      y += block.lineHeight;
    }
  };
  draw(layout.headline);
  if (layout.subtitle) {
    y += layout.subtitle.gap;
    draw(layout.subtitle);
  }
  return canvas.toDataURL("image/jpeg", 0.9);
}
