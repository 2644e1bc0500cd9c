import { expect, test } from "vitest";
import { cancelTask, installPageTasks, nextTask, queueTask } from "./pageTask";

type Immediate = { setImmediate?: (fn: () => void) => number; clearImmediate?: (id: number) => void };

test("page tasks run later, in the order queued, unheard by the window's other listeners, and a cancelled one never", async () => {
  const ran: string[] = [];
  const heard: unknown[] = [];
  const listener = (e: MessageEvent) => heard.push(e.data);
  window.addEventListener("message", listener);
  const w = window as unknown as Window & Immediate;
  const own = w.setImmediate;
  try {
    // A page that has a setImmediate keeps it; one that lacks it gets the page tasks.
    w.setImmediate = own ?? (() => 0);
    const kept = w.setImmediate;
    installPageTasks(window);
    expect(w.setImmediate).toBe(kept);
    delete w.setImmediate;
    installPageTasks(window);
    queueTask(() => ran.push("a"));
    const b = w.setImmediate!(() => ran.push("b"));
    const c = queueTask(() => ran.push("c"));
    w.setImmediate!(() => ran.push("d"));
    w.clearImmediate!(b);
    cancelTask(c);
    expect(ran).toEqual([]);
    await nextTask();
    await nextTask();
    expect(ran).toEqual(["a", "d"]);
    expect(heard).toEqual([]);
  } finally {
    window.removeEventListener("message", listener);
    if (own) w.setImmediate = own;
    else delete w.setImmediate;
  }
});
