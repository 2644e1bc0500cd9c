// The output windows of the core's table (OUTPUT_TYPES of the contract), looked up. Every page
// decides by an output window through its row here: a window the core adds to its table reaches
// the console's switches, shortcuts and menu, the settings and the output pages without a page edit.
import { OUTPUT_TYPES, type OutputPageName, type OutputType, type OutputWindow } from "./contract";

export { OUTPUT_TYPES };
export type { OutputPageName, OutputType, OutputWindow };

/** The audience projection's row: the window that an absent or unknown type names. */
export const AUDIENCE: OutputWindow = OUTPUT_TYPES.find((o) => o.audience) ?? OUTPUT_TYPES[0];

/** Whether a value is the type of a window of the table (exact, case-sensitive). */
export function isOutputType(value: unknown): value is OutputType {
  return OUTPUT_TYPES.some((o) => o.type === value);
}

/** The row of a type; the audience projection's for any other text. */
export function outputWindow(type: string | null | undefined): OutputWindow {
  return OUTPUT_TYPES.find((o) => o.type === type) ?? AUDIENCE;
}

/** The first window that shows this output page. */
export function outputShowing(page: OutputPageName): OutputWindow | undefined {
  return OUTPUT_TYPES.find((o) => o.page === page);
}

/**
 * The output type an output page's address names: the value of the fragment's first "type=" when it
 * is a window's type, else the first window whose "type=" the fragment holds, else the audience's.
 */
export function outputTypeInAddress(hash: string): OutputType {
  const at = hash.indexOf("type=");
  if (at < 0) return AUDIENCE.type;
  const value = hash.slice(at + "type=".length).split(/[&#?]/)[0];
  if (isOutputType(value)) return value;
  return OUTPUT_TYPES.find((o) => !o.audience && hash.includes(`type=${o.type}`))?.type ?? AUDIENCE.type;
}

/** The shortcut of a window as its tooltips print it, e.g. "Ctrl+P". */
export function shortcutText(o: OutputWindow): string {
  return `Ctrl+${o.shortcut.key}`;
}

/** One value per window, keyed by its type, in table order. */
export function perOutput<T>(value: (o: OutputWindow) => T): Record<OutputType, T> {
  return Object.fromEntries(OUTPUT_TYPES.map((o) => [o.type, value(o)])) as Record<OutputType, T>;
}

/** The windows in the order of the NDI settings' channel types and default outputs. */
export const OUTPUTS_BY_NDI_ORDER: readonly OutputWindow[] = [...OUTPUT_TYPES].sort((a, b) => a.ndi.order - b.ndi.order);
