// The output windows as the live model keeps them: one open flag per window of the core's table.
import { OUTPUT_TYPES, type OutputType } from "../bridge/contract";

export type OutputStatus = Record<OutputType, boolean>;

/** One flag per output window: true where `status` holds a true value for its type (a status event, or nothing). */
export function outputStatus(status?: Record<string, unknown> | null): OutputStatus {
  return Object.fromEntries(OUTPUT_TYPES.map((o) => [o.type, !!status?.[o.type]])) as OutputStatus;
}
