// The built start pages in headless Chromium, served from the embedded table's
// own bytes with the content-security policy the host sends:
//   node entry_page.mjs UI_DIR PAGE_POLICY_TOOL
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";

const [uiDir, policyTool] = process.argv.slice(2).map((p) => path.resolve(p));
// The browser, its flags and playwright-core come from the page tests' own harness.
const { browser: sharedBrowser, closeBrowser } = await import(
  pathToFileURL(path.join(uiDir, "tests/browser/harness.mjs")).href
);
const dist = path.join(uiDir, "dist");

const pages = {};
for (const key of ["/index.html", "/splashscreen.html"]) {
  pages[key] = JSON.parse(execFileSync(policyTool, [key], { encoding: "utf8" }));
}
const types = { ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".html": "text/html" };

const server = createServer(async (req, res) => {
  let key = decodeURIComponent(new URL(req.url, "http://x").pathname);
  if (key === "/") key = "/index.html";
  const page = pages[key];
  if (page) {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8", "content-security-policy": page.policy });
    res.end(page.html);
    return;
  }
  try {
    const body = await readFile(path.join(dist, path.normalize(key).replace(/^(\.\.[/\\])+/, "")));
    res.writeHead(200, { "content-type": types[path.extname(key)] ?? "application/octet-stream" });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await sharedBrowser();

let failures = 0;
async function check(name, fn) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const violations = [];
  page.on("console", (m) => {
    if (/Content Security Policy/i.test(m.text())) violations.push(m.text());
  });
  try {
    await fn(page, context);
    assert.deepEqual(violations, [], "no content-security violations");
    console.log(`ok - ${name}`);
  } catch (e) {
    failures++;
    console.log(`not ok - ${name}\n  ${String(e && e.stack ? e.stack : e).replace(/\n/g, "\n  ")}`);
  } finally {
    await context.close();
  }
}

const rootStyle = (page) =>
  page.evaluate(() => ({
    theme: document.documentElement.getAttribute("data-theme"),
    html: getComputedStyle(document.documentElement).backgroundColor,
    body: getComputedStyle(document.body).backgroundColor,
  }));

await check("console window takes the saved theme before the app runs", async (page) => {
  await page.goto(`${origin}/index.html`);
  assert.equal((await rootStyle(page)).theme, null);
  await page.evaluate(() => localStorage.setItem("kivo_theme", "midnight"));
  // Record the attribute as the application's module starts.
  await page.addInitScript(() => {
    document.addEventListener("readystatechange", () => {
      if (document.readyState === "interactive") window.__themeAtParse = document.documentElement.getAttribute("data-theme");
    });
  });
  await page.reload();
  await page.waitForSelector("#root > *");
  const s = await rootStyle(page);
  assert.equal(s.theme, "midnight");
  assert.equal(await page.evaluate(() => window.__themeAtParse), "midnight");
  assert.equal(s.html, "rgb(3, 2, 8)");
  assert.equal(s.body, "rgb(3, 2, 8)");
  assert.equal(await page.title(), "KIVODEX");
});

await check("lower-third window is transparent and ignores the theme", async (page) => {
  await page.goto(`${origin}/index.html`);
  await page.evaluate(() => localStorage.setItem("kivo_theme", "midnight"));
  // A fresh load (a fragment change alone would not reload the page).
  await page.goto("about:blank");
  await page.goto(`${origin}/index.html#projection?type=lowerthird`);
  await page.waitForSelector("#root > *");
  const s = await rootStyle(page);
  assert.equal(s.theme, null);
  assert.equal(s.html, "rgba(0, 0, 0, 0)");
  assert.equal(s.body, "rgba(0, 0, 0, 0)");
  // The other output windows keep the theme.
  await page.goto("about:blank");
  await page.goto(`${origin}/index.html#projection?type=stage`);
  assert.equal((await rootStyle(page)).theme, "midnight");
});

await check("rescue logger sends console output and uncaught errors to logger_log", async (page) => {
  await page.addInitScript(() => {
    window.__calls = [];
    window.__kivoHost = {
      invoke(cmd, args) {
        window.__calls.push([cmd, JSON.parse(JSON.stringify(args))]);
        return Promise.resolve(null);
      },
    };
  });
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector("#root > *");
  await page.evaluate(() => {
    console.log("[App] hello", { a: 1 }, 3, null);
    console.error("bad", [1, 2]);
    // A failure logged with its error keeps its cause (an error is no plain object to JSON).
    console.error("[SettingsService] Failed to load app settings from SQLite:", new Error("database disk image is malformed"));
    setTimeout(() => {
      throw new Error("boom");
    });
    Promise.reject(new Error("nope"));
  });
  // The application itself calls other commands too (the console's zoom); only the log records count here.
  await page.waitForFunction(() =>
    ["boom", "nope"].every((w) => window.__calls.some(([c, a]) => c === "logger_log" && a.message.includes(w))),
  );
  const calls = await page.evaluate(() => window.__calls);
  const args = calls.filter(([cmd]) => cmd === "logger_log").map(([, a]) => a);
  assert.deepEqual(args[0], { level: "info", message: "[Index] Rescue logger initialized.", data: null });
  assert.ok(args.some((a) => a.level === "info" && a.message === '[App] hello {"a":1} 3 null' && a.data === null));
  assert.ok(args.some((a) => a.level === "error" && a.message === "bad [1,2]"));
  assert.ok(
    args.some((a) => a.message === "[SettingsService] Failed to load app settings from SQLite: Error: database disk image is malformed"),
    JSON.stringify(args.filter((a) => a.message.startsWith("[SettingsService]"))),
  );
  const boom = args.find((a) => a.message.startsWith("[Rescue] ") && a.message.includes("boom"));
  assert.ok(boom, "uncaught error sent");
  assert.equal(boom.level, "error");
  assert.deepEqual(Object.keys(boom.data).sort(), ["col", "line", "stack", "url"]);
  assert.match(boom.data.stack, /boom/);
  const nope = args.find((a) => a.message === "[Rescue] Unhandled Rejection: Error: nope");
  assert.ok(nope, "unhandled rejection sent");
  assert.match(nope.data.stack, /nope/);
});

await check("without the host bridge the logger stays quiet", async (page) => {
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector("#root > *");
  await page.evaluate(() => console.log("still fine"));
  assert.deepEqual(errors, []);
});

await check("splash page shows the spinner on the dark background", async (page) => {
  await page.goto(`${origin}/splashscreen.html`);
  assert.equal(await page.title(), "Loading...");
  const s = await page.evaluate(() => {
    const sp = document.querySelector(".spinner");
    const cs = getComputedStyle(sp);
    return {
      body: getComputedStyle(document.body).backgroundColor,
      size: [sp.offsetWidth, sp.offsetHeight],
      top: cs.borderTopColor,
      side: cs.borderLeftColor,
      animation: [cs.animationDuration, cs.animationTimingFunction, cs.animationIterationCount],
      scripts: document.scripts.length,
    };
  });
  assert.equal(s.body, "rgb(30, 30, 30)");
  assert.deepEqual(s.size, [152, 152]);
  assert.equal(s.top, "rgb(52, 152, 219)");
  assert.equal(s.side, "rgb(243, 243, 243)");
  assert.deepEqual(s.animation, ["2s", "linear", "infinite"]);
  assert.equal(s.scripts, 0);
});

await closeBrowser();
server.close();
if (failures) {
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
