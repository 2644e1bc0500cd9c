// A page of a presentation: the live item ("ppt:<presentation>:<page>") names its page.
import { attempt, resolveSlide } from "../resolve";
import type { LiveSnapshot } from "../types";
import { resource, slideStepper, type ContentKind, type KindDeps, type SlideList } from "./rule";
import { isKind, KINDS } from "../../content/kinds";

function livePresentation(s: LiveSnapshot): string {
  return s.liveItem.startsWith("ppt:") ? s.liveItem.split(":")[1] ?? "" : "";
}

async function presentationCount(deps: KindDeps, id: string): Promise<number | null> {
  if (!id) return null;
  const p = await attempt(() => deps.presentations.getPresentationById(id));
  return p && Number.isFinite(p.slideCount) ? p.slideCount : null;
}

const pptSlides: SlideList = {
  tabItem: (s) => s.selectedContextId || livePresentation(s),
  async count(deps, s, presentation) {
    const live = isKind(s.liveTab, KINDS.slide) && livePresentation(s) === presentation;
    return { count: await presentationCount(deps, presentation), live, item: presentation };
  },
  // A live slide whose item names no presentation has no known count: it does not step forward.
  liveCount: (deps, s) => presentationCount(deps, livePresentation(s)),
  previewId: (presentation, n) => `ppt:${presentation}:${n}`,
};

export const slide: ContentKind = {
  id: KINDS.slide.type,
  resolve: async (deps, _s, id, n) => (id.startsWith("ppt:") ? resolveSlide(deps, id, n) : null),
  async refresh(deps, s) {
    if (!s.liveItem.startsWith("ppt:")) return { content: null, text: "" };
    const content = await resolveSlide(deps, s.liveItem, s.liveSlide);
    if (!content) return { content: null, text: "" };
    return { content, text: content.slideType === "video" ? content.videoTitle || "Video Slide" : "PowerPoint Slide" };
  },
  async atSlide(deps, s, i) {
    const presentation = livePresentation(s);
    if (!isKind(s.liveTab, KINDS.slide) || !presentation) return null;
    try {
      const item = `ppt:${presentation}:${i}`;
      const resolved = await resolveSlide(deps, item, i, true);
      if (resolved) return { liveItem: item, previewItem: item, resolvedContent: resolved, previewResolvedContent: resolved };
    } catch (e) {
      deps.logger.warn("[App] Failed to resolve PowerPoint slide for broadcast", String(e));
    }
    return null;
  },
  slides: pptSlides,
  ...slideStepper(pptSlides),
  activity: resource,
  tab: { context: {} },
};
