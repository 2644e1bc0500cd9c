// What a content kind brings to the console: how it draws on the preview monitor, how a bookmark
// of it draws, how an override text draws in its style, what the style editor opens with, the
// hint over it, and the panels the console hosts for it (its library tab, its item panel beside
// the library column). Each kind's faces are one file of this folder; index.ts gathers them.
import type { ComponentType, ReactNode } from "react";
import type { LiveModel } from "../../live/model";
import type { ContentRecord } from "../../live/types";
import type { ConsoleStore } from "../consoleState";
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

/** What the console gives a panel it hosts for a kind. */
export interface HostedProps {
  model: LiveModel;
  store: ConsoleStore;
}

/** A kind's library tab is given the library column's search text. */
export interface LibraryTabProps extends HostedProps {
  search: string;
}

/** A kind's item panel shows the context of the kind it is open for (a tab's, or what a bookmark opens). */
export interface ItemPanelProps extends HostedProps {
  kind: string;
  context: string;
  /** The operator acted in the panel. */
  onManualActivity(): void;
}

/** The item panel beside the library column while the kind's tab, or a bookmark of it, is open. */
export interface ItemPanelFace {
  face: ComponentType<ItemPanelProps>;
  /**
   * A bookmark opens it when the selected context is one of its tab ("context"), or when the
   * preview shows an item of the kind ("preview").
   */
  fromBookmark?: "context" | "preview";
}

export interface ConsoleFaces {
  /** Its library tab, drawn by the subsystem that owns the kind; without one, the library's own list or notice. */
  libraryTab?: ComponentType<LibraryTabProps>;
  itemPanel?: ItemPanelFace;
  /** Its tab takes the library column's place in the workspace. */
  hidesLibrary?: boolean;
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
