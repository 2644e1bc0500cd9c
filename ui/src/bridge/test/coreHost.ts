// A page host for Vitest that runs each command through the real core: one kivo-invoke process
// per call against a data folder of the test's own (a key file, never the desktop keyring).
// kivo_ai_cancel ends the process that carries that request, which is what the core's own
// cancel does to a request inside one process.
import { execFile, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { HostListenerId, KivoHost } from "../host";

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const KIVO_INVOKE = process.env.KIVO_INVOKE ?? path.resolve(ui, "../build/kivo-invoke");

export class CoreHost implements KivoHost {
  readonly label = "main";
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly root = mkdtempSync(path.join(tmpdir(), "kivo-ai-page-"));
  private readonly running = new Map<string, ChildProcess>();
  /** Every command still running, so that disposing waits for them before removing the folder. */
  private readonly alive = new Set<ChildProcess>();

  constructor(private readonly env: Record<string, string> = {}) {}

  invoke(cmd: string, args: unknown): Promise<unknown> {
    const a = (args ?? {}) as Record<string, unknown>;
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(a)) });
    if (cmd === "kivo_ai_cancel") {
      this.running.get(String(a.requestId))?.kill("SIGKILL");
      return Promise.resolve(null);
    }
    return new Promise((resolve, reject) => {
      const child = execFile(
        KIVO_INVOKE,
        ["--data-dir", path.join(this.root, "data"), "--json", cmd, JSON.stringify(a)],
        {
          env: {
            PATH: process.env.PATH ?? "/usr/bin:/bin",
            HOME: path.join(this.root, "home"),
            XDG_DATA_HOME: path.join(this.root, "xdg"),
            KIVO_KEY_STORE: "file",
            ...this.env,
          },
          maxBuffer: 64 << 20,
        },
        (err, stdout, stderr) => {
          if (typeof a.requestId === "string") this.running.delete(a.requestId);
          if (err) {
            const line = stderr.split("\n").find((l) => l.startsWith("error: "));
            reject(line ? line.slice("error: ".length) : err.message);
            return;
          }
          try {
            resolve(JSON.parse(stdout));
          } catch {
            reject(`kivo-invoke printed no JSON: ${stdout}`);
          }
        },
      );
      if (typeof a.requestId === "string") this.running.set(a.requestId, child);
      this.alive.add(child);
      child.once("exit", () => this.alive.delete(child));
    });
  }

  listen(): Promise<HostListenerId> {
    return Promise.resolve(0);
  }
  unlisten(): void {}
  emit(): void {}
  convertFileSrc(p: string): string {
    return p;
  }
  bundledFileSrc(p: string): string {
    return p;
  }

  /** Ends every command still running, waits until each has exited, then removes the folder. */
  async dispose(): Promise<void> {
    const ended = [...this.alive].map((child) => new Promise<void>((r) => {
      child.once("exit", () => r());
      child.kill("SIGKILL");
    }));
    await Promise.all(ended);
    rmSync(this.root, { recursive: true, force: true });
  }
}
