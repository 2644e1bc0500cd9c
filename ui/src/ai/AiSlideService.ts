// The AI slides: a pasted text broken down into a storyboard of slide specs (by the AI chat, or
// by a heuristic split without a key or when the chat gives nothing usable), and a storyboard
// rendered into a picture presentation: a background per slide from the image model (through the
// core's image command, which holds the key), the headline and subtitle drawn over it.
import { ipc, type IpcRenderer } from "../bridge";
import type { Presentation } from "../content/records";
import { readAiSettings, type AiSettings } from "../settings/aiSettings";
import { aiService as sharedAiService, type AIService, type AILogger } from "./AIService";
import { aiFailureText } from "./aiFailure";
import { composeSlideImage, loadReferences } from "./slideCompose";
import { canvasFor, MAX_SLIDES, templateById, templatePictures, type SlideSpec, type SlideTemplate } from "./slideTemplates";

const TAG = "[AiSlideService]";
export const NO_SLIDES_KEY_TEXT = "AI slides need an AI key: add one in Settings → AI Service";
export const NO_HEADING_TEXT = "Add at least one slide with a heading.";
export const NO_SLIDES_TEXT = "No slides could be generated.";
export const INVALID_IMAGE_TEXT = "Image model did not return a valid image.";
export const NO_BRIDGE_TEXT = "IPC bridge is not available.";
export const EMPTY_CONTENT_TEXT = "Please enter or paste some content first.";
/**
 * The most of an image answer a slide can use: a full-size background as a base64 data URL is a
 * few megabytes; the core refuses a larger answer unread.
 */
export const IMAGE_ANSWER_BYTES = 32 * 1024 * 1024;

/** A run that made no slide because the image request failed: the usual no-slides words, then why. */
export const noSlidesBecause = (reason: string) => `${NO_SLIDES_TEXT} The AI service could not make a background: ${reason}`;

export interface SlideProgress {
  current: number;
  total: number;
  stage: "generating" | "compositing" | "saving";
}

export interface GenerationResult {
  presentation: Presentation;
  generated: number;
  requested: number;
}

export interface BreakdownOptions {
  /** A number of slides, or anything else for the model to decide. */
  targetCount?: unknown;
  maxSlides?: number;
}

/** A storyboard and where it came from: the AI's answer, or the basic split of the text and why. */
export interface Breakdown {
  slides: SlideSpec[];
  source: "ai" | "split";
  /** Why the basic split was used: the failure's text, or that the answer held no slides. */
  reason?: string;
}

export const SPLIT_TEXTS = {
  noKey: "no AI key is stored",
  noSlides: "its answer held no slides",
} as const;

export interface AiSlideDeps {
  bridge?: () => IpcRenderer | undefined;
  settings?: () => Promise<AiSettings>;
  /** Where a finished deck is stored (the library's presentation store). */
  presentations: { createFromImages(name: string, images: string[]): Promise<Presentation> };
  compose?: typeof composeSlideImage;
  loadReferences?: (paths: string[]) => Promise<string[]>;
  ai?: Pick<AIService, "updateConfig" | "chat">;
  log?: AILogger;
  newRequestId?: () => string;
}

// ---- The breakdown ----

/** The breakdown's slide limit: 10 when absent, else clamped to 1…10. */
export function breakdownLimit(maxSlides: number | undefined): number {
  if (typeof maxSlides !== "number" || Number.isNaN(maxSlides)) return MAX_SLIDES;
  return Math.min(MAX_SLIDES, Math.max(1, Math.floor(maxSlides)));
}

export function countLine(targetCount: unknown, limit: number): string {
  if (typeof targetCount === "number" && targetCount > 0) return `Generate EXACTLY ${Math.min(Math.floor(targetCount) || 1, limit)} slides.`;
  return `Understand the content, identify the key structural points, and decide the optimal number of slides between 1 and ${limit} (never exceed ${limit}).`;
}

export function breakdownInstructions(targetCount: unknown, limit: number): string {
  return [
    "You are an expert presentation designer and storyteller for a church and worship context.",
    "The user provides unstructured raw content (sermon notes, scripture passage, announcement, study notes, or talk points).",
    "Analyze and understand the overall message, context, and narrative progression.",
    countLine(targetCount, limit),
    "",
    "For EACH slide, create:",
    "- CAPTION: A bold, punchy, high-impact headline for the slide (3 to 8 words). Will be projected in big bold letters.",
    '- SUBTITLE: A short supporting sentence or scripture reference (max 14 words), or "" if none needed.',
    "- VISUAL_PROMPT: A vivid artistic description of an atmospheric background image (lighting, mood, symbolism, nature, architectural elements). CRITICAL: Strictly NO text, NO words, NO letters in the visual prompt description.",
    "",
    "Respond with ONLY a JSON object:",
    '{"slides":[{"index":1,"caption":"...","subtitle":"...","visualPrompt":"..."}]}',
  ].join("\n");
}

const tryJson = (text: string): { ok: true; value: unknown } | { ok: false } => {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
};

/** The JSON of an answer: the whole text, else the span from the first opener that closes to its last closer. */
function answerJson(answer: string): unknown {
  const whole = tryJson(answer);
  if (whole.ok) return whole.value;
  for (let i = 0; i < answer.length; i++) {
    const c = answer[i];
    if (c !== "{" && c !== "[") continue;
    const last = answer.lastIndexOf(c === "{" ? "}" : "]");
    if (last <= i) continue;
    const span = tryJson(answer.slice(i, last + 1));
    return span.ok ? span.value : undefined;
  }
  return undefined;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const textOf = (v: unknown): string | undefined => (typeof v === "string" ? v.trim() : undefined);

/** The slides of a model's answer (at most `limit`), possibly none. */
export function parseBreakdown(answer: string, limit: number): SlideSpec[] {
  const parsed = answerJson(answer);
  const list = Array.isArray(parsed) ? parsed : isObject(parsed) && Array.isArray(parsed.slides) ? parsed.slides : [];
  const out: SlideSpec[] = [];
  list.slice(0, Math.max(0, limit)).forEach((el: unknown, p: number) => {
    if (!isObject(el)) return;
    const caption = textOf(el.caption) ?? textOf(el.heading) ?? `Slide ${p + 1}`;
    if (!caption) return;
    const subtitle = textOf(el.subtitle) || undefined;
    const visual = textOf(el.visualPrompt);
    out.push({
      index: p + 1,
      caption,
      ...(subtitle ? { subtitle } : {}),
      visualPrompt: visual || `${caption}. Atmospheric church worship background, cinematic lighting. No text.`,
    });
  });
  return out;
}

/** Cut to n characters; a cut inside words loses its last piece and the space before it, for "…". */
export function cutText(text: string, n: number): string {
  if (text.length <= n) return text;
  const cut = text.slice(0, n);
  if (!/\s/.test(cut)) return cut;
  return cut.replace(/\s+\S*$/, "") + "…";
}

const BLOCK_BREAK = /\r?\n\r?\n|\r?\n(?=[#*•-]|\d+\.)/;
const MARKERS = [/^#+\s*/, /^\d+[.)]\s*/, /^[•*-]\s*/, /^(?:point|chapter|part)\s*\d+:\s*/i];

function withoutMarker(line: string): string {
  for (const m of MARKERS) if (m.test(line)) return line.replace(m, "");
  return line;
}

/** The heuristic storyboard: blocks at blank lines and list or heading markers. */
export function fallbackBreakdown(text: string, limit: number): SlideSpec[] {
  let blocks = text.split(BLOCK_BREAK).map((b) => b.trim()).filter(Boolean);
  if (blocks.length === 0) blocks = [text.trim()];
  return blocks.slice(0, Math.max(1, limit)).map((block, i) => {
    const lines = block.split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
    const heading = cutText(withoutMarker(lines[0] ?? `Slide ${i + 1}`).trim(), 60);
    const subtitle = cutText(lines.slice(1).join(" "), 100);
    return {
      index: i + 1,
      caption: heading || `Slide ${i + 1}`,
      ...(subtitle ? { subtitle } : {}),
      visualPrompt: `${heading}. Worship presentation background, ethereal atmospheric lighting, clear space for text overlay. No text.`,
    };
  });
}

// ---- The generator ----

const IMAGE_TYPES: Record<string, (b: string) => boolean> = {
  png: (b) => b.startsWith("\x89PNG\r\n\x1a\n"),
  jpeg: (b) => b.startsWith("\xff\xd8\xff"),
  webp: (b) => b.startsWith("RIFF") && b.slice(8, 12) === "WEBP",
};

/** A PNG, JPEG or WebP data URL whose base64 decodes to a picture of that type. */
export function isImageDataUrl(reply: unknown): reply is string {
  if (typeof reply !== "string") return false;
  const m = /^data:image\/(png|jpeg|webp);base64,([A-Za-z0-9+/]+={0,2})$/.exec(reply);
  if (!m || m[2].length % 4 !== 0) return false;
  try {
    return IMAGE_TYPES[m[1]](atob(m[2].slice(0, 16)));
  } catch {
    return false;
  }
}

/** A failure of the image command itself, as opposed to one this page raised. */
class CommandRejected extends Error {}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : typeof e === "string" ? e : String(e));

export function presentationName(specs: SlideSpec[]): string {
  const stem = (specs[0]?.caption ?? "").replace(/"/g, "").trim().slice(0, 40);
  return `${stem || "AI Slides"} (AI)`;
}

export function backgroundPrompt(spec: SlideSpec, template: SlideTemplate, aspectRatio: string, withReferences: boolean): string {
  const refs = withReferences
    ? " The attached images are sample slides from the chosen design template — closely match their visual style, palette, layout language and mood."
    : "";
  return (
    `A ${canvasFor(aspectRatio).phrase} background image for a presentation slide. ${spec.visualPrompt}. Style: ${template.promptStyle}.${refs}` +
    " Absolutely no text, no words, no letters, no captions in the image. Composition with clear space for a title overlay."
  );
}

let requestCounter = 0;
const defaultRequestId = () =>
  `ai-slide-${typeof crypto !== "undefined" && crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${++requestCounter}`}`;

export class AiSlideService {
  private readonly bridge: () => IpcRenderer | undefined;
  private readonly settings: () => Promise<AiSettings>;
  private readonly presentations: AiSlideDeps["presentations"];
  private readonly compose: typeof composeSlideImage;
  private readonly references: (paths: string[]) => Promise<string[]>;
  private readonly ai: NonNullable<AiSlideDeps["ai"]>;
  private readonly log: AILogger;
  private readonly newRequestId: () => string;

  constructor(deps: AiSlideDeps) {
    this.bridge = deps.bridge ?? ipc;
    this.settings =
      deps.settings ??
      (() =>
        readAiSettings({
          bridge: this.bridge,
          onKeyReadFailure: (e) => this.log.warn(`${TAG} Failed to read settings key:`, messageOf(e)),
          onRecordReadFailure: (e) => this.log.warn(`${TAG} Failed to read the AI settings; the defaults stand:`, messageOf(e)),
        }));
    this.presentations = deps.presentations;
    this.compose = deps.compose ?? composeSlideImage;
    this.log = deps.log ?? console;
    this.references = deps.loadReferences ?? ((paths) => loadReferences(paths, this.log));
    this.ai = deps.ai ?? sharedAiService;
    this.newRequestId = deps.newRequestId ?? defaultRequestId;
  }

  /** Whether an AI key is stored (the page never sees the key itself). */
  async ready(): Promise<boolean> {
    return (await this.settings()).key.present;
  }

  async breakdownContent(text: string, options: BreakdownOptions = {}): Promise<SlideSpec[]> {
    return (await this.breakdown(text, options)).slides;
  }

  /** The breakdown, saying whether the AI made it or the basic split stood in (and why). */
  async breakdown(text: string, options: BreakdownOptions = {}): Promise<Breakdown> {
    const content = text.trim();
    if (!content) throw new Error(EMPTY_CONTENT_TEXT);
    const limit = breakdownLimit(options.maxSlides);
    const settings = await this.settings();
    const split = (reason: string): Breakdown => ({ slides: fallbackBreakdown(content, limit), source: "split", reason });
    if (!settings.key.present) return split(SPLIT_TEXTS.noKey);
    try {
      this.ai.updateConfig({ key: settings.key, model: settings.textModel, baseURL: settings.baseURL, referer: settings.referer });
      const answer = await this.ai.chat(`Context / Information:\n\n${content.slice(0, 4000)}`, {
        system: breakdownInstructions(options.targetCount, limit),
        jsonMode: true,
        temperature: 0.6,
        maxTokens: 2000,
      });
      const slides = parseBreakdown(answer, limit);
      if (slides.length > 0) return { slides, source: "ai" };
      return split(SPLIT_TEXTS.noSlides);
    } catch (e) {
      this.log.warn(`${TAG} LLM breakdown failed, using heuristic fallback:`, messageOf(e));
      return split(aiFailureText(e) || "the request failed");
    }
  }

  /** One background from the image model; a reply that is no picture fails the slide. */
  private async generateBackground(
    spec: SlideSpec, template: SlideTemplate, aspectRatio: string, references: string[], model: string, requestId: string,
  ): Promise<string> {
    const bridge = this.bridge();
    if (!bridge) throw new Error(NO_BRIDGE_TEXT);
    let reply: unknown;
    try {
      reply = await bridge.kivo_openrouter_image({
        model,
        prompt: backgroundPrompt(spec, template, aspectRatio, references.length > 0),
        referenceImages: references,
        aspectRatio,
        requestId,
        maxAnswerBytes: IMAGE_ANSWER_BYTES,
      });
    } catch (e) {
      throw new CommandRejected(messageOf(e));
    }
    if (!isImageDataUrl(reply)) throw new Error(INVALID_IMAGE_TEXT);
    return reply;
  }

  /**
   * Renders the slides with a caption (at most 10) and stores them as one picture presentation.
   * `stop`, when given, also ends the image request in flight as soon as it aborts.
   */
  async generateFromSpecs(
    specs: SlideSpec[],
    templateId: string,
    onProgress?: (p: SlideProgress) => void,
    onSlide?: (slide: number, picture: string) => void,
    aspectRatio = "16:9",
    shouldCancel: () => boolean = () => false,
    stop?: AbortSignal,
  ): Promise<GenerationResult> {
    const kept = specs.filter((s) => (s.caption ?? "").trim() !== "").slice(0, MAX_SLIDES);
    if (kept.length === 0) throw new Error(NO_HEADING_TEXT);
    const settings = await this.settings();
    if (!settings.key.present) throw new Error(NO_SLIDES_KEY_TEXT);
    const template = templateById(templateId);
    const requested = kept.length;
    const references = await this.references(templatePictures(template));
    const cancelled = () => shouldCancel() || stop?.aborted === true;

    const finished: string[] = [];
    let failure: unknown = null;
    for (let i = 0; i < kept.length; i++) {
      const s = i + 1;
      const spec = kept[i];
      if (cancelled()) {
        this.log.info(`${TAG} Generation cancelled by user at slide ${s}`);
        break;
      }
      const requestId = this.newRequestId();
      const cancelRequest = () => void this.bridge()?.kivo_ai_cancel({ requestId }).catch(() => undefined);
      stop?.addEventListener("abort", cancelRequest);
      try {
        onProgress?.({ current: s, total: requested, stage: "generating" });
        let background: string;
        try {
          background = await this.generateBackground(spec, template, aspectRatio, references, settings.imageModel, requestId);
        } catch (e) {
          if (cancelled()) break;
          throw e;
        }
        if (cancelled()) break;
        onProgress?.({ current: s, total: requested, stage: "compositing" });
        const picture = await this.compose(background, spec.caption, template, spec.subtitle, {}, aspectRatio);
        finished.push(picture);
        onSlide?.(s, picture);
      } catch (e) {
        failure = e;
        this.log.error(`${TAG} Slide ${s} failed:`, messageOf(e));
        break;
      } finally {
        stop?.removeEventListener("abort", cancelRequest);
      }
    }

    if (finished.length === 0) {
      if (failure instanceof CommandRejected) throw new Error(noSlidesBecause(failure.message));
      if (failure) throw failure instanceof Error ? failure : new Error(messageOf(failure));
      throw new Error(NO_SLIDES_TEXT);
    }
    onProgress?.({ current: finished.length, total: requested, stage: "saving" });
    const presentation = await this.presentations.createFromImages(presentationName(kept), finished);
    return { presentation, generated: finished.length, requested };
  }
}

