// The text content of a live or preview item: a verse, a lyric, a note slide or an override text,
// styled at full size on the outputs and at panel scale in the console.
import type { CSSProperties } from "react";
import { RichText } from "./RichText";
import { genericTextStyle, normalizeContentType, resolveAlignment, type StyleOverrides, type StyleSettings } from "../../content/textStyle";
import { lyricsOf, type ContentRecord } from "../../content/audience";
import { tabRow } from "../../content/kinds";
import { Frame, outputFaces, type TextFaceContext } from "../kinds";

export { lyricsOf };
export { noteSlideAt, songSlideText } from "./slideText";

type Content = ContentRecord;

/** The content type that picks styles, backgrounds and transitions: the content's, else the tab's. */
export function contentTypeOf(content: Content | null | undefined, tab: string): string {
  return normalizeContentType(content?.type) ?? tab;
}

export interface SlideContentProps {
  content: Content | null;
  tab: string;
  slide: number;
  overrideText?: string;
  overrides?: StyleOverrides | null;
  styleSettings: StyleSettings | null | undefined;
  fullSize?: boolean;
  /** Inner spacing of the text box. */
  padding?: CSSProperties["padding"];
}

/** What the text content of an item shows; null when it has no text to show. */
export function SlideContent({ content, tab, slide, overrideText = "", overrides, styleSettings, fullSize = true, padding = fullSize ? "4% 5%" : "3% 4%" }: SlideContentProps) {
  const s = styleSettings ?? {};
  const type = normalizeContentType(content?.type);
  const align = resolveAlignment(s, overrides, type ?? tab).container;

  // The record's kind draws it, from its own record.
  const faces = outputFaces(content?.type);
  const ctx: TextFaceContext | null = content && { content, slide, style: s, overrides, fullSize, padding, align };
  // A game's tab shows no override text.
  if (overrideText && !tabRow(tab)?.audience?.dropsText) {
    return (ctx && faces?.overrideText?.(ctx, overrideText)) ?? (
      <Frame align={align} padding={padding}>
        <RichText className="kivo-output-text" html={overrideText} style={genericTextStyle(s, overrides, fullSize, overrideText, type)} />
      </Frame>
    );
  }
  return (ctx && faces?.text?.(ctx)) ?? null;
}
