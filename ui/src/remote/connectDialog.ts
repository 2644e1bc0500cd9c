// The connect dialog's data: the connection record the core hands out (address, port, PIN, server
// id, host name and the QR image of the app's connect address), refetched when the server's port
// moves, and the port regeneration. The last record is kept for the life of the page, so that a
// reopened dialog shows it at once.
import { EVENTS, type IpcRenderer } from "../bridge";

export interface ConnectionQrInfo {
  qrDataUrl: string;
  ip: string;
  port: number | string;
  hostname: string;
  pin: string | null;
  serverId: string;
}

export interface ConnectView {
  ip: string;
  port: string;
  pin: string;
  serverId: string;
  hostname: string;
  /** The core's QR image; empty until the server has bound its port. */
  qrDataUrl: string;
  regenerating: boolean;
}

export interface ConnectLogger {
  info(m: string, d?: unknown): void;
  warn(m: string, d?: unknown): void;
  error(m: string, d?: unknown): void;
}

export const PIN_PLACEHOLDER = "••••";
let cache: ConnectionQrInfo | null = null;

const openSessions = new Set<ConnectSession>();

/** Forgets the page's cached record (tests). */
export function resetConnectCache(): void {
  cache = null;
}

/**
 * The PIN was replaced: the cached record is forgotten, so that no dialog shows the old PIN again,
 * and every open dialog fetches the new record.
 */
export function refreshConnectDialogs(): void {
  cache = null;
  for (const s of openSessions) void s.refreshPin();
}

function parse(reply: unknown): ConnectionQrInfo {
  const r = typeof reply === "string" ? JSON.parse(reply) : reply;
  if (!r || typeof r !== "object") throw new Error("no connection record");
  return r as ConnectionQrInfo;
}

/**
 * Where phones reach this computer, as the connect dialog shows it: the phone server's own address
 * and, once it has bound, its port; null when the core knows no address.
 */
export async function phoneServerAddress(bridge: IpcRenderer): Promise<{ ip: string; port: string } | null> {
  const info = parse(await bridge.connection_get_qr());
  cache = info;
  const ip = info.ip && info.ip !== "0.0.0.0" ? info.ip : "";
  return ip ? { ip, port: info.qrDataUrl ? String(info.port ?? "") : "" } : null;
}

/** The first values: the cached record, else what the console root knows; nothing is made up. */
export function initialView(root: { ip: string; port: string }): ConnectView {
  return {
    ip: cache?.ip ?? (root.ip && root.ip !== "0.0.0.0" ? root.ip : ""),
    port: cache?.qrDataUrl ? String(cache.port) : root.port,
    pin: cache?.pin || PIN_PLACEHOLDER,
    serverId: cache?.serverId || "kivo-server",
    hostname: cache?.hostname || "Unknown",
    qrDataUrl: cache?.qrDataUrl ?? "",
    regenerating: false,
  };
}

/** The phone page's address that pairs at once. */
export function webRemoteUrl(ip: string, port: string, pin: string): string {
  return `http://${ip}:${port}/remote/?pin=${encodeURIComponent(pin)}`;
}

/** The companion app's connect address with the real server id. */
export function appConnectUrl(ip: string, port: string, serverId: string, hostname: string): string {
  return `kivo://connect?ip=${ip}&port=${port}&id=${serverId}&name=${encodeURIComponent(hostname)}&v=4.0.0`;
}

/**
 * One open dialog: fetches on open, refetches when the announced port differs from the one shown,
 * regenerates on request. `set` receives each new view; nothing is applied once `close` ran.
 */
export class ConnectSession {
  private view: ConnectView;
  private open = true;
  /** Fetches under way: the port they make the core announce is their own echo. */
  private inFlight = 0;
  private readonly offs: (() => void)[] = [];

  constructor(
    private readonly bridge: IpcRenderer,
    private readonly logger: ConnectLogger,
    root: { ip: string; port: string },
    private readonly set: (v: ConnectView) => void,
  ) {
    this.view = initialView(root);
    this.offs.push(bridge.on(EVENTS.remote_port_changed, (port) => this.portChanged(port)));
    openSessions.add(this);
    this.offs.push(() => openSessions.delete(this));
    void this.fetch();
  }

  get current(): ConnectView {
    return this.view;
  }

  private apply(patch: Partial<ConnectView>): void {
    if (!this.open) return;
    this.view = { ...this.view, ...patch };
    this.set(this.view);
  }

  private async load(): Promise<void> {
    this.inFlight += 1;
    let reply: unknown;
    try {
      reply = await this.bridge.connection_get_qr();
    } finally {
      this.inFlight -= 1;
    }
    const info = parse(reply);
    if (!this.open) return;
    cache = info;
    this.apply({
      ip: info.ip ?? "",
      // Until the server has bound (the core then hands out its image) the record's port is only
      // the one it would try, or none at all: the port the console root knows stays.
      port: info.qrDataUrl ? String(info.port ?? "") : this.view.port,
      qrDataUrl: info.qrDataUrl ?? "",
      ...(info.pin ? { pin: info.pin } : {}),
      ...(info.serverId ? { serverId: info.serverId } : {}),
      ...(info.hostname ? { hostname: info.hostname } : {}),
    });
  }

  async fetch(): Promise<void> {
    try {
      await this.load();
    } catch (e) {
      this.logger.error("[StartupModal] Failed to load connection QR:", { message: (e as Error)?.message ?? String(e), stack: (e as Error)?.stack });
    }
  }

  /**
   * The fetch itself makes the core announce the unchanged port, which must not fetch again. A
   * different port refetches; so does the bind's announcement while no image is known yet (the
   * core draws the image only once the server has bound its port).
   */
  private portChanged(port: unknown): void {
    if (!this.open || this.inFlight > 0) return;
    if (String(port) === this.view.port && this.view.qrDataUrl) return;
    this.logger.info("[StartupModal] Port changed, refreshing QR...");
    void this.fetch();
  }

  /** The old PIN is gone from view at once; the new record replaces it. */
  async refreshPin(): Promise<void> {
    this.apply({ pin: PIN_PLACEHOLDER });
    await this.fetch();
  }

  async regenerate(): Promise<void> {
    if (this.view.regenerating) {
      this.logger.warn("[StartupModal] Regenerate ignored — a regeneration is already in progress.");
      return;
    }
    this.apply({ regenerating: true, qrDataUrl: "" });
    this.logger.info("[StartupModal] User requested port regeneration (single disconnect + restart).");
    try {
      const reply = await this.bridge.remote_restart();
      this.logger.info(`[StartupModal] Remote server restarted. New port: ${reply?.port ?? "unknown"}.`);
      await this.load();
      this.logger.info("[StartupModal] Regeneration complete — reconnected on new port. Stopping.");
    } catch (e) {
      this.logger.error("[StartupModal] Failed to regenerate port:", String(e));
      // The image of the port before is still the one that was fetched last.
      this.apply({ qrDataUrl: cache?.qrDataUrl ?? "" });
    } finally {
      this.view = { ...this.view, regenerating: false };
      if (this.open) this.set(this.view);
    }
  }

  close(): void {
    this.open = false;
    this.offs.splice(0).forEach((off) => off());
  }
}
