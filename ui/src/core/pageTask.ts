// A turn of the page's own thread: `queueTask(fn)` runs fn in a later task, after the tasks waiting
// now, as a zero timer would but without a timer's clamping or its throttling while the window is
// hidden. It is a message the window posts to itself. A MessageChannel would do the same, but
// WebKitGTK routes every port message through its network process (a post and a fetch of the
// port's messages, answered there), so each turn would wake the network process's threads and the
// web process's IPC queues; a window's message to itself stays on the page's thread.
//
// React's scheduler takes the page's `setImmediate` when there is one, else a MessageChannel: with
// the one installed here, each render it schedules is one such turn.

type Task = () => void;

const TAG = "kivo-page-task";

interface PageTasks {
  queue(fn: Task): number;
  cancel(id: number): void;
}

const installed = new WeakMap<Window, PageTasks>();

function tasksOf(win: Window): PageTasks {
  const known = installed.get(win);
  if (known) return known;
  const waiting = new Map<number, Task>();
  let next = 1;
  win.addEventListener(
    "message",
    (e: MessageEvent) => {
      // The tag alone marks it (a frame that posts it too only makes a queued task run early).
      if (e.data !== TAG) return;
      // Ours alone: no other listener of the window hears it.
      e.stopImmediatePropagation();
      // One task per message, in the order queued; a cancelled one leaves its message with nothing to run.
      const first = waiting.keys().next();
      if (first.done) return;
      const fn = waiting.get(first.value)!;
      waiting.delete(first.value);
      fn();
    },
    true,
  );
  const tasks: PageTasks = {
    queue(fn) {
      const id = next++;
      waiting.set(id, fn);
      win.postMessage(TAG, "*");
      return id;
    },
    cancel(id) {
      waiting.delete(id);
    },
  };
  installed.set(win, tasks);
  return tasks;
}

/** Runs `fn` in a later task of the page's thread. */
export function queueTask(fn: Task, win: Window = window): number {
  return tasksOf(win).queue(fn);
}

/** Takes back a task that has not run yet. */
export function cancelTask(id: number, win: Window = window): void {
  tasksOf(win).cancel(id);
}

/** Resolves in a later task of the page's thread, after the tasks waiting now. */
export function nextTask(win: Window = window): Promise<void> {
  return new Promise((resolve) => void queueTask(resolve, win));
}

type ImmediateHost = Window & { setImmediate?: unknown; clearImmediate?: unknown };

/** Gives a page without `setImmediate` one made of these turns (for React's scheduler). */
export function installPageTasks(win: Window = window): void {
  const host = win as ImmediateHost;
  if (typeof host.setImmediate === "function") return;
  host.setImmediate = (fn: Task, ...args: unknown[]) => queueTask(() => fn(...(args as [])), win);
  host.clearImmediate = (id: number) => cancelTask(id, win);
}
