// Browser-test harness: starts kivo-testhost with a temporary data folder,
// drives Debian's chromium through playwright-core, and talks to the core
// through the test host's stdin/stdout control channel.
//
//   import { startHost } from "./harness.mjs";
//   const host = await startHost();
//   const page = await host.openPage("main");                      // the console
//   const out = await host.openPage("projection-main", "#projection?type=main");
//   await page.evaluate(() => window.__kivoHost.invoke("kivo_get_app_version"));
//   await host.emit("some_event", { a: 1 });                       // from the core, to every page
//   await host.close();
import { spawn } from "node:child_process";
import { cp, mkdtemp, mkdir, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { buildDefines } from "../../build-defines.mjs";
import { voiceWorklet } from "../../voice-worklet.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "../../..");

export const CHROMIUM = "/usr/bin/chromium";
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

function testhostBinary() {
  if (process.env.KIVO_TESTHOST) return process.env.KIVO_TESTHOST;
  const built = path.join(repo, "build", "kivo-testhost");
  if (existsSync(built)) return built;
  throw new Error("kivo-testhost not found: build it, or set KIVO_TESTHOST");
}

let browserPromise = null;
let extraFlags = [];

/**
 * Adds flags to this test file's chromium (e.g. the fake microphone's); call before the first
 * page opens.
 */
export function useBrowserFlags(flags) {
  if (browserPromise) throw new Error("the browser of this test file is running already");
  extraFlags = [...flags];
}

/** One headless chromium per test process, shared by every host it starts. */
export function browser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_FLAGS, ...extraFlags] });
  }
  return browserPromise;
}

/** Closes the shared browser (call once at the end of a test file, e.g. in after()). */
export async function closeBrowser() {
  if (!browserPromise) return;
  const b = await browserPromise;
  browserPromise = null;
  await b.close();
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/**
 * Starts a test host.
 * options:
 *   monitors   number of simulated monitors (default 1)
 *   assets     folder to serve the pages from instead of the built-in UI
 *   env        extra environment variables for the host process
 *   args       extra command-line arguments
 *   remote     also run the phone remote server on loopback; `host.remotePort`
 *              is its port once startHost resolves
 *   autoOpen   open (and close) a page for every window the core creates (default false)
 *   timeout    ms to wait for the host to be ready (default 30000)
 */
export async function startHost(options = {}) {
  const root = await mkdtemp(path.join(tmpdir(), "kivo-browser-"));
  const home = path.join(root, "home");
  const dataHome = path.join(root, "data");
  const appData = path.join(dataHome, "com.kivo.kivodex");
  await mkdir(path.join(home, "Documents"), { recursive: true });
  await mkdir(appData, { recursive: true });

  const args = ["--data-dir", appData];
  if (options.monitors) args.push("--monitors", String(options.monitors));
  if (options.assets) args.push("--assets", options.assets);
  if (options.remote) args.push("--remote");
  if (options.args) args.push(...options.args);

  const child = spawn(testhostBinary(), args, {
    stdio: ["pipe", "pipe", "pipe"],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: path.join(root, "config"),
      XDG_CACHE_HOME: path.join(root, "cache"),
      // Update checks stay on loopback: nothing answers there, so a check fails at once.
      VITE_UPDATE_FEED_URL: "https://127.0.0.1:9/updates/latest.json",
      ...(options.env ?? {}),
    },
  });
  const host = new Host(child, root, options);
  try {
    await withTimeout(host._ready, options.timeout ?? 30000, "the test host to start");
    if (options.remote) await host.waitFor(() => host.remotePort, "the remote server's port", 30000);
  } catch (e) {
    await host.close();
    throw new Error(`${e.message}\n--- test host stderr ---\n${host.stderr}`);
  }
  return host;
}

class Host {
  constructor(child, root, options) {
    this.child = child;
    this.root = root;
    this.options = options;
    this.stderr = "";
    /** Every announcement of a window request, in order. */
    this.windows = [];
    /** Every event heard by a native listen(), in order: {event, payload}. */
    this.events = [];
    /** Every line of the core's log: {level, module, message}. */
    this.logs = [];
    /** Every console message and uncaught error of the pages: {label, type, text}. */
    this.console = [];
    this.pages = new Map(); // label -> Page (the latest opened)
    this._waiters = new Set();
    this._replies = new Map();
    this._nextId = 1;
    this._context = null;
    this._exited = false;

    this._ready = new Promise((resolve, reject) => {
      this._readyResolve = resolve;
      this._readyReject = reject;
    });
    // Writes after the host has gone fail with EPIPE; the exit handler reports that.
    child.stdin.on("error", () => {});
    child.on("error", (e) => {
      this._exited = true; // never started
      this._readyReject(new Error(`cannot start the test host: ${e.message}`));
    });
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (d) => {
      this.stderr += d;
      if (process.env.KIVO_TESTHOST_VERBOSE) process.stderr.write(d);
    });
    child.on("exit", (code, signal) => {
      this._exited = true;
      this.exitCode = code;
      const err = new Error(`the test host exited (${signal ?? code})`);
      this._readyReject(err);
      for (const { reject } of this._replies.values()) reject(err);
      this._replies.clear();
    });
    createInterface({ input: child.stdout }).on("line", (line) => this._line(line));
  }

  _line(line) {
    let m;
    try {
      m = JSON.parse(line);
    } catch {
      return;
    }
    switch (m.type) {
      case "ready":
        this.port = m.port;
        this.token = m.token;
        this.origin = m.origin;
        this.appData = m.appData;
        this.documents = m.documents;
        this._readyResolve(this);
        break;
      case "remote-port":
        this.remotePort = m.port;
        break;
      case "reply": {
        const r = this._replies.get(m.id);
        if (!r) break;
        this._replies.delete(m.id);
        if (m.ok) r.resolve(m.value);
        else r.reject(new Error(m.error));
        break;
      }
      case "event":
        this.events.push({ event: m.event, payload: m.payload });
        break;
      case "log":
        this.logs.push({ level: m.level, module: m.module, message: m.message });
        break;
      case "window-create":
      case "window-load":
      case "window-update":
      case "window-close":
      case "quit":
        this.windows.push(m);
        if (this.options.autoOpen) this._autoOpen(m);
        break;
    }
    for (const w of [...this._waiters]) w.check();
  }

  async _autoOpen(m) {
    try {
      if ((m.type === "window-create" || m.type === "window-load") && !m.browserTab) {
        const existing = this.pages.get(m.label);
        if (existing && m.type === "window-load") await existing.goto(m.pageUrl);
        else if (!existing) await this._open(m.label, m.pageUrl);
      } else if (m.type === "window-close") {
        const page = this.pages.get(m.label);
        this.pages.delete(m.label);
        if (page) await page.close();
      }
    } catch (e) {
      if (!this._closing) console.error(`autoOpen of ${m.label} failed:`, e);
    }
  }

  _request(op) {
    if (this._exited) return Promise.reject(new Error("the test host has exited"));
    const id = this._nextId++;
    return new Promise((resolve, reject) => {
      this._replies.set(id, { resolve, reject });
      this.child.stdin.write(JSON.stringify({ ...op, id }) + "\n");
    });
  }

  /** Resolves with the first value of probe() that is not undefined, re-checked on every message and every 25 ms. */
  waitFor(probe, what = "a condition", timeout = 10000) {
    let waiter;
    const poll = setInterval(() => waiter.check(), 25);
    const found = new Promise((resolve) => {
      waiter = {
        check: () => {
          const v = probe();
          if (v !== undefined) {
            this._waiters.delete(waiter);
            resolve(v);
          }
        },
      };
      this._waiters.add(waiter);
      waiter.check();
    });
    return withTimeout(found, timeout, what).finally(() => {
      clearInterval(poll);
      this._waiters.delete(waiter);
    });
  }

  /** The address of a window's page: url relative to the app origin, e.g. "index.html#projection?type=main". */
  pageUrl(label, url = "index.html") {
    const hash = url.indexOf("#");
    const fragment = hash >= 0 ? url.slice(hash) : "";
    let rest = (hash >= 0 ? url.slice(0, hash) : url).replace(/^\/+/, "");
    const sep = rest.includes("?") ? "&" : "?";
    return `${this.origin}/${rest}${sep}label=${encodeURIComponent(label)}&token=${this.token}${fragment}`;
  }

  /** The browser context every page of this host shares (one storage world, as in the app). */
  async context() {
    if (!this._context) {
      const b = await browser();
      this._context = await b.newContext({ viewport: { width: 1280, height: 800 } });
    }
    return this._context;
  }

  async _open(label, url) {
    const ctx = await this.context();
    const page = await ctx.newPage();
    this.pages.set(label, page);
    page.on("console", (m) => {
      this.console.push({ label, type: m.type(), text: m.text() });
      if (process.env.KIVO_TESTHOST_VERBOSE) console.error(`[${label}] console.${m.type()}: ${m.text()}`);
    });
    page.on("pageerror", (e) => {
      this.console.push({ label, type: "pageerror", text: String(e?.stack ?? e) });
      if (process.env.KIVO_TESTHOST_VERBOSE) console.error(`[${label}] page error:`, e);
    });
    await page.goto(url);
    await page.waitForFunction(() => !!window.__kivoHost);
    page.__kivoReady = true;
    return page;
  }

  /**
   * Opens the page of window `label`: the entry page with `hash` as its fragment
   * (e.g. "#projection?type=main"), or `options.url` (relative to the app origin).
   */
  openPage(label = "main", hash = "", options = {}) {
    const url = options.url ?? "index.html" + (hash && !hash.startsWith("#") ? "#" + hash : hash);
    return this._open(label, this.pageUrl(label, url));
  }

  /** Emits an event from the core to every page and native listener. */
  emit(event, payload = null) {
    return this._request({ op: "emit", event, payload });
  }

  /** Emits an event from the core to the pages of window `label` (and native listeners). */
  emitTo(label, event, payload = null) {
    return this._request({ op: "emit_to", label, event, payload });
  }

  /** Acts as if files were dropped on window `label` of the desktop: they count as chosen, and the window hears its drop event. */
  drop(label, paths) {
    return this._request({ op: "drop", label, paths });
  }

  /** Answers the next open or save dialog of the desktop with these paths ([] cancels). */
  answerFileDialog(paths) {
    return this._request({ op: "dialog_answer", paths });
  }

  /** Registers a native listener; what it hears lands in host.events. */
  listen(event) {
    return this._request({ op: "listen", event });
  }

  /** Waits for a native listener (see listen) to hear `event` with a payload that passes `match`. */
  waitForEvent(event, match = () => true, timeout = 10000) {
    return this.waitFor(
      () => this.events.find((e) => e.event === event && match(e.payload)),
      `event ${event}`,
      timeout,
    );
  }

  /** Calls a command natively through the dispatcher (as window `window`). Rejects with the error text. */
  invoke(cmd, args = {}, window = "main") {
    return this._request({ op: "invoke", cmd, args, window });
  }

  /** Acts as if the core asked for a window (the real requests come from commands). */
  requestWindow(label, url = "index.html", browserTab = false) {
    return this._request({ op: "create_window", label, url, browserTab });
  }

  /** Acts as if the core closed a window. */
  requestClose(label) {
    return this._request({ op: "close_window", label });
  }

  /** Waits until the page of window `label` is open (with autoOpen) and has its host API. */
  waitForPage(label, timeout = 10000) {
    return withTimeout(
      (async () => {
        for (;;) {
          const page = this.pages.get(label);
          if (page && page.__kivoReady) return page;
          await new Promise((r) => setTimeout(r, 20));
        }
      })(),
      timeout,
      `the page of ${label}`,
    );
  }

  /** Waits for a window announcement of `type` ("window-create", ...) for `label`. */
  waitForWindow(label, type = "window-create", timeout = 10000) {
    return this.waitFor(
      () => this.windows.find((w) => w.type === type && w.label === label),
      `${type} of ${label}`,
      timeout,
    );
  }

  /** Waits for a log line whose message matches `pattern` (a RegExp or a substring). */
  waitForLog(pattern, timeout = 10000) {
    const test = typeof pattern === "string" ? (s) => s.includes(pattern) : (s) => pattern.test(s);
    return this.waitFor(() => this.logs.find((l) => test(l.message)), `log ${pattern}`, timeout);
  }

  /** Ends the pages, the host process and removes the data folder. */
  async close() {
    this._closing = true;
    if (this._context) {
      await this._context.close().catch(() => {});
      this._context = null;
    }
    if (!this._exited) {
      const exited = new Promise((resolve) => this.child.once("exit", resolve));
      this.child.stdin.end();
      const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
    }
    await rm(this.root, { recursive: true, force: true });
  }
}

/**
 * Registers a page listener through window.__kivoHost that records what it hears;
 * read it back with heardInPage. Resolves once the host has confirmed the listener.
 */
export function listenInPage(page, event) {
  return page.evaluate(async (event) => {
    const store = (window.__kivoTestHeard ??= {});
    store[event] ??= [];
    return window.__kivoHost.listen(event, (payload) => store[event].push(payload));
  }, event);
}

/** The payloads a page's listenInPage listener has heard so far, in order. */
export function heardInPage(page, event) {
  return page.evaluate((event) => (window.__kivoTestHeard?.[event] ?? []).slice(), event);
}

/** Polls heardInPage until it holds `count` payloads (default 1); resolves with them. */
export async function waitForHeard(page, event, count = 1, timeout = 10000) {
  await page.waitForFunction(
    ([event, count]) => (window.__kivoTestHeard?.[event]?.length ?? 0) >= count,
    [event, count],
    { timeout },
  );
  return heardInPage(page, event);
}

/** The plugins of the page build's config that the test build takes over. */
const OWN_BUILD_PLUGINS = ["kivo-games", "kivo-pdf-data"];

/**
 * The real page (the console and output pages' one entry) in a new temporary folder, answered; the
 * caller removes it. Under CTest the page build's own output (`KIVO_CONSOLE_PAGE`, the folder the
 * program embeds) is copied there, so the suite builds the page once and every test serves what
 * ships; run by hand without it, the page is built from the sources into the folder.
 */
export async function buildConsolePage(prefix, { minify = true } = {}) {
  const built = process.env.KIVO_CONSOLE_PAGE;
  if (built && minify) {
    if (!existsSync(path.join(built, "index.html"))) throw new Error(`KIVO_CONSOLE_PAGE names no built page: ${built}`);
    const outDir = await mkdtemp(path.join(tmpdir(), prefix));
    // A copy, not links: a test may add files to its folder, and removes it at the end.
    await cp(built, outDir, { recursive: true });
    return outDir;
  }
  const [{ build, loadConfigFromFile }, { default: react }] = await Promise.all([import("vite"), import("@vitejs/plugin-react")]);
  const uiRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
  // The games' plugin (the trivia bank module, the game sounds) and pdf.js's data folders come from
  // the page build's own config.
  const loaded = await loadConfigFromFile({ command: "build", mode: "production" }, path.join(uiRoot, "vite.config.ts"), uiRoot, "silent");
  const own = (loaded?.config.plugins ?? []).flat(Infinity).filter((p) => p && OWN_BUILD_PLUGINS.includes(p.name));
  const outDir = await mkdtemp(path.join(tmpdir(), prefix));
  await build({
    configFile: false,
    define: buildDefines(),
    root: uiRoot,
    base: "./",
    logLevel: "warn",
    plugins: [react(), ...own, voiceWorklet()],
    build: { outDir, emptyOutDir: true, sourcemap: false, minify },
  });
  return outDir;
}

/**
 * Builds a bare test page: the folder `source` holds index.html and the entry module `entry`,
 * which is bundled as `<name>.js` beside a copy of index.html. Resolves with the folder to serve.
 */
export async function buildBarePage(source, entry, name) {
  const [{ build }, { copyFile }] = await Promise.all([import("vite"), import("node:fs/promises")]);
  const outDir = await mkdtemp(path.join(tmpdir(), `kivo-${name}-`));
  await build({
    configFile: false,
    root: source,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: path.join(source, entry), formats: ["es"], fileName: () => `${name}.js` },
    },
  });
  await copyFile(path.join(source, "index.html"), path.join(outDir, "index.html"));
  return outDir;
}
