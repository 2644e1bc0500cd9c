// The console's faces of every content kind, one file each keyed like the content kinds' rows
// (content/kinds): a new kind is one file here and one entry below, or an entry that reuses a
// kind's faces.
import type { ComponentType } from "react";
import { KIND_ROWS, KINDS, kindRow, rowOfItem, tabRow } from "../../content/kinds";
import { tabRules } from "../../live/kinds";
import type { ConsoleFaces, ItemPanelFace, LibraryTabProps, PreviewContext } from "./face";
import { browser } from "./browser";
import { game } from "./game";
import { media } from "./media";
import { mediaPlayer } from "./mediaPlayer";
import { note } from "./note";
import { slide } from "./slide";
import { song } from "./song";
import { verse } from "./verse";

export type { ConsoleFaces, EditorText, HostedProps, ItemPanelFace, ItemPanelProps, LibraryTabProps, PreviewContext } from "./face";
export { GameMonitor } from "./game";

/** The faces by the names of the content kinds' rows; a kind without its entry does not compile. */
export const CONSOLE_KINDS: Readonly<Record<keyof typeof KINDS, ConsoleFaces>> = { verse, song, note, slide, media, mediaPlayer, game, browser };

const BY_TYPE: ReadonlyMap<string, ConsoleFaces> = new Map(
  (Object.keys(CONSOLE_KINDS) as (keyof typeof KINDS)[]).map((name) => [KINDS[name].type, CONSOLE_KINDS[name]]),
);

/** The faces of a content type, a tab name or an alias; undefined for one of no kind. */
export function consoleFaces(type: unknown): ConsoleFaces | undefined {
  const row = kindRow(type);
  return row ? BY_TYPE.get(row.type) : undefined;
}

/** How a bookmark found as `type` draws: its kind's bookmark face, else as media. */
export function bookmarkFace(type: unknown): NonNullable<ConsoleFaces["bookmark"]> {
  return consoleFaces(type)?.bookmark ?? media.bookmark!;
}

/** The kind whose text an override text on this tab, record or item is: the kind that owns its text. */
export function textOwner(tab: string, type: unknown, item: string) {
  return [kindRow(tab), kindRow(type), rowOfItem(item)].find((r) => r?.ownsText);
}

/** Draws a kind's preview face named by its row (`case` is the face's kind type). */
export function drawPreview(face: string, ctx: PreviewContext) {
  return consoleFaces(face)?.preview?.(ctx);
}

/** The faces of a tab (its kind's type exactly); undefined for a tab of no kind. */
export function tabFaces(tab: string): ConsoleFaces | undefined {
  const row = tabRow(tab);
  return row ? BY_TYPE.get(row.type) : undefined;
}

/** The item panel of a kind (its type exactly); undefined for one of none. */
export function itemPanel(type: string): ItemPanelFace | undefined {
  return tabFaces(type)?.itemPanel;
}

/** The library tabs the kinds' own subsystems draw, by their tab. */
export const HOSTED_TABS: Readonly<Record<string, ComponentType<LibraryTabProps>>> = Object.fromEntries(
  KIND_ROWS.flatMap((row) => {
    const tab = BY_TYPE.get(row.type)?.libraryTab;
    return tab ? [[row.type, tab]] : [];
  }),
);

/**
 * The kind whose item panel a bookmark's selection opens: a kind whose tab takes the selected
 * context, else the kind of the previewed item; undefined for none.
 */
export function bookmarkPanelKind(context: string, previewType: string): string | undefined {
  const byContext = KIND_ROWS.find((row) => itemPanel(row.type)?.fromBookmark === "context" && tabRules(row.type).context?.valid?.(context));
  if (byContext) return byContext.type;
  return itemPanel(previewType)?.fromBookmark === "preview" ? previewType : undefined;
}
