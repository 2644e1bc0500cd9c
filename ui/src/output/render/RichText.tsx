// Note and lyric text on a surface. Markup passes the pages' one allow-list before it is inserted;
// plain text (from a phone, or without tags) is shown as text with its line breaks.
import { useMemo, type CSSProperties } from "react";
import { displayRichText, hasMarkup } from "../../core/richText";
import "./render.css";

export interface RichTextProps {
  html: string;
  /** Show the text as it is, never as markup. */
  plain?: boolean;
  className?: string;
  style?: CSSProperties;
}

export function RichText({ html, plain = false, className, style }: RichTextProps) {
  const markup = !plain && hasMarkup(html);
  const clean = useMemo(() => (markup ? displayRichText(html) : ""), [markup, html]);
  const cls = `rich-text-content${className ? ` ${className}` : ""}`;
  if (!markup) return <div className={cls} style={{ whiteSpace: "pre-wrap", ...style }}>{html}</div>;
  return <div className={cls} style={style} dangerouslySetInnerHTML={{ __html: clean }} />;
}
