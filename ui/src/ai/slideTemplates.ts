// The design templates of the AI slides and the canvas sizes by aspect ratio. Each template has
// sample pictures shipped with the page (scripts/make-slide-templates.sh draws them); the first is
// its thumbnail, and all of them go to the image model as style references.
import { publicAssetUrl } from "../content/mediaLocation";

/** One slide of a storyboard. */
export interface SlideSpec {
  /** The slide's position in the storyboard, from 1. */
  index: number;
  /** The headline; a slide whose caption is blank is not generated. */
  caption: string;
  subtitle?: string;
  /** What the background picture should show. */
  visualPrompt: string;
}

export type Scrim = "dark" | "light";
export type CaptionPosition = "lower" | "center";

export interface CaptionStyle {
  font: string;
  weight: number;
  color: string;
  subColor?: string;
  align: "left" | "center";
  position: CaptionPosition;
  /** The headline is drawn in capitals. */
  upper: boolean;
  scrim: Scrim;
}

export interface SlideTemplate {
  id: string;
  name: string;
  tagline: string;
  /** How many sample pictures it has, and their file extension. */
  samples: number;
  ext: "png" | "jpg";
  promptStyle: string;
  caption: CaptionStyle;
}

const HELVETICA = "'Helvetica Neue', Arial, sans-serif";

/** The built-in templates, in the order shown; the first is the default. */
export const SLIDE_TEMPLATES: readonly SlideTemplate[] = [
  {
    id: "template_1",
    name: "Bold Mono",
    tagline: "Black & white photography, giant headlines",
    samples: 3,
    ext: "png",
    promptStyle:
      "black and white photography, dark charcoal overlay, dramatic monochrome, solid black panels, high contrast, professional and bold, documentary feel",
    caption: { font: HELVETICA, weight: 900, color: "#ffffff", subColor: "#d0d0d0", align: "left", position: "lower", upper: true, scrim: "dark" },
  },
  {
    id: "template_2",
    name: "Editorial",
    tagline: "Minimal dark canvas, fine line art",
    samples: 4,
    ext: "jpg",
    promptStyle:
      "minimalist near-black background, delicate thin white contour line art, generous negative space, restrained elegant editorial design, subtle texture, quiet and premium",
    caption: { font: HELVETICA, weight: 500, color: "#f4f2ee", subColor: "#b8b4ac", align: "left", position: "lower", upper: false, scrim: "dark" },
  },
  {
    id: "template_3",
    name: "Playful Shapes",
    tagline: "Colourful flat illustration on pastel",
    samples: 5,
    ext: "jpg",
    promptStyle:
      "flat vector illustration, colourful isometric geometric shapes in red teal orange and cream, pale blue pastel background, clean bold outlines, cheerful modern graphic design, plenty of clear space",
    caption: { font: HELVETICA, weight: 900, color: "#141414", subColor: "#3a3a3a", align: "left", position: "center", upper: true, scrim: "light" },
  },
  {
    id: "template_4",
    name: "Modern Deck",
    tagline: "Deep teal with warm orange accents",
    samples: 6,
    ext: "jpg",
    promptStyle:
      "deep dark teal background, warm burnt-orange gradient square accents, clean modern corporate design, soft rounded friendly typography aesthetic, balanced composition with clear central space",
    caption: {
      font: "'Poppins', 'Helvetica Neue', Arial, sans-serif", weight: 700, color: "#ffffff", subColor: "#e8875a",
      align: "center", position: "center", upper: false, scrim: "dark",
    },
  },
];

export const DEFAULT_TEMPLATE_ID = SLIDE_TEMPLATES[0].id;

/** The template of that id; an unknown id gives the first. */
export function templateById(id: string | null | undefined): SlideTemplate {
  return SLIDE_TEMPLATES.find((t) => t.id === id) ?? SLIDE_TEMPLATES[0];
}

/** The page addresses of a template's sample pictures, in order. */
export function templatePictures(t: SlideTemplate): string[] {
  return Array.from({ length: t.samples }, (_, i) => publicAssetUrl(`assets/slide-templates/${t.id}/${i + 1}.${t.ext}`));
}

export const templateThumb = (t: SlideTemplate): string => templatePictures(t)[0];

export interface CanvasSize {
  width: number;
  height: number;
  /** How the image prompt names the shape. */
  phrase: string;
}

const CANVAS: Record<string, CanvasSize> = {
  "16:9": { width: 1920, height: 1080, phrase: "16:9 widescreen" },
  "4:3": { width: 1600, height: 1200, phrase: "4:3 standard" },
  "21:9": { width: 2560, height: 1080, phrase: "21:9 ultra-wide cinematic" },
};

/** The canvas of an aspect ratio; any other value gives the widescreen one. */
export function canvasFor(aspectRatio: string | undefined): CanvasSize {
  return (aspectRatio !== undefined && Object.hasOwn(CANVAS, aspectRatio) ? CANVAS[aspectRatio] : undefined) ?? CANVAS["16:9"];
}

/** The most slides of one storyboard or run. */
export const MAX_SLIDES = 10;
