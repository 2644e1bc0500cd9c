// The page's lines that a paired phone causes with each command or request: a phone may send ten
// a second, so each kind of line is kept to a few per window (the rest are counted and the count
// goes out with the next line of that kind), and the data a line carries is cut short.
import { LogGate, lineKind, withLeftOut } from "../bridge";

export interface LineLogger {
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

/** The page's one gate of phone-caused lines. */
export const phoneLineGate = new LogGate();

/** The most characters of a line's data, as JSON, that go with a phone-caused line. */
export const PHONE_LINE_DATA_CHARS = 1000;

function shortData(data: unknown): unknown {
  if (data === undefined || data === null || typeof data === "number" || typeof data === "boolean") return data;
  let text: string;
  try {
    text = typeof data === "string" ? data : JSON.stringify(data);
  } catch {
    return String(data);
  }
  if (text === undefined || text.length <= PHONE_LINE_DATA_CHARS) return data;
  return `${text.slice(0, PHONE_LINE_DATA_CHARS)}… (${text.length} characters)`;
}

/**
 * `logger` for lines a phone causes: gated by kind (level and the line's fixed part), data cut
 * short. A logger without warnings or errors writes them as information.
 */
export function phoneLog(logger: Pick<LineLogger, "info"> & Partial<LineLogger>, gate: LogGate = phoneLineGate): LineLogger {
  const line = (level: keyof LineLogger) => (message: string, data?: unknown) => {
    const left = gate.admit(`${level} ${lineKind(message)}`);
    if (left === null) return;
    const write = (logger[level] ?? logger.info).bind(logger);
    const text = withLeftOut(message, left);
    if (data === undefined) write(text);
    else write(text, shortData(data));
  };
  return { info: line("info"), warn: line("warn"), error: line("error") };
}
