// Compatibility shims installed before anything else runs; each one only when the page lacks it.

type AnyRecord = Record<string, unknown>;

/** The shims pdf.js workers need, run ahead of the fetched worker script. */
export const WORKER_SHIMS_SOURCE = `
if (typeof Promise.try !== "function") {
  Promise.try = function (fn, ...args) {
    return new Promise(function (resolve) { resolve(fn(...args)); });
  };
}
if (typeof Promise.withResolvers !== "function") {
  Promise.withResolvers = function () {
    let resolve, reject;
    const promise = new Promise(function (res, rej) { resolve = res; reject = rej; });
    return { promise, resolve, reject };
  };
}
if (typeof Uint8Array.prototype.toHex !== "function") {
  Object.defineProperty(Uint8Array.prototype, "toHex", {
    configurable: true, writable: true,
    value: function () {
      let out = "";
      for (let i = 0; i < this.length; i++) out += this[i].toString(16).padStart(2, "0");
      return out;
    },
  });
}
`;

function installLanguageShims(win: Window & typeof globalThis): void {
  const P = win.Promise as unknown as AnyRecord;
  if (typeof P.try !== "function") {
    P.try = <T>(fn: (...a: unknown[]) => T, ...args: unknown[]) =>
      new win.Promise<Awaited<T>>((resolve) => resolve(fn(...args) as Awaited<T>));
  }
  if (typeof P.withResolvers !== "function") {
    P.withResolvers = <T>() => {
      let resolve!: (v: T | PromiseLike<T>) => void;
      let reject!: (e?: unknown) => void;
      const promise = new win.Promise<T>((res, rej) => {
        resolve = res;
        reject = rej;
      });
      return { promise, resolve, reject };
    };
  }
  const bytes = win.Uint8Array.prototype as unknown as AnyRecord;
  if (typeof bytes.toHex !== "function") {
    Object.defineProperty(bytes, "toHex", {
      configurable: true,
      writable: true,
      value(this: Uint8Array) {
        let out = "";
        for (let i = 0; i < this.length; i++) out += this[i].toString(16).padStart(2, "0");
        return out;
      },
    });
  }
  const U = win.URL as unknown as AnyRecord;
  if (typeof U.parse !== "function") {
    U.parse = (url: string | URL, base?: string | URL): URL | null => {
      try {
        return new win.URL(url, base);
      } catch {
        return null;
      }
    };
  }
}

function installProcessShim(win: Window): void {
  const w = win as unknown as AnyRecord;
  if (w.process === undefined) w.process = { env: {}, versions: {}, platform: "browser" };
}

/** Fetches a script synchronously; status 200 or 0 (local schemes) counts as success. */
function fetchScriptSync(win: Window & typeof globalThis, url: string): string {
  const xhr = new win.XMLHttpRequest();
  xhr.open("GET", url, false);
  xhr.send();
  if (xhr.status !== 200 && xhr.status !== 0) throw new Error(`HTTP ${xhr.status} for ${url}`);
  return xhr.responseText;
}

function installWorkerShim(win: Window & typeof globalThis): void {
  const Original = win.Worker;
  if (typeof Original !== "function" || (Original as unknown as AnyRecord).__kivoShim) return;

  const Patched = function (this: unknown, scriptUrl: string | URL, options?: WorkerOptions) {
    const href = String(scriptUrl);
    if (!href.includes("pdf.worker") && !href.includes("pdfjs")) return new Original(scriptUrl, options);
    try {
      const absolute = new win.URL(href, win.location.href).href;
      const text = fetchScriptSync(win, absolute);
      const blob = new win.Blob([WORKER_SHIMS_SOURCE, "\n", text], { type: "text/javascript" });
      return new Original(win.URL.createObjectURL(blob), options);
    } catch (err) {
      console.warn("[Polyfills] Web Worker interception failed, falling back to original script:", err);
      return new Original(scriptUrl, options);
    }
  } as unknown as typeof Worker;
  Patched.prototype = Original.prototype;
  (Patched as unknown as AnyRecord).__kivoShim = true;
  win.Worker = Patched;
}

function installDomGuard(win: Window & typeof globalThis): void {
  const proto = win.Node.prototype as Node & { __kivoGuard?: boolean };
  if (proto.__kivoGuard) return;
  const removeChild = proto.removeChild;
  const insertBefore = proto.insertBefore;
  proto.removeChild = function <T extends Node>(this: Node, child: T): T {
    if (child.parentNode !== this) {
      console.warn("[DOM Guard] Prevented removeChild on non-child node:", child);
      return child;
    }
    return removeChild.call(this, child) as T;
  };
  proto.insertBefore = function <T extends Node>(this: Node, node: T, ref: Node | null): T {
    if (ref && ref.parentNode !== this) {
      console.warn("[DOM Guard] Prevented insertBefore with foreign reference node:", ref);
      return node;
    }
    return insertBefore.call(this, node, ref) as T;
  };
  Object.defineProperty(proto, "__kivoGuard", { value: true });
}

export function installShims(win: Window & typeof globalThis = window): void {
  installProcessShim(win);
  installLanguageShims(win);
  installWorkerShim(win);
  installDomGuard(win);
}
