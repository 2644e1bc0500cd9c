// What a content kind brings to the console's preview monitor: how it draws there, how a
// bookmark of it draws, how an override text draws in its style, what the style editor opens
// with, and the hint over it. Each kind's faces are one file of this folder; index.ts gathers them.
import type { ReactNode } from "react";
import type { ContentRecord } from "../../live/types";
import type { StyleOverrides, StyleSettings } from "../../content/textStyle";
import type { MediaBus } from "../monitorParts";

export interface PreviewContext {
  content: ContentRecord | null;
  tab: string;
  item: string;
  slide: number;
  style: StyleSettings;
  overrides: StyleOverrides | null;
  bus?: MediaBus;
  logger?: { warn(message: string, data?: unknown): void };
  onGoLive(): void;
  /** The text box the editor opens from. */
  textBox(node: ReactNode): ReactNode;
  /** The record drawn by the shared slide renderer at the panel's scale. */
  panelText(content: ContentRecord | null, overrideText: string): ReactNode;
}

/** The text the style editor opens with for a record, and the verse reference it shows. */
export interface EditorText {
  text: string;
  bibleReference?: string;
}

export interface ConsoleFaces {
  /** The preview's drawing of an item of the kind (the case its row names). */
  preview?(ctx: PreviewContext): ReactNode;
  /** A bookmark found as this kind; without one, a bookmark shows as media. */
  bookmark?(ctx: PreviewContext): ReactNode;
  /** The text its record shows when the preview has no override text. */
  ownText?(content: ContentRecord | null): string;
  /** An override text in the kind's text style; without one, the common text style. */
  overrideText?(raw: string, ctx: PreviewContext): ReactNode;
  /** What the style editor opens with; without one, no text of its own. */
  editorText?(content: ContentRecord, slide: number): EditorText;
  /** The hint over the preview for the previewed item. */
  hint?(item: string): string | undefined;
}
