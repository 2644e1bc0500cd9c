// Auto-advance of a live song in the teleprompter: one slide every so many seconds, held for ten
// seconds after the operator scrolls or touches the view or moves the slide elsewhere.
import { useEffect, useMemo, useState } from "react";
import { realClock, type Clock, type TimerId } from "../../core/clock";
import { advanceIntervalMs, MANUAL_HOLD_MS, type TeleprompterSettings } from "./teleprompterModel";
import { isKind, KINDS } from "../../content/kinds";

export interface AutoAdvanceInput {
  settings: TeleprompterSettings | null | undefined;
  liveTab: string;
  slideCount: number;
  liveSlide: number;
  /** The panel may change the live slide. */
  canChange: boolean;
}

/** The timer and the hold; `update` is called with every change of its inputs. */
export class AutoAdvance {
  private input: AutoAdvanceInput | null = null;
  private timer: TimerId | null = null;
  private holdTimer: TimerId | null = null;
  private holdUntil = 0;
  private expected: number | null = null;
  private seenSlide: number | null = null;

  constructor(
    private readonly setSlide: (index: number) => void,
    private readonly onHeldChange: (held: boolean) => void = () => {},
    private readonly clock: Clock = realClock,
  ) {}

  get held(): boolean {
    return this.clock.now() < this.holdUntil;
  }

  private running(i = this.input): boolean {
    return !!i && !!i.settings?.enabled && !!i.settings?.autoScroll && isKind(i.liveTab, KINDS.song) && i.slideCount > 0 && i.canChange;
  }

  update(next: AutoAdvanceInput): void {
    const prev = this.input;
    this.input = next;
    const moved = this.seenSlide !== null && next.liveSlide !== this.seenSlide;
    const ours = moved && this.expected === next.liveSlide;
    this.seenSlide = next.liveSlide;
    if (moved && !ours) this.hold();
    if (moved) this.expected = null;
    const changed = !prev || moved || prev.settings?.secondsPerLyric !== next.settings?.secondsPerLyric || this.running(prev) !== this.running(next);
    if (changed) this.schedule();
  }

  /** The operator scrolled or touched the view. */
  manual(): void {
    this.hold();
  }

  /** "Resume auto-scroll": the hold ends now. */
  resume(): void {
    this.holdUntil = 0;
    this.clock.clearTimeout(this.holdTimer);
    this.onHeldChange(false);
    this.schedule();
  }

  dispose(): void {
    this.clock.clearTimeout(this.timer);
    this.clock.clearTimeout(this.holdTimer);
  }

  private hold(): void {
    this.holdUntil = this.clock.now() + MANUAL_HOLD_MS;
    this.clock.clearTimeout(this.holdTimer);
    this.holdTimer = this.clock.setTimeout(() => {
      this.onHeldChange(false);
      this.schedule();
    }, MANUAL_HOLD_MS);
    this.onHeldChange(true);
    this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    this.clock.clearTimeout(this.timer);
    this.timer = null;
    const i = this.input;
    if (!this.running(i) || this.held || !i) return;
    if (i.liveSlide >= i.slideCount - 1) return;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      const now = this.input;
      if (!this.running(now) || this.held || !now || now.liveSlide >= now.slideCount - 1) return;
      this.expected = now.liveSlide + 1;
      this.setSlide(now.liveSlide + 1);
    }, advanceIntervalMs(i.settings));
  }
}

/** Auto-advance for a live panel; answers whether it is held and the two operator actions. */
export function useTeleprompterAutoAdvance(input: AutoAdvanceInput, setSlide: (index: number) => void, clock: Clock = realClock) {
  const [held, setHeld] = useState(false);
  const setter = useMemo(() => ({ current: setSlide }), []); // eslint-disable-line react-hooks/exhaustive-deps
  setter.current = setSlide;
  const advance = useMemo(() => new AutoAdvance((n) => setter.current(n), setHeld, clock), [clock]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => advance.update(input), [advance, input.settings, input.liveTab, input.slideCount, input.liveSlide, input.canChange]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => advance.dispose(), [advance]);
  return { held, manual: () => advance.manual(), resume: () => advance.resume() };
}
