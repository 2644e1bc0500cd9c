// Where the time of typed keys goes, for `run.mjs --profile`: one round of keys typed under a
// Chromium trace and a CPU profile; prints the page's main-thread time per key by kind of work
// (self time of the timeline's events) and the functions that took the most of it. BENCH_TRACE=FILE
// keeps the trace (it opens in Chromium's performance panel).

import { writeFile } from "node:fs/promises";

const TIMELINE = ["devtools.timeline", "blink", "v8.execute", "disabled-by-default-devtools.timeline"];

/** Self time per event name on the page's main thread, from a trace's events. */
function timelineSelf(events) {
  const main = events.find((e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain" &&
    events.some((x) => x.pid === e.pid && x.name === "EventDispatch"));
  if (!main) return new Map();
  const own = events
    .filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === "X" && typeof e.dur === "number")
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  for (const e of own) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur);
    stack.push(e);
  }
  return self;
}

/** Self time per function (name and place) from a CPU profile. */
function profileSelf(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  for (let i = 0; i < profile.samples.length; i++) {
    const n = byId.get(profile.samples[i]);
    const f = n.callFrame;
    const file = f.url ? f.url.split("/").at(-1) : "";
    if (f.functionName === "(idle)") continue;
    const key = `${f.functionName || "(anonymous)"} ${file}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i + 1] ?? 0));
  }
  return self;
}

const top = (map, n, scale) =>
  [...map]
    .filter(([, v]) => v > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([k, v]) => `  ${(v * scale).toFixed(2).padStart(8)} ms  ${k}`)
    .join("\n");

/** Types a round of keys with `type(page)` under a trace and a CPU profile and prints where the time went. */
export async function profileKeys(page, keys, type) {
  const browser = page.context().browser();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await browser.startTracing(page, { categories: TIMELINE });
  await cdp.send("Profiler.start");
  await type(page);
  const { profile } = await cdp.send("Profiler.stop");
  const raw = await browser.stopTracing();
  if (process.env.BENCH_TRACE) await writeFile(process.env.BENCH_TRACE, raw);
  const trace = JSON.parse(raw.toString("utf8"));
  await cdp.detach();
  const per = 1 / keys;
  console.log(`main thread, self time per key (${keys} keys), by kind of work:\n${top(timelineSelf(trace.traceEvents ?? trace), 14, per / 1000)}`);
  console.log(`functions, self time per key:\n${top(profileSelf(profile), 25, per / 1000)}`);
}
