// Loopback stand-ins for the cloud speech services: a wss server (node https + ws) with the test
// run's own certificate (tests/support/vitest-tls-setup.mjs), which records every connection and
// frame and lets a test answer, close or stall each connection.
import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:https";
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import path from "node:path";
import { WebSocketServer, type WebSocket, type RawData } from "ws";

// Timers of the real clock, kept before a test fakes them.
const realSetTimeout = globalThis.setTimeout;

/** Polls `probe` on the real clock until it returns something other than undefined, null or false. */
export async function until<T>(probe: () => T | undefined | null | false, what: string, timeoutMs = 10000): Promise<T> {
  const end = performance.now() + timeoutMs;
  for (;;) {
    const v = probe();
    if (v !== undefined && v !== null && v !== false) return v as T;
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => realSetTimeout(r, 5));
  }
}

/** Lets real I/O run for a moment (on the real clock). */
export const settleIo = (ms = 30) => new Promise((r) => realSetTimeout(r, ms));

export interface Frame {
  binary: boolean;
  bytes: Uint8Array;
  text: string;
}

export class Connection {
  readonly frames: Frame[] = [];
  closed: { code: number; reason: string } | null = null;
  constructor(
    readonly socket: WebSocket,
    readonly request: IncomingMessage,
  ) {
    socket.on("message", (data: RawData, binary: boolean) => {
      const buf = Buffer.isBuffer(data) ? data : Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data);
      this.frames.push({ binary, bytes: new Uint8Array(buf), text: binary ? "" : buf.toString("utf8") });
    });
    socket.on("close", (code, reason) => {
      this.closed = { code, reason: reason.toString() };
    });
  }
  get url(): URL {
    return new URL(this.request.url ?? "/", "wss://127.0.0.1");
  }
  get protocols(): string[] {
    return String(this.request.headers["sec-websocket-protocol"] ?? "")
      .split(",")
      .map((s) => s.trim())
      .filter(Boolean);
  }
  texts(): unknown[] {
    return this.frames.filter((f) => !f.binary).map((f) => JSON.parse(f.text));
  }
  binaries(): Uint8Array[] {
    return this.frames.filter((f) => f.binary).map((f) => f.bytes);
  }
  send(message: unknown): void {
    this.socket.send(JSON.stringify(message));
  }
  close(code: number, reason = ""): void {
    if (code === 1006) this.socket.terminate();
    else this.socket.close(code, reason);
  }
}

/** What the double does with the n-th handshake (1-based): complete it, leave it hanging, or answer HTTP 401. */
export type HandshakePlan = (n: number, request: IncomingMessage) => "accept" | "stall" | "refuse";

export class WssDouble {
  readonly connections: Connection[] = [];
  handshakes = 0;
  /** Called for each accepted connection. */
  onConnection: (c: Connection) => void = () => {};
  plan: HandshakePlan = () => "accept";
  private readonly stalled: Duplex[] = [];
  private readonly wss = new WebSocketServer({ noServer: true, handleProtocols: (protocols) => (protocols.has("token") ? "token" : false) });
  private constructor(private readonly server: Server) {
    server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
      this.handshakes++;
      const plan = this.plan(this.handshakes, req);
      if (plan === "stall") {
        this.stalled.push(socket);
        return;
      }
      if (plan === "refuse") {
        socket.end("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      this.wss.handleUpgrade(req, socket, head, (ws) => {
        const c = new Connection(ws, req);
        this.connections.push(c);
        this.onConnection(c);
      });
    });
  }

  static async start(): Promise<WssDouble> {
    const dir = process.env.KIVO_TEST_TLS_DIR;
    if (!dir) throw new Error("KIVO_TEST_TLS_DIR is not set: the vitest TLS set-up did not run");
    const server = createServer({
      key: readFileSync(path.join(dir, "server.key")),
      cert: readFileSync(path.join(dir, "server.pem")),
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    return new WssDouble(server);
  }

  url(pathname: string): string {
    const address = this.server.address();
    const port = typeof address === "object" && address ? address.port : 0;
    return `wss://127.0.0.1:${port}${pathname}`;
  }

  last(): Connection {
    const c = this.connections.at(-1);
    if (!c) throw new Error("no connection yet");
    return c;
  }

  async close(): Promise<void> {
    for (const s of this.stalled) s.destroy();
    for (const c of this.connections) c.socket.terminate();
    this.wss.close();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }
}

/** A Deepgram Results frame. */
export function results(transcript: string, isFinal: boolean) {
  return { type: "Results", is_final: isFinal, channel: { alternatives: [{ transcript, confidence: 0.9 }] } };
}

/** 16-bit PCM of `samples` samples: a steady tone of `amplitude`, or silence; sample 0 carries `label`. */
export function pcm(samples: number, amplitude: number, label = 0): Uint8Array {
  const view = new DataView(new ArrayBuffer(samples * 2));
  for (let i = 0; i < samples; i++) view.setInt16(i * 2, i % 2 === 0 ? amplitude : -amplitude, true);
  view.setInt16(0, label, true);
  return new Uint8Array(view.buffer);
}

export const labelOf = (bytes: Uint8Array) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getInt16(0, true);
