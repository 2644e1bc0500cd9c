// Where an import's time goes, for `BENCH_TRACE=1 node bench/presentation_import/run.mjs`:
// the import runs under a Chromium trace; per thread of the page's process (its main thread and
// each PDF renderer) it prints when the thread first and last ran (from the trace's start), its busy
// time, and the kinds of work that took the most of it (self time of the timeline's events).
// BENCH_TRACE=FILE also keeps the trace (it opens in Chromium's performance panel).
import { writeFile } from "node:fs/promises";

const CATEGORIES = ["devtools.timeline", "v8", "v8.execute", "blink", "disabled-by-default-devtools.timeline"];

/** Self time per event name, and busy time, of one thread's complete events. */
function selfTimes(own) {
  own.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  let busy = 0;
  for (const e of own) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur);
    else busy += e.dur;
    const d = e.args?.data ?? {};
    const name = `${e.name}${d.url ? ` ${String(d.url).split("/").pop()}` : ""}`;
    e.name = name;
    self.set(name, (self.get(name) ?? 0) + e.dur);
    stack.push(e);
  }
  return { self, busy };
}

/** Runs `work` under a trace of `page` and prints the page's threads. */
export async function traceThreads(page, run, work) {
  const browser = page.context().browser();
  await browser.startTracing(page, { categories: CATEGORIES });
  const result = await work();
  const raw = await browser.stopTracing();
  if (process.env.BENCH_TRACE !== "1") await writeFile(process.env.BENCH_TRACE, raw);
  const trace = JSON.parse(raw.toString("utf8"));
  const events = trace.traceEvents ?? trace;
  const names = events.filter((e) => e.ph === "M" && e.name === "thread_name");
  const main = names.find((m) => m.args?.name === "CrRendererMain" && events.some((x) => x.pid === m.pid && x.tid === m.tid && x.name === "EventDispatch"));
  if (!main) {
    console.log("trace: the page's main thread was not found");
    return result;
  }
  const timed = events.filter((e) => e.ph === "X" && typeof e.dur === "number" && e.pid === main.pid);
  const start = Math.min(...timed.map((e) => e.ts));
  const threads = names.filter((m) => m.pid === main.pid && /CrRendererMain|DedicatedWorker/.test(m.args?.name ?? ""));
  console.log(`trace of the ${run} import (${threads.length} threads of the page's process; times from the trace's start):`);
  for (const t of threads) {
    const own = timed.filter((e) => e.tid === t.tid);
    if (own.length === 0) continue;
    const { self, busy } = selfTimes(own);
    const first = (own[0].ts - start) / 1000;
    const last = Math.max(...own.map((e) => e.ts + e.dur - start)) / 1000;
    // A renderer's script: compiled and run (pdf.js loaded) by the end of its module's evaluation.
    const evaluated = own.filter((e) => e.name.startsWith("v8.evaluateModule")).map((e) => (e.ts + e.dur - start) / 1000);
    const loaded = evaluated.length ? `, script loaded at ${Math.max(...evaluated).toFixed(0)} ms` : "";
    console.log(`  ${t.args.name} ${t.tid}: runs ${first.toFixed(0)}–${last.toFixed(0)} ms${loaded}, busy ${(busy / 1000).toFixed(0)} ms`);
    const top = [...self].filter(([, v]) => v > 2000).sort((a, b) => b[1] - a[1]).slice(0, 8);
    for (const [name, us] of top) console.log(`    ${(us / 1000).toFixed(1).padStart(7)} ms  ${name}`);
  }
  return result;
}
