import { startHost, closeBrowser } from "./tests/browser/harness.mjs";
const host = await startHost({ env: { VITE_ASSET_CDN_URL: "http://127.0.0.1:9" } });
const ctx = await host.context();
await ctx.addInitScript(() => {
  const tally = new Map();
  window.__tally = tally;
  window.__tallyOn = false;
  const note = (kind, ms) => {
    if (!window.__tallyOn) return;
    const stack = (new Error().stack || "").split("\n").slice(3, 7).map((l) => l.trim()).join(" | ");
    const key = `${kind}(${ms ?? ""}) ${stack}`;
    tally.set(key, (tally.get(key) || 0) + 1);
  };
  const st = window.setTimeout, si = window.setInterval, raf = window.requestAnimationFrame;
  window.setTimeout = function (fn, ms, ...a) { note("setTimeout", ms); return st.call(this, fn, ms, ...a); };
  window.setInterval = function (fn, ms, ...a) { const s = (new Error().stack||"").split("\n").slice(2,6).join("|"); return si.call(this, function () { if (window.__tallyOn) { const k = `interval(${ms}) ${s}`; tally.set(k, (tally.get(k)||0)+1); } return fn.apply(this, arguments); }, ms, ...a); };
  window.requestAnimationFrame = function (fn) { note("rAF"); return raf.call(this, fn); };
});
const label = process.argv[2] ?? "main";
const hash = process.argv[3] ?? "";
const page = await host.openPage(label, hash);
await page.waitForTimeout(15000);
await page.keyboard.press("Escape");
await page.waitForTimeout(3000);
await page.evaluate(() => { window.__tallyOn = true; });
await page.waitForTimeout(10000);
const out = await page.evaluate(() => [...window.__tally].sort((a, b) => b[1] - a[1]).slice(0, 25));
for (const [k, n] of out) console.log(n, k.slice(0, 400));
await host.close(); await closeBrowser();
