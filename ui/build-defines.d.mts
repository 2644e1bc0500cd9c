/** The constants every build of the pages gets, keyed by the name the pages use. */
export function buildDefines(): Record<string, string>;
