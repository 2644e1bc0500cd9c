// Presentation import, by hand (after `cmake --build build`):
//   node bench/presentation_import/run.mjs
// Prints pages per second for a 50-page PDF imported in the console page (drawn at scale 2,
// stored as JPEG slides), timed in the page from the file's choice to its entry in the list, beside
// pdftoppm drawing the same file at the same resolution (144 dpi) just before and just after, with
// their ratio, the page thread's long tasks during the import (the page stays responsive while the
// pages are drawn off it), the load average, and the conversion time of a 20-slide presentation by
// LibreOffice.
import { execFileSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { cpus, loadavg, tmpdir } from "node:os";
import path from "node:path";
import { buildConsolePage, closeBrowser, startHost } from "../../ui/tests/browser/harness.mjs";
import { openConsole } from "../../ui/tests/browser/library_console.mjs";
import { flatOdp, pdfOfPages } from "../../ui/tests/browser/presentation_fixtures.mjs";

const PAGES = 50;
const SLIDES = 20;
const work = await mkdtemp(path.join(tmpdir(), "kivo-bench-presentations-"));
const outDir = await buildConsolePage("kivo-bench-presentations-page-");
const host = await startHost({ assets: outDir, env: { TMPDIR: work } });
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

  const page = await openConsole(host);
  await page.click('.kivo-header-tab[data-tab="powerpoint"]');
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push(e.duration);
    }).observe({ type: "longtask" });
    // The page's own clock: from the file's choice to the first time the list shows its entry.
    window.__import = {};
    const input = document.querySelector('input[data-upload="pdf"]');
    input.addEventListener("change", () => (window.__import.chosen = performance.now()), { capture: true });
    new MutationObserver(() => {
      if (window.__import.listed) return;
      for (const el of document.querySelectorAll(".kivo-ppt-item")) if (el.textContent.includes("Fifty")) window.__import.listed = performance.now();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  let t = performance.now();
  await page.setInputFiles('input[data-upload="pdf"]', { name: "Fifty.pdf", mimeType: "application/pdf", buffer: pdf });
  await page.locator(".kivo-ppt-item", { hasText: "Fifty" }).waitFor({ timeout: 300000 });
  const driverRate = PAGES / ((performance.now() - t) / 1000);
  const { chosen, listed } = await page.evaluate(() => window.__import);
  const pageRate = PAGES / ((listed - chosen) / 1000);
  const longTasks = await page.evaluate(() => window.__longTasks);
  const popplerAfter = poppler();
  const popplerRate = (popplerBefore + popplerAfter) / 2;
  const loadAfter = loadavg()[0];

  console.log(`PDF import in the page: ${pageRate.toFixed(1)} pages/s (${PAGES} pages, scale 2, JPEG 0.88, stored and listed; ${driverRate.toFixed(1)} pages/s as the test driver saw it)`);
  console.log(`pdftoppm -r 144 -jpeg:   ${popplerRate.toFixed(1)} pages/s (${popplerBefore.toFixed(1)} before, ${popplerAfter.toFixed(1)} after)`);
  console.log(`ratio page/pdftoppm:     ${(pageRate / popplerRate).toFixed(2)}  (goal: at least 0.5)`);
  const longest = longTasks.length ? Math.max(...longTasks) : 0;
  const over100 = longTasks.filter((d) => d > 100).length;
  console.log(`page thread during the import: ${longTasks.length} long tasks (over 50 ms), ${over100} over 100 ms, longest ${longest.toFixed(0)} ms`);
  console.log(`load average (1 min) on ${cpus().length} processors: ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after the import`);
  const deck = flatOdp(SLIDES);
  t = performance.now();
  const converted = await host.invoke("slide_convert_to_pdf", { sourceBuffer: { $bytes: deck.toString("base64") }, filename: "Twenty.fodp" });
  const convertMs = performance.now() - t;
  const pages = /Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [converted], { encoding: "utf8" }))?.[1];
  await host.invoke("slide_cleanup_temp", { filePath: converted });

  console.log(`LibreOffice conversion of ${SLIDES} slides: ${convertMs.toFixed(0)} ms (${pages} PDF pages)`);
} finally {
  await host.close();
  await closeBrowser();
  await rm(outDir, { recursive: true, force: true });
  await rm(work, { recursive: true, force: true });
}
