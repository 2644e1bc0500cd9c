// The slide composer and the reference loader on their own, for the browser test to call.
import { composeSlideImage, loadReferences } from "../../../src/ai/slideCompose";
import { templateById, templatePictures } from "../../../src/ai/slideTemplates";

declare global {
  interface Window {
    __slides?: unknown;
  }
}

/** The size of a picture and the colour of one pixel of it. */
async function inspect(url: string, x: number, y: number) {
  const img = new Image();
  img.src = url;
  await img.decode();
  const c = document.createElement("canvas");
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const ctx = c.getContext("2d")!;
  ctx.drawImage(img, 0, 0);
  const [r, g, b] = ctx.getImageData(x, y, 1, 1).data;
  return { width: img.naturalWidth, height: img.naturalHeight, pixel: [r, g, b] };
}

window.__slides = {
  compose: (background: string, caption: string, templateId: string, subtitle?: string, ratio?: string) =>
    composeSlideImage(background, caption, templateById(templateId), subtitle, {}, ratio),
  references: (templateId: string) => loadReferences(templatePictures(templateById(templateId))),
  inspect,
  fontReady: (font: string) => document.fonts.check(font),
};
