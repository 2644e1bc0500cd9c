// Long loops over a large library run in slices: after each `budgetMs` of work the page's thread
// gets a turn (input, painting) before the loop goes on. The turn is a page task (see pageTask):
// unlike a timer, it is not held back while the window is hidden.
import { nextTask } from "./pageTask";

export { nextTask };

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
