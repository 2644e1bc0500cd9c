// Page log: a coloured line in the browser console, and the same record in the core's log.

import { ipc } from "../bridge";

export type PageLogLevel = "info" | "warn" | "error";

const STYLES: Record<PageLogLevel, string> = {
  info: "color: #0078d4; font-weight: bold;",
  warn: "color: #ffaa44; font-weight: bold;",
  error: "color: #f44336; font-weight: bold;",
};

/** Forwards one record to the core's log command; silent without a bridge. */
export function sendToMain(level: PageLogLevel, message: string, data?: unknown): void {
  try {
    ipc()?.logger_log({ level, message, data, timestamp: new Date().toISOString() }).catch(() => {});
  } catch {
    // Logging never breaks the page.
  }
}

function write(level: PageLogLevel, message: string, data?: unknown): void {
  const tag = `%c[${level.toUpperCase()}]%c ${message}`;
  const out = level === "info" ? console.log : level === "warn" ? console.warn : console.error;
  // The entry page forwards console lines to the core's log; this one goes there below, once
  // and without its styling, so the console write is marked as already on its way.
  const page = globalThis as { __kivoLogging?: boolean };
  page.__kivoLogging = true;
  try {
    out.call(console, tag, STYLES[level], "", data ?? "");
  } finally {
    page.__kivoLogging = false;
  }
  sendToMain(level, message, data);
}

export const PageLogger = {
  info: (message: string, data?: unknown) => write("info", message, data),
  warn: (message: string, data?: unknown) => write("warn", message, data),
  error: (message: string, data?: unknown) => write("error", message, data),
};

export default PageLogger;
