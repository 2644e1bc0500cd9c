// The teleprompter as the console's live panel shows it: panel scale, manual scrolling, the
// progress line and auto-advance of the live song.
import type { Clock } from "../../core/clock";
import type { LiveModel } from "../../live/model";
import { useLiveState } from "../../live/useLive";
import { kindRow } from "../../content/kinds";
import { useTeleprompterAutoAdvance } from "./autoAdvance";
import { TeleprompterView } from "./TeleprompterView";

export function TeleprompterPanel({ model, clock, canChange = true }: { model: LiveModel; clock?: Clock; canChange?: boolean }) {
  const s = useLiveState(model);
  // The lines of the live record, as its kind reads them.
  const content = s.resolvedContent;
  const lyrics = (content && kindRow(content.type)?.lines?.(content)) ?? [];
  const settings = s.projectorStyle?.songStyle?.teleprompter;
  const auto = useTeleprompterAutoAdvance(
    { settings, liveTab: s.liveTab, slideCount: lyrics.length, liveSlide: s.liveSlide, canChange },
    (n) => void model.setLiveSlide(n),
    clock,
  );
  return (
    <TeleprompterView
      lyrics={lyrics}
      activeIndex={s.liveSlide}
      styleSettings={s.projectorStyle}
      overrides={s.liveOverrides}
      onManualInteraction={auto.manual}
      autoAdvanceHeld={auto.held}
      onResume={auto.resume}
    />
  );
}
