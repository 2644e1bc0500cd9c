// Presentation import, by hand (after `cmake --build build`):
//   node bench/presentation_import/run.mjs [--quick] [--no-office]
// Prints pages per second for a 50-page PDF imported in the console page (drawn at scale 2,
// stored as JPEG slides), timed in the page up to the first time the list shows its entry, beside
// pdftoppm drawing the same file at the same resolution (144 dpi) before and after, with their
// ratio. The page starts its PDF renderers when the Slides tab opens, so three imports are timed:
//   cold   the Slides tab opened and the file chosen at once, timed from the tab's opening
//          (renderers start with the import);
//   warm   the first import after the tab has been open a few seconds, timed from the file's choice;
//   again  the next import a few seconds later, on the renderers the one before kept, timed from
//          the file's choice.
// For each: where the time went (when the renderers started, until the first 4 pages were drawn,
// the other pages, storing and listing), and the page thread's long tasks (the page stays responsive while pages are drawn off
// it). Then the load average, and the conversion time of a 20-slide presentation by LibreOffice
// (left out with --no-office).
// --quick: the smallest run (8 pages, shorter waits between the imports, 4 slides to convert).
// BENCH_LAZY_POSITIONS=1: V8's source positions made lazily, as by default (see below).
// BENCH_TRACE=1: the cold import (BENCH_TRACE_RUN=warm or again: that one) runs under a trace; per
// thread of the page (its main thread and each renderer) what ran when (see trace.mjs).
import { execFileSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { cpus, loadavg, tmpdir } from "node:os";
import path from "node:path";
import { buildConsolePage, closeBrowser, startHost, useBrowserFlags } from "../../ui/tests/browser/harness.mjs";
import { openConsole } from "../../ui/tests/browser/library_console.mjs";
import { flatOdp, pdfOfPages } from "../../ui/tests/browser/presentation_fixtures.mjs";
import { traceThreads } from "./trace.mjs";

// With the driver's debugger on every worker of the page, V8 parses each renderer's whole 1.5 MB
// script a second time while it runs, for source positions (40-60 ms a renderer, none without the
// driver), which no operator's page pays: V8 here keeps the positions from the first parse instead.
// BENCH_LAZY_POSITIONS=1 measures with the second parse.
if (!process.env.BENCH_LAZY_POSITIONS) useBrowserFlags(["--js-flags=--no-enable-lazy-source-positions"]);
const QUICK = process.argv.includes("--quick");
const PAGES = QUICK ? 8 : 50;
const SLIDES = QUICK ? 4 : 20;
const WARM_WAIT_MS = QUICK ? 2000 : 5000;
const AGAIN_WAIT_MS = QUICK ? 1000 : 3000;
const TAB = '.kivo-header-tab[data-tab="powerpoint"]';
const INPUT = 'input[data-upload="pdf"]';
const work = await mkdtemp(path.join(tmpdir(), "kivo-bench-presentations-"));
const outDir = await buildConsolePage("kivo-bench-presentations-page-");
const host = await startHost({ assets: outDir, env: { TMPDIR: work } });

/** In the page: marks of the next import of `name` on the page's own clock, and its long tasks. */
function watch(page, name) {
  return page.evaluate((name) => {
    window.__import?.stop();
    const marks = { name, longTasks: [] };
    // When the page starts its first PDF renderer (a module worker named for it).
    if (!window.__rendererStarts) {
      const starts = (window.__rendererStarts = []);
      const Base = window.Worker;
      window.Worker = class extends Base {
        constructor(url, options) {
          super(url, options);
          if (options?.name === "kivo-pdf-render") starts.push(performance.now());
        }
      };
    }
    marks.startsBefore = window.__rendererStarts.length;
    const tasks = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) marks.longTasks.push(e.duration);
    });
    tasks.observe({ type: "longtask" });
    let listed;
    marks.done = new Promise((resolve) => (listed = resolve));
    const at = (key) => () => {
      marks[key] ??= performance.now();
      if (key === "listed") listed();
    };
    const onTab = at("tab");
    const onChoice = at("chosen");
    document.addEventListener("click", (e) => e.target.closest?.('.kivo-header-tab[data-tab="powerpoint"]') && onTab(), { capture: true });
    document.addEventListener("change", (e) => e.target.matches?.('input[data-upload="pdf"]') && onChoice(), { capture: true });
    // The PDF tile shows the import's share: 10 % at the start, more after every 4 pages, 90 %
    // once every page is drawn.
    const seen = () => {
      const tile = document.querySelector('.kivo-lib-tile[data-busy]');
      const pct = Number(/(\d+)%/.exec(tile?.textContent ?? "")?.[1] ?? NaN);
      if (pct > 10) at("first")();
      if (pct >= 90) at("drawn")();
      for (const el of document.querySelectorAll(".kivo-ppt-item")) if (el.textContent.includes(name)) at("listed")();
    };
    const dom = new MutationObserver(seen);
    dom.observe(document.body, { subtree: true, childList: true, characterData: true });
    marks.stop = () => {
      tasks.disconnect();
      dom.disconnect();
    };
    window.__import = marks;
  }, name);
}

async function importPdf(page, name, pdf) {
  await page.setInputFiles(INPUT, { name: `${name}.pdf`, mimeType: "application/pdf", buffer: pdf });
  // Waited for in the page, by its own observer: the driver's polling would load the page's thread.
  const m = await page.evaluate(async () => {
    await Promise.race([window.__import.done, new Promise((_, fail) => setTimeout(() => fail(new Error("the import took over 5 minutes")), 300000))]);
    const { stop, done: _done, startsBefore, ...marks } = window.__import;
    stop();
    marks.started = window.__rendererStarts[startsBefore];
    return marks;
  });
  for (const key of ["chosen", "first", "drawn", "listed"]) if (m[key] === undefined) throw new Error(`the import of ${name} never showed its "${key}" step`);
  return m;
}

/** The import `run` ("cold", "warm" or "again"), traced when BENCH_TRACE asks for it. */
function traced(run, work) {
  const wanted = process.env.BENCH_TRACE && (process.env.BENCH_TRACE_RUN ?? "cold") === run;
  return wanted ? traceThreads(page, run, work) : work();
}

let page;
try {
  const pdf = pdfOfPages(PAGES);
  const pdfPath = path.join(work, "fifty.pdf");
  await writeFile(pdfPath, pdf);

  const poppler = () => {
    const start = performance.now();
    execFileSync("pdftoppm", ["-r", "144", "-jpeg", "-jpegopt", "quality=88", pdfPath, path.join(work, "p")]);
    return PAGES / ((performance.now() - start) / 1000);
  };
  const loadBefore = loadavg()[0];
  const popplerBefore = poppler();

  page = await openConsole(host);
  const runs = [];
  // Cold: the tab's click and the file's choice one right after the other.
  await watch(page, "Cold");
  runs.push({ what: "cold, from the Slides tab's opening", from: "tab", ...(await traced("cold", async () => {
    await page.click(TAB);
    return importPdf(page, "Cold", pdf);
  })) });
  // Warm: a new page (no renderers), the tab open for a while before the file is chosen.
  await page.reload();
  await openConsole(host, page);
  await page.click(TAB);
  await page.waitForTimeout(WARM_WAIT_MS);
  await watch(page, "Warm");
  runs.push({ what: `warm, the tab open ${WARM_WAIT_MS / 1000} s before, from the file's choice`, from: "chosen", ...(await traced("warm", () => importPdf(page, "Warm", pdf))) });
  await page.waitForTimeout(AGAIN_WAIT_MS);
  await watch(page, "Again");
  runs.push({ what: `again, the next import ${AGAIN_WAIT_MS / 1000} s later, from the file's choice`, from: "chosen", ...(await traced("again", () => importPdf(page, "Again", pdf))) });

  const popplerAfter = poppler();
  const popplerRate = (popplerBefore + popplerAfter) / 2;
  const loadAfter = loadavg()[0];

  console.log(`pdftoppm -r 144 -jpeg: ${popplerRate.toFixed(1)} pages/s (${popplerBefore.toFixed(1)} before, ${popplerAfter.toFixed(1)} after)`);
  console.log(`PDF import in the page (${PAGES} pages, scale 2, JPEG 0.88, stored and listed), ratio to pdftoppm (goals: cold at least 0.5, warm at least 0.8; no page-thread task over 100 ms):`);
  for (const r of runs) {
    const start = r[r.from];
    const rate = PAGES / ((r.listed - start) / 1000);
    const over100 = r.longTasks.filter((d) => d > 100).length;
    const longest = r.longTasks.length ? Math.max(...r.longTasks) : 0;
    console.log(`  ${r.what}: ${rate.toFixed(1)} pages/s, ratio ${(rate / popplerRate).toFixed(2)}`);
    const started = r.started === undefined ? "" : `the renderers started ${(r.started - start).toFixed(0)} ms in, `;
    const tab = r.from === "tab" ? `tab to file ${(r.chosen - r.tab).toFixed(0)} ms, ${started}` : started;
    console.log(`    ${tab}to the first 4 pages ${(r.first - r.chosen).toFixed(0)} ms, the other pages ${(r.drawn - r.first).toFixed(0)} ms, storing and listing ${(r.listed - r.drawn).toFixed(0)} ms`);
    console.log(`    page thread: ${r.longTasks.length} long tasks (over 50 ms), ${over100} over 100 ms, longest ${longest.toFixed(0)} ms`);
  }
  console.log(`load average (1 min) on ${cpus().length} processors: ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after the imports`);
  console.log(`V8 source positions: ${process.env.BENCH_LAZY_POSITIONS ? "lazy (parsed again under the driver's debugger)" : "kept from the first parse"}`);
  if (!process.argv.includes("--no-office")) {
    const deck = flatOdp(SLIDES);
    const t = performance.now();
    const converted = await host.invoke("slide_convert_to_pdf", { sourceBuffer: { $bytes: deck.toString("base64") }, filename: "Twenty.fodp" });
    const convertMs = performance.now() - t;
    const pages = /Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [converted], { encoding: "utf8" }))?.[1];
    await host.invoke("slide_cleanup_temp", { filePath: converted });
    console.log(`LibreOffice conversion of ${SLIDES} slides: ${convertMs.toFixed(0)} ms (${pages} PDF pages)`);
  }
} finally {
  await host.close();
  await closeBrowser();
  await rm(outDir, { recursive: true, force: true });
  await rm(work, { recursive: true, force: true });
}
