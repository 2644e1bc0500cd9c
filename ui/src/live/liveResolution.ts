// The live model's look-ups of what it shows: the preview's item after a change of the preview
// side, and the live item again after its content may have changed (an edit, a translation).
// A newer look-up of the same side wins over an older one that ends later.
import { reResolveLive, resolveContent } from "./kinds";
import { previewKey, VOICE_LATCH_MS, type ModelCore, type Patch } from "./modelCore";
import { normalizeForCompare } from "./resolve";
import type { ContentRecord } from "./types";
import { isVerseContent } from "../content/records";

export class Resolutions {
  private previewToken = 0;
  private liveToken = 0;

  constructor(
    private readonly core: ModelCore,
    /** When the voice last put a verse live: its latch keeps the look-up from overwriting it. */
    private readonly lastVoiceProjection: () => number,
  ) {}

  /** Looks the preview's item up; the result stands only while no newer preview look-up began. */
  async preview(): Promise<void> {
    const core = this.core;
    const token = ++this.previewToken;
    const { activeTab, previewItem, previewSlide } = core.state();
    const resolvedFor = previewKey(activeTab, previewItem);
    if (!previewItem) {
      if (core.state().previewResolvedContent !== null || core.state().previewResolvedFor !== resolvedFor) {
        core.update({ previewResolvedContent: null, previewResolvedFor: resolvedFor });
      }
      return;
    }
    // Content sent from a phone brings its own preview; without it (a draft the workspace brought
    // back after a restart) there is nothing to show.
    if (previewItem === "remote-draft") {
      if (core.state().previewResolvedFor !== resolvedFor) core.update({ previewResolvedFor: resolvedFor });
      return;
    }
    try {
      const { resolved } = await resolveContent(core.services, core.state(), activeTab, previewItem, previewSlide);
      if (token !== this.previewToken) return;
      const done: Patch = core.state().previewResolvedFor === resolvedFor ? {} : { previewResolvedFor: resolvedFor };
      // A verse staged by voice already carries its own preview content; the same content again is no change.
      if (core.state().voicePreviewStaged || normalizeForCompare(resolved, true) === normalizeForCompare(core.state().previewResolvedContent, true)) {
        if (done.previewResolvedFor !== undefined) core.update(done);
        return;
      }
      core.update({ ...done, previewResolvedContent: resolved });
    } catch (e) {
      core.services.logger.error("[App] Failed resolving preview content", String(e));
      if (token === this.previewToken) core.update({ previewResolvedFor: resolvedFor });
    }
  }

  /** Resolves the live item again and publishes when its content changed. */
  async live(): Promise<void> {
    const core = this.core;
    const token = ++this.liveToken;
    const start = core.state();
    const { logger } = core.services;
    if (start.liveItem === "remote-draft") {
      logger.info("[App] Skipping background database resolution for Fast-Lane remote-draft");
      return;
    }
    if (!start.liveItem) return;
    const { content, text } = await reResolveLive(core.services, start);
    // A newer live item has taken over: its own resolution decides.
    if (token !== this.liveToken) return;
    const s = core.state();
    if (s.liveItem === "remote-draft") return;
    // The show ended meanwhile (an output closed): nothing to bring back.
    if (!s.isProjecting && start.isProjecting) return;
    if (core.now() - this.lastVoiceProjection() < VOICE_LATCH_MS) {
      if (!content) {
        logger.info("[App] Sync latch active: skipping background resolution overwrite (null)");
        return;
      }
      const a = isVerseContent(s.resolvedContent) ? s.resolvedContent.verse : undefined;
      const b = isVerseContent(content) ? content.verse : undefined;
      if (a && b &&
          a.book === b.book && a.chapter === b.chapter && a.verse === b.verse) {
        logger.info("[App] Sync latch active: voice content already matches, skipping duplicate background overwrite");
        return;
      }
    }
    if (!content) {
      if (s.isProjecting && !s.isClear && s.resolvedContent) {
        logger.info("[App] Preserving active live projection: background resolver produced null");
      }
      return;
    }
    if (normalizeForCompare(content) === normalizeForCompare(s.resolvedContent)) return;
    const record: ContentRecord = { ...content, version: core.now(), slide: s.liveSlide };
    core.publish({
      resolvedContent: record,
      liveVersion: s.liveVersion + 1,
      liveOverrideText: text ? text : s.liveOverrideText,
    });
  }
}
