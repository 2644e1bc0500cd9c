// Change notices of the page's services: each service keeps one of these and announces every
// change once, through it; whoever cares subscribes. A listener that throws is logged and does not
// keep the notice from the others.

export type NoticeListener<N> = (notice: N) => void;

export class Notices<N> {
  private readonly listeners = new Set<NoticeListener<N>>();

  constructor(private readonly name: string) {}

  /** Calls `listener` with every later notice; answers the unsubscribe. */
  subscribe(listener: NoticeListener<N>): () => void {
    // The same function subscribed twice still hears a notice once per subscription.
    const own: NoticeListener<N> = (n) => listener(n);
    this.listeners.add(own);
    return () => {
      this.listeners.delete(own);
    };
  }

  announce(notice: N): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(notice);
      } catch (e) {
        console.error(`[${this.name}] A change listener failed:`, e);
      }
    }
  }
}

/** A window event the pages exchange, made from one notice; none when the notice has no such event. */
export type WindowEventOf<N> = (notice: N) => readonly { name: string; detail?: unknown }[];

/**
 * Hands a service's notices on as the window events the page's other parts and outside hooks
 * know them by: the one place such an event is raised. Answers the remover.
 */
export function relayToWindow<N>(
  source: { subscribe(listener: NoticeListener<N>): () => void },
  events: WindowEventOf<N>,
  target: EventTarget | undefined = typeof window === "undefined" ? undefined : window,
): () => void {
  if (!target) return () => {};
  return source.subscribe((notice) => {
    for (const { name, detail } of events(notice)) {
      target.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
    }
  });
}
