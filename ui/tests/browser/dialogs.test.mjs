// Every dialog of the console in every theme, on a gallery page built from the real dialog
// components and style sheets: each text and each button label the dialog draws keeps its
// contrast against what it is drawn on, 4.5:1 for text and 3:1 for labels on buttons and tabs (the
// rule the themes keep for the primary colour). Disabled controls, hidden text and previews of an
// output's own colours do not count.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { buildDefines } from "../../build-defines.mjs";
import { closeBrowser, startHost } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
let host, page, dir;

before(async () => {
  dir = await mkdtemp(path.join(tmpdir(), "kivo-dialogs-page-"));
  await build({ configFile: path.join(here, "dialogs-page/vite.config.mjs"), define: buildDefines(), logLevel: "error", build: { outDir: dir } });
  host = await startHost({ assets: dir });
  page = await host.openPage("main");
  await page.waitForFunction(() => Array.isArray(window.__kivoTest?.dialogs));
});

after(async () => {
  await host?.close();
  await closeBrowser();
  if (dir) await rm(dir, { recursive: true, force: true });
});

// Runs in the page: the texts of the open dialogs whose contrast falls short.
function shortfalls() {
  const rgba = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text);
    if (!m) return null;
    const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, base) => [0, 1, 2].map((i) => top[i] * top[3] + base[i] * (1 - top[3])).concat(1);
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // What an element's text is drawn on, and how much the faded layers in between take from it.
  const ground = (el) => {
    const layers = [];
    let fade = 1;
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.backgroundImage && cs.backgroundImage !== "none") return null; // a picture or gradient: not measured
      const c = rgba(cs.backgroundColor);
      if (c && c[3] > 0) {
        layers.push(c);
        if (c[3] >= 1) break;
      }
      fade *= Number(cs.opacity);
    }
    let base = [0, 0, 0, 1];
    for (const layer of layers.reverse()) base = over(layer, base);
    return { base, fade };
  };
  const dialogs = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')];
  const out = [];
  const seen = new Set();
  for (const d of dialogs) {
    for (const el of [d, ...d.querySelectorAll("*")]) {
      if (seen.has(el)) continue;
      seen.add(el);
      const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
      const value = (el.tagName === "INPUT" && /^(text|search|number|)$/.test(el.type) && el.value) || (el.tagName === "TEXTAREA" && el.value);
      if (!own && !value) continue;
      // Disabled controls and hidden text do not count; neither do previews of what an output draws,
      // which show the operator's own projection colours.
      if (el.closest("[disabled], [aria-disabled='true'], [aria-hidden='true'], [data-output-preview]")) continue;
      const box = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      if (box.width <= 2 || box.height <= 2 || cs.visibility === "hidden" || el.getClientRects().length === 0) continue;
      const g = ground(el);
      if (!g) continue;
      const fg = rgba(cs.color);
      if (!fg) continue;
      const shown = over([fg[0], fg[1], fg[2], fg[3] * g.fade], g.base);
      const label = !!el.closest("button, [role='button'], [role='tab'], [role='radio'], [role='option']");
      const size = parseFloat(cs.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(cs.fontWeight) >= 700);
      const need = label || large ? 3 : 4.5;
      const got = ratio(shown, g.base);
      if (got < need) {
        const text = (value || el.textContent || "").trim().replace(/\s+/g, " ").slice(0, 40);
        out.push(`"${text}" (${el.tagName.toLowerCase()}${el.className && typeof el.className === "string" ? "." + el.className.split(" ")[0] : ""}) ${got.toFixed(2)}:1 < ${need}`);
      }
    }
  }
  return { count: dialogs.length, short: out };
}

test("every dialog keeps its texts and button labels readable in every theme", async () => {
  const { dialogs, themes } = await page.evaluate(() => ({ dialogs: window.__kivoTest.dialogs, themes: window.__kivoTest.themes }));
  assert.ok(dialogs.length >= 20 && themes.length >= 10, JSON.stringify({ dialogs, themes }));
  const failures = [];
  for (const theme of themes) {
    for (const name of dialogs) {
      await page.evaluate(([n, t]) => window.__kivoTest.show(n, t), [name, theme]);
      await page.waitForFunction((key) => document.getElementById("gallery")?.dataset.shown === key && document.querySelector('[role="dialog"], [role="alertdialog"]'), `${name}/${theme}`);
      // The add dialogs are measured with a file waiting, so that their import button is live.
      if (name.startsWith("add-")) {
        await page.setInputFiles('[data-role="file-input"]', { name: "clip.mp4", mimeType: "video/mp4", buffer: Buffer.from("x") });
        await page.waitForSelector('[data-role="import"]:not([disabled])');
      }
      // Entrance transitions end first; endless ones (pulses) are left running.
      await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));
      const { short } = await page.evaluate(shortfalls);
      for (const s of short) failures.push(`${theme} / ${name}: ${s}`);
    }
  }
  await page.evaluate(() => window.__kivoTest.hide());
  assert.deepEqual(failures, [], `${failures.length} texts fall short:\n${failures.join("\n")}`);
});
