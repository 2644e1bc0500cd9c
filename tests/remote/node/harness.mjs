// Starts kivo-remote-testserver and connects stock socket.io clients to it.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";

const uiDir = process.env.KIVO_UI_DIR ?? path.resolve(import.meta.dirname, "../../../ui");
const require = createRequire(path.join(uiDir, "package.json"));
export const { io } = require("socket.io-client");
// A plain WebSocket client, for clients that speak the protocol by hand.
export const WebSocket = require("ws");

/**
 * The server program: its messages, requests to it, and its end. `wrap` runs it under another
 * program (prlimit and its arguments, say), `args` are added to its own; `command` runs another
 * server that speaks the same lines.
 */
export async function startServer({ echo = false, scale = 1, wrap = [], command = null, args = [] } = {}) {
  const dir = echo || command ? null : mkdtempSync(path.join(tmpdir(), "kivo-remote-node-"));
  const program = process.env.KIVO_REMOTE_TESTSERVER;
  if (!program && !command) throw new Error("KIVO_REMOTE_TESTSERVER is not set");
  const argv = command ?? [...wrap, program, ...(echo ? ["--echo"] : ["--data-dir", dir]), ...args];
  const child = spawn(argv[0], argv.slice(1), {
    env: { ...process.env, KIVO_TIME_SCALE: String(scale) },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const messages = [];
  const waiters = new Set();
  const listeners = new Set();
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    let m;
    try {
      m = JSON.parse(line);
    } catch {
      return;
    }
    messages.push(m);
    for (const l of listeners) l(m);
    for (const w of [...waiters]) {
      if (w.pred(m)) {
        waiters.delete(w);
        clearTimeout(w.timer);
        w.resolve(m);
      }
    }
  });
  let nextId = 1;
  const server = {
    messages,
    child,
    dataDir: dir,
    /** The next message (from now on, or already seen after `from`) that matches. */
    waitFor(pred, { timeout = 10000, from = null } = {}) {
      if (from !== null) {
        const seen = messages.slice(from).find(pred);
        if (seen) return Promise.resolve(seen);
      }
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        w.timer = setTimeout(() => {
          waiters.delete(w);
          reject(new Error("no matching message from the server in time"));
        }, timeout);
        waiters.add(w);
      });
    },
    mark() {
      return messages.length;
    },
    /** Calls `fn` with every message from now on, until the returned function is called. */
    listen(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    since(from, pred = () => true) {
      return messages.slice(from).filter(pred);
    },
    send(message) {
      child.stdin.write(JSON.stringify(message) + "\n");
    },
    async invoke(cmd, args = {}, window = "main") {
      const id = nextId++;
      const reply = this.waitFor((m) => m.type === "reply" && m.id === id);
      this.send({ op: "invoke", id, cmd, args, window });
      const r = await reply;
      if (!r.ok) throw new Error(r.error);
      return r.value;
    },
    async stop() {
      if (child.exitCode === null) {
        const done = new Promise((r) => child.once("exit", r));
        this.send({ op: "quit" });
        const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
        await done;
        clearTimeout(timer);
      }
      if (dir) rmSync(dir, { recursive: true, force: true });
    },
  };
  const ready = await server.waitFor((m) => m.type === "ready", { timeout: 30000, from: 0 });
  server.port = ready.port;
  return server;
}

/** A client that does not reconnect by itself. */
export function connect(port, options = {}) {
  return io(`http://127.0.0.1:${port}`, { reconnection: false, forceNew: true, timeout: 10000, ...options });
}

/** The next `event` on `socket` (its arguments as an array). */
export function next(socket, event, timeout = 10000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, on);
      reject(new Error(`no "${event}" in time`));
    }, timeout);
    const on = (...args) => {
      clearTimeout(timer);
      socket.off(event, on);
      resolve(args);
    };
    socket.on(event, on);
  });
}

/**
 * Whether `socket` joined within `ms`: resolves on its "connect"; rejects on the error that ended the
 * attempt (the client's own time-out, a refusal) or at the bound, so that a failure says which.
 */
export function joined(socket, ms = 10000) {
  return new Promise((resolve, reject) => {
    if (socket.connected) return resolve();
    const timer = setTimeout(() => reject(new Error(`no "connect" within ${ms} ms`)), ms);
    socket.once("connect", () => (clearTimeout(timer), resolve()));
    socket.once("connect_error", (e) => (clearTimeout(timer), reject(new Error(`connect_error: ${e.message}`))));
  });
}

/** Everything `socket` receives from now on, by event name. */
export function record(socket) {
  const got = [];
  socket.onAny((event, ...args) => got.push({ event, args }));
  return got;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
