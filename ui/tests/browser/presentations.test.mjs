// Presentation imports in the real console page on the test host: a PDF is rendered in the page
// into one picture slide per page, with the import's progress shown on its tile; an office file goes
// through the core and the real LibreOffice into slides. Both land in the page database.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { closeBrowser, startHost, buildConsolePage } from "./harness.mjs";
import { openConsole } from "./library_console.mjs";
import { flatOdp, JPX_COLOUR, pdfOfPages, pdfWithJpxImage, pdfWithPredefinedCMap } from "./presentation_fixtures.mjs";

let host, page, outDir, tempDir;

/**
 * The presentation `name` as stored: its record and its slides in order. With `look`, each slide's
 * picture is decoded too: its size and, for `look.points` (shares of its size), the share of it that
 * is ink (not near white) and its colours there.
 */
function stored(name, look = null) {
  return page.evaluate(
    ([wanted, look]) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("KivoWorshipDB");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(["presentations", "presentationSlides"], "readonly");
          const all = tx.objectStore("presentations").getAll();
          const slides = tx.objectStore("presentationSlides").getAll();
          tx.oncomplete = async () => {
            const record = all.result.find((p) => p.name === wanted);
            const own = slides.result.filter((s) => record && s.presentationId === record.id).sort((a, b) => a.slideIndex - b.slideIndex);
            db.close();
            const measured = async (html) => {
              if (!look) return {};
              const picture = new Image();
              picture.src = html;
              await picture.decode();
              const size = { width: picture.naturalWidth, height: picture.naturalHeight };
              if (!look.points) return size;
              const canvas = document.createElement("canvas");
              canvas.width = size.width;
              canvas.height = size.height;
              const context = canvas.getContext("2d");
              context.drawImage(picture, 0, 0);
              const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
              let ink = 0;
              for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 600) ink += 1;
              const at = ([x, y]) => [...context.getImageData(Math.floor(x * canvas.width), Math.floor(y * canvas.height), 1, 1).data.slice(0, 3)];
              return { ...size, ink: ink / (data.length / 4), colours: look.points.map(at) };
            };
            const out = [];
            for (const s of own) out.push({ i: s.slideIndex, type: s.type, head: s.html.slice(0, 23), size: s.html.length, ...(await measured(s.html)) });
            resolve({ record: record && { ...record, thumbnail: record.thumbnail.slice(0, 23) }, slides: out });
          };
        };
      }),
    [name, look],
  );
}

/** Records every percentage the busy tile shows until stopped. */
async function watchTile(kind) {
  await page.evaluate((k) => {
    window.__steps = [];
    const seen = () => {
      const tile = document.querySelector(`input[data-upload="${k}"]`)?.parentElement?.querySelector(".kivo-lib-tile[data-busy]");
      const m = tile?.textContent?.match(/(\d+)%/);
      if (m && window.__steps.at(-1) !== Number(m[1])) window.__steps.push(Number(m[1]));
    };
    window.__observer = new MutationObserver(seen);
    window.__observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  }, kind);
  return () => page.evaluate(() => (window.__observer.disconnect(), window.__steps));
}

before(async () => {
  outDir = await buildConsolePage("kivo-presentations-");
  // The core's temporary folder is the test's own, so that its job folders can be checked.
  tempDir = await mkdtemp(path.join(tmpdir(), "kivo-presentations-tmp-"));
  // A cold LibreOffice on a machine busy with other tests can take longer than its 45 s; the
  // core's timers run four times slower here.
  host = await startHost({ assets: outDir, env: { TMPDIR: tempDir, KIVO_TIME_SCALE: "4" } });
  page = await openConsole(host);
  await page.click('.kivo-header-tab[data-tab="powerpoint"]');
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (outDir) await rm(outDir, { recursive: true, force: true });
  if (tempDir) await rm(tempDir, { recursive: true, force: true });
});

test("a 9-page PDF becomes 9 picture slides, rendered in three batches", async () => {
  const steps = await watchTile("pdf");
  await page.setInputFiles('input[data-upload="pdf"]', { name: "Nine.PDF", mimeType: "", buffer: pdfOfPages(9) });
  await page.locator(".kivo-ppt-item", { hasText: "Nine" }).waitFor();
  const shown = await steps();
  // 4, 4 and 1 pages: 44, 89 and 100 percent of the rendering, shown as 45, 81 and 90.
  assert.deepEqual(shown.filter((p) => p > 10 && p <= 90), [45, 81, 90]);
  const { record, slides } = await stored("Nine");
  assert.equal(record.type, "pdf");
  assert.equal(record.slideCount, 9);
  assert.equal(record.thumbnail, "data:image/jpeg;base64,");
  assert.deepEqual(slides.map((s) => s.i), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
  for (const s of slides) {
    assert.equal(s.type, "image");
    assert.equal(s.head, "data:image/jpeg;base64,");
    assert.ok(s.size > 2000, "a rendered page is a real picture");
  }
});

test("a PDF of fewer pages than the renderers ask for at first becomes exactly its own pages", async () => {
  // Every renderer is asked two pages before the page count is known: those past the end are left out.
  for (const pages of [1, 3]) {
    const name = `Short${pages}`;
    const steps = await watchTile("pdf");
    await page.setInputFiles('input[data-upload="pdf"]', { name: `${name}.pdf`, mimeType: "application/pdf", buffer: pdfOfPages(pages) });
    await page.locator(".kivo-ppt-item", { hasText: name }).waitFor();
    assert.deepEqual((await steps()).filter((p) => p > 10 && p <= 90), [90], name);
    const { record, slides } = await stored(name);
    assert.equal(record.slideCount, pages, name);
    assert.deepEqual(slides.map((s) => [s.i, s.type, s.head]), Array.from({ length: pages }, (_, i) => [i, "image", "data:image/jpeg;base64,"]), name);
    for (const s of slides) assert.ok(s.size > 2000, `${name}: page ${s.i} is a real picture`);
  }
});

test("a 40-page PDF becomes 40 slides, each the picture of its own page", async () => {
  // Page i is 600 + i points wide: at scale 2 its picture is 1200 + 2i pixels wide.
  await page.setInputFiles('input[data-upload="pdf"]', { name: "Forty.pdf", mimeType: "application/pdf", buffer: pdfOfPages(40, (i) => 600 + i) });
  await page.locator(".kivo-ppt-item", { hasText: "Forty" }).waitFor({ timeout: 120000 });
  const { record, slides } = await stored("Forty", {});
  assert.equal(record.slideCount, 40);
  assert.deepEqual(slides.map((s) => s.i), Array.from({ length: 40 }, (_, i) => i));
  const sizes = slides.map((s) => [s.type, s.head, s.width, s.height]);
  assert.deepEqual(sizes, Array.from({ length: 40 }, (_, i) => ["image", "data:image/jpeg;base64,", 1200 + 2 * (i + 1), 720]));
});

/** A stored presentation's first slide: the share of its picture that is ink, and its colours at `points`. */
async function pictureOf(name, points) {
  return (await stored(name, { points })).slides[0] ?? null;
}

const near = (colour, wanted) => colour.every((c, i) => Math.abs(c - wanted[i]) <= 24);
const WHITE = [255, 255, 255];

// Pages that pdf.js draws only with its data files (the CMaps, the wasm decoders), which the page
// build ships and pdf.js fetches from the app's own origin when a document needs them: drawn by the
// renderers, and by the page's own pdf.js where no renderer can run (no OffscreenCanvas).
const NEEDS_DATA = [
  {
    name: "CMapText",
    pdf: pdfWithPredefinedCMap,
    fetched: ["cmaps/UniJIS-UCS2-H.bcmap", "cmaps/Adobe-Japan1-UCS2.bcmap"],
    // Four letters 160 points high across a page of 640 × 360.
    drawn: ({ ink }) => ink > 0.03,
  },
  {
    name: "JpxImage",
    pdf: pdfWithJpxImage,
    fetched: ["wasm/openjpeg.wasm"],
    // The image fills the left half.
    drawn: ({ colours: [left, right] }) => near(left, JPX_COLOUR) && near(right, WHITE),
  },
];

test("pages that need pdf.js's CMaps or its JPEG 2000 decoder are drawn, by the renderers and by the page's own pdf.js; a plain PDF fetches none of those files", async () => {
  const ctx = await host.context();
  let fetched = [];
  let ownParser = false;
  const onRequest = (r) => {
    const m = /\/pdfjs\/(.*)$/.exec(r.url());
    if (m) fetched.push(m[1]);
    if (/\/pdf\.worker[^/]*$/.test(r.url())) ownParser = true;
  };
  ctx.on("request", onRequest);
  try {
    await page.setInputFiles('input[data-upload="pdf"]', { name: "PlainTwo.pdf", mimeType: "application/pdf", buffer: pdfOfPages(2) });
    await page.locator(".kivo-ppt-item", { hasText: "PlainTwo" }).waitFor();
    assert.deepEqual(fetched, [], "a PDF in a standard font with no images fetches no data file");
    for (const drawer of ["renderers", "page"]) {
      // Where OffscreenCanvas is missing the page does not start its renderers and draws itself.
      if (drawer === "page") await page.evaluate(() => ((window.__offscreen = window.OffscreenCanvas), delete window.OffscreenCanvas));
      try {
        for (const c of NEEDS_DATA) {
          const name = `${c.name}-${drawer}`;
          fetched = [];
          ownParser = false;
          await page.setInputFiles('input[data-upload="pdf"]', { name: `${name}.pdf`, mimeType: "application/pdf", buffer: c.pdf() });
          await page.locator(".kivo-ppt-item", { hasText: name }).waitFor({ timeout: 60000 });
          const picture = await pictureOf(name, [[0.25, 0.5], [0.75, 0.5]]);
          assert.ok(picture && c.drawn(picture), `${name} is drawn: ${JSON.stringify(picture)}`);
          assert.equal(ownParser, drawer === "page", `${name}: drawn by the ${drawer}`);
          for (const file of c.fetched) assert.ok(fetched.includes(file), `${name} fetched ${file} from the app's origin: ${fetched}`);
        }
      } finally {
        if (drawer === "page") await page.evaluate(() => (window.OffscreenCanvas = window.__offscreen));
      }
    }
  } finally {
    ctx.off("request", onRequest);
  }
});

test("a file that is not a PDF fails with pdf.js's own message and stores nothing", async () => {
  await page.setInputFiles('input[data-upload="pdf"]', { name: "Broken.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\nnot a document at all\n") });
  await page.waitForSelector('[data-sonner-toast]:has-text("Invalid PDF structure")', { timeout: 60000 });
  await page.locator('input[data-upload="pdf"]').locator("xpath=..").getByText("Add PDF").waitFor();
  assert.equal((await stored("Broken")).record, undefined);
});

const haveLibreOffice = ["/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"].some((p) => existsSync(p));

test("an office file is converted by the core and LibreOffice into slides", { skip: !haveLibreOffice && "LibreOffice is not installed" }, async () => {
  await page.setInputFiles('input[data-upload="pptx"]', { name: "Welcome.fodp", mimeType: "", buffer: flatOdp(3) });
  await page.locator(".kivo-ppt-item", { hasText: "Welcome.fodp" }).waitFor({ timeout: 240000 });
  const { record, slides } = await stored("Welcome.fodp");
  assert.equal(record.type, undefined);
  assert.equal(record.slideCount, 3);
  assert.deepEqual(slides.map((s) => [s.i, s.type, s.head]), [0, 1, 2].map((i) => [i, "image", "data:image/jpeg;base64,"]));
  // The converted PDF and its job folder are gone once the slides are stored.
  assert.deepEqual((await readdir(tempDir)).filter((n) => n.startsWith("kivo-convert-")), []);
});
