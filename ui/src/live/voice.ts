// Verses the voice features put on screen: the console takes them over as its live Bible item.
import type { LiveModel } from "./model";
import { OPERATOR_PRIORITY_MS } from "./model";
import type { ShownVerse } from "../content/shown";
import type { VerseContent } from "../content/records";

export interface VoiceProjectionPayload {
  type: "bible";
  resolvedContent: VerseContent & { verse: ShownVerse };
  liveOverrideText?: string;
  liveItem: string;
  forceInstant?: boolean;
  /** The verse has been sent to the outputs already; the console only takes it over. */
  alreadyProjected?: boolean;
}

/** Sends a verse to the outputs at once, as live content; `instant` skips the transition. */
export type VerseProjector = (verse: ShownVerse, instant: boolean) => void;

/**
 * Puts a voice projection live unless the operator, working in the console with the hub in the
 * background, acted by hand within the last 4 s. Answers whether it went live.
 */
export function projectVoicePayload(model: LiveModel, payload: VoiceProjectionPayload, project: VerseProjector): boolean {
  const { logger } = model.services;
  const s = model.getSnapshot();
  const now = model.now();
  if (s.voiceHubInBackground && (now - model.lastManualProjection < OPERATOR_PRIORITY_MS || now - model.lastManualInteraction < OPERATOR_PRIORITY_MS)) {
    logger.warn(`[VoiceMode] Background voice projection ignored: operator manual action active in Native Mode within ${OPERATOR_PRIORITY_MS}ms`);
    return false;
  }
  const raw = payload.resolvedContent?.verse;
  const verse = raw
    ? { ...raw, translation: raw.translation || raw.version || "KJV", version: raw.version || raw.translation || "KJV" }
    : undefined;
  const content: VerseContent = { ...payload.resolvedContent, type: "bible", verse };
  const overrideText = payload.liveOverrideText ?? "";
  const instant = payload.forceInstant === true;
  // Noted first: the background resolver leaves a verse the voice just put live alone.
  model.lastVoiceProjection = now;
  model.applyLive({
    isProjecting: true,
    resolvedContent: content,
    liveOverrideText: overrideText,
    liveItem: payload.liveItem,
    liveTab: "bible",
    isClear: false,
    isInstant: instant,
    previewItem: payload.liveItem,
    activeTab: "bible",
    previewOverrideText: overrideText,
    previewResolvedContent: content,
    voicePreviewStaged: false,
  });
  if (!payload.alreadyProjected && verse) project(verse, instant);
  return true;
}
