// An in-page stand-in for window.__kivoHost used by unit tests: records commands,
// keeps listeners per event, and lets a test hold listener confirmations back.

import { createIpcRenderer, type IpcRenderer } from "./bridge";
import type { HostListenerId, KivoHost } from "./host";

export interface InvokeCall {
  cmd: string;
  args: unknown;
}

export class FakeHost implements KivoHost {
  readonly label = "main";
  readonly calls: InvokeCall[] = [];
  readonly emitted: { event: string; payload: unknown }[] = [];
  /** When set, listen() confirmations wait until release() is called. */
  holdConfirmations = false;
  reply: (cmd: string, args: unknown) => unknown = () => null;

  private nextId = 1;
  private listeners = new Map<HostListenerId, { event: string; cb: (p: unknown) => void }>();
  private pending: (() => void)[] = [];

  invoke(cmd: string, args: unknown): Promise<unknown> {
    this.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    try {
      return Promise.resolve(this.reply(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, cb: (payload: unknown) => void): Promise<HostListenerId> {
    const id = this.nextId++;
    return new Promise((resolve) => {
      const confirm = () => {
        this.listeners.set(id, { event, cb });
        resolve(id);
      };
      if (this.holdConfirmations) this.pending.push(confirm);
      else confirm();
    });
  }

  unlisten(_event: string, id: HostListenerId): void {
    this.listeners.delete(id);
  }

  emit(event: string, payload: unknown): void {
    this.emitted.push({ event, payload });
    this.deliver(event, payload);
  }

  /** Delivers as the core would; a JSON round trip as on the wire. */
  deliver(event: string, payload: unknown): void {
    const wire = payload === undefined ? null : JSON.parse(JSON.stringify(payload));
    for (const l of [...this.listeners.values()]) if (l.event === event) l.cb(wire);
  }

  release(): void {
    const p = this.pending;
    this.pending = [];
    p.forEach((f) => f());
  }

  listenerCount(event?: string): number {
    return [...this.listeners.values()].filter((l) => event === undefined || l.event === event).length;
  }

  convertFileSrc(path: string): string {
    return `kivo-file://localhost/${encodeURIComponent(path)}`;
  }

  bundledFileSrc(path: string): string {
    return `http://127.0.0.1:1/__kivo/app/${path}`;
  }
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise<void>((r) => setTimeout(r, 0));

/** A page bridge over a FakeHost whose commands answer with `reply`; the calls land in `host.calls`. */
export function fakeBridge(reply?: (cmd: string, args: any) => unknown): { host: FakeHost; bridge: IpcRenderer } {
  const host = new FakeHost();
  if (reply) host.reply = reply;
  return { host, bridge: createIpcRenderer(host) };
}
