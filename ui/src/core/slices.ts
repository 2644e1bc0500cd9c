// Long loops over a large library run in slices: after each `budgetMs` of work the page's thread
// gets a turn (input, painting) before the loop goes on. A message to the page's own port is the
// turn: unlike a timer, it is not held back while the window is hidden.

/** Resolves in a later task of the page's thread, after the tasks waiting now. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export interface Slices {
  /** Whether this slice has used its budget (cheap: call it every step). */
  due(): boolean;
  /** Gives the thread its turn and starts the next slice. */
  next(): Promise<void>;
}

export function slices(budgetMs: number, now: () => number = () => performance.now()): Slices {
  let start = now();
  return {
    due: () => now() - start >= budgetMs,
    async next() {
      await nextTask();
      start = now();
    },
  };
}
