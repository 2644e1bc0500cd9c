// A line per projection message sent and taken, for tracing the show's messages (the browser tests
// count them). Off unless the page sets `__kivoTraceProjection` before it starts: the console
// sends a message on every step of the show, and a line each costs every page on the way.
export function projectionTraced(): boolean {
  return (globalThis as { __kivoTraceProjection?: unknown }).__kivoTraceProjection === true;
}

/** Where a traced page writes its lines; undefined when tracing is off. */
export function projectionTrace(): ((line: string) => void) | undefined {
  return projectionTraced() ? (line) => console.debug(line) : undefined;
}
