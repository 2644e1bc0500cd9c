// Content going live from the console: an item put live at once (a double click, a phone, a
// step onto another item) and the preview's item taken live, each with its activity entry.
import { kindFor, kindOfContent, resolveContent, type LiveStart } from "./kinds";
import type { ModelCore, Patch } from "./modelCore";
import type { ContentRecord, LiveSnapshot } from "./types";
import { tabRow } from "../content/kinds";

/** The row of a record's own kind (its type exactly). */
const rowOf = (c: ContentRecord | null) => tabRow(c?.type);

/** The activity entry of content going live. */
function logProjection(core: ModelCore, action: string, content: ContentRecord | null, id: string): void {
  const entry = content ? kindOfContent(content)?.activity(content, id) : undefined;
  core.logLiveEvent(action, entry?.detail ?? "Resource", entry?.kind ?? "system");
}

/** Content that may only be previewed (audio) is held back with the log line. */
function previewOnly(core: ModelCore, content: ContentRecord | null): boolean {
  if (!content || !kindOfContent(content)?.previewOnly?.(content)) return false;
  core.services.logger.info("[App] Audio restricted to preview only, blocking Go Live");
  return true;
}

/** The preview's backgrounds, as the live side takes them. */
function liveBackgrounds(s: LiveSnapshot): Patch {
  const patch: Patch = {};
  if (s.previewBgImage || s.previewBgVideo || s.previewBgColor) {
    patch.liveBgImage = s.previewBgImage;
    patch.liveBgVideo = s.previewBgVideo;
    patch.liveBgColor = s.previewBgColor;
  }
  if (s.previewBgAudio) patch.liveBgAudio = s.previewBgAudio;
  return patch;
}

/** Puts an item live at once, its preview following; content that may only be previewed stays. */
export async function quickLive(core: ModelCore, tab: string, id: string, slide: number, loop: boolean): Promise<void> {
  const { resolved, actualTab } = await resolveContent(core.services, core.state(), tab, id, slide, loop);
  if (previewOnly(core, resolved)) return;
  let start: LiveStart = { resolved, liveItem: id, liveSlide: slide, liveTab: resolved ? actualTab : tab, overrideText: "" };
  const kind = kindOfContent(resolved) ?? kindFor(tab, id);
  if (kind?.live) start = await kind.live(core.services, core.state(), start, tab);
  const { liveItem, liveTab, liveSlide, overrideText } = start;
  const patch: Patch = {
    ...liveBackgrounds(core.state()),
    liveItem,
    liveTab,
    liveSlide,
    isProjecting: true,
    liveOverrideText: overrideText,
    liveOverrides: {},
    previewItem: liveItem,
    activeTab: tab,
    previewSlide: liveSlide,
    // A note's preview shows the note itself at its slide; the slide's text is the live side's.
    previewOverrideText: rowOf(start.resolved)?.previewShowsRecord ? "" : overrideText,
    isInstant: false,
    isClear: false,
    isBlackout: false,
    resolvedContent: start.resolved,
    previewResolvedContent: start.resolved,
  };
  // On its own tab, the item going live becomes the tab's selection (a song's list marks it).
  const own = rowOf(start.resolved);
  const context = own && own.type === tab && start.resolved ? own.liveContext?.(start.resolved) : null;
  if (context) Object.assign(patch, core.contextPatch(tab, context));
  logProjection(core, `Projecting ${liveTab}`, start.resolved, id);
  core.publish(patch);
}

/** Puts the preview's item live with its prepared text, overrides and backgrounds. */
export async function goLive(core: ModelCore): Promise<void> {
  core.update({ voicePreviewStaged: false });
  const s = core.state();
  if (!s.previewItem) return;
  const { resolved, actualTab } = await resolveContent(core.services, s, s.activeTab, s.previewItem, s.previewSlide);
  if (previewOnly(core, resolved)) return;
  const now = core.state();
  if (!resolved && !now.previewOverrideText) {
    // An item that shows nothing (gone from its store, or not found) never blanks the outputs.
    core.services.logger.info("[App] Go Live: the preview shows nothing; the outputs keep what they show");
    return;
  }
  const liveTab = resolved ? actualTab : now.activeTab;
  const kind = kindFor(liveTab, now.previewItem);
  // A note without prepared text goes live with its slide's text, as a quick go-live does.
  const prepared = now.previewOverrideText || (resolved ? rowOf(resolved)?.recordText?.(resolved) ?? "" : "");
  const overrideText = kind?.liveText ? kind.liveText(core.services, prepared, now.previewSlide) : prepared;
  logProjection(core, `Go Live: ${liveTab}`, resolved, now.previewItem);
  core.publish({
    ...liveBackgrounds(core.state()),
    liveOverrides: now.previewOverrides,
    liveOverrideText: overrideText,
    liveItem: now.previewItem,
    liveTab,
    liveSlide: now.previewSlide,
    isProjecting: true,
    resolvedContent: resolved,
    isClear: false,
  });
}
