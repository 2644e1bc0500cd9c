// The page-wide progress overlay's state, usable without React.

export interface ProgressState {
  visible: boolean;
  label: string;
  percent?: number;
}

type Subscriber = (s: ProgressState) => void;

const INITIAL: ProgressState = { visible: false, label: "", percent: undefined };
let state: ProgressState = INITIAL;
const subscribers = new Set<Subscriber>();

function set(next: ProgressState): void {
  state = next;
  subscribers.forEach((s) => s(state));
}

export const progressStore = {
  get: (): ProgressState => state,
  subscribe(fn: Subscriber): () => void {
    subscribers.add(fn);
    return () => subscribers.delete(fn);
  },
  show(label: string): void {
    set({ visible: true, label, percent: undefined });
  },
  update(percent: number): void {
    if (!state.visible || !Number.isFinite(percent)) return;
    set({ ...state, percent: Math.min(100, Math.max(0, percent)) });
  },
  hide(): void {
    set(INITIAL);
  },
};

/** One 120 ms step of the shown percent toward the target; it never falls. */
export function nextShownPercent(shown: number, target: number | undefined): number {
  const goal = target ?? Math.min(90, shown + (90 - shown) * 0.08 + 0.4);
  return Math.max(shown, goal);
}
