// Rich text as the pages keep it: the background declarations a pasted text brings are dropped.

const BACKGROUND_DECL = /^\s*background(?:-color)?\s*:/i;

/** Note HTML without background colours in its inline styles; emptied style attributes go. */
export function stripBackgrounds(html: string): string {
  if (!html) return "";
  return html.replace(/\sstyle\s*=\s*("([^"]*)"|'([^']*)')/gi, (whole, _q, dq: string | undefined, sq: string | undefined) => {
    const value = dq ?? sq ?? "";
    const decls = value.split(";");
    const kept = decls.filter((d) => !BACKGROUND_DECL.test(d));
    if (kept.length === decls.length) return whole;
    const rest = kept.map((d) => d.trim()).filter((d) => d !== "");
    if (rest.length === 0) return "";
    const quote = dq !== undefined ? '"' : "'";
    return ` style=${quote}${rest.join("; ")};${quote}`;
  });
}
