// A verse or passage in preview: the shared slide renderer; an override text in the Bible style
// with the verse's reference under it. The Bible's library tab, and its chapter beside the
// library column with the live verse marked.
import { useCallback } from "react";
import type { ContentRecord, LiveSnapshot } from "../../live/types";
import { useLiveFields, useLiveValue } from "../../live/useLive";
import { BibleLibraryTab, BibleVerseView, parseContext, type BibleViewMode } from "../../bible/panels";
import { bookmarkService } from "../../library/bookmarks";
import { isKind, KINDS, ofKind } from "../../content/kinds";
import { isVerseContent } from "../../content/records";
import { useBibleCallbacks, useLibraryCallbacks } from "../panelCallbacks";
import { bibleReferenceStyle, bibleTextStyle } from "../../content/textStyle";
import { verseReferenceText } from "../../bible/verseFormat";
import { RichText } from "../../output/render/RichText";
import { isRichText } from "../monitorRules";
import type { ConsoleFaces, ItemPanelProps, LibraryTabProps } from "./face";

/** The verse of a Bible record (the preview may hold a record of another kind). */
const verseOf = (c: ContentRecord | null) => ofKind(c, KINDS.verse)?.verse ?? null;

const TAB_FIELDS = ["appSettings", "activeTab", "previewItem", "selectedContextId"] as const;

function BibleTab({ model, store }: LibraryTabProps) {
  const s = useLiveFields(model, TAB_FIELDS);
  const { onSelectItem, onQuickLive, onVersionChange, onTranslationSwitch } = useBibleCallbacks(model);
  const { onSelectContext, onOpenStyleSettings } = useLibraryCallbacks(model, store);
  return (
    // The scroller is not positioned, so the translations panel covers the whole left panel.
    <div className="kivo-bible-scroll" style={{ height: "100%", overflowY: "auto" }}>
      <BibleLibraryTab
        selectedVersion={s.appSettings.selectedBibleVersion ?? ""}
        onVersionChange={onVersionChange}
        onSelectContext={onSelectContext}
        onSelectItem={onSelectItem}
        onQuickLive={onQuickLive}
        onTranslationDoubleClick={onTranslationSwitch}
        onOpenStyleSettings={onOpenStyleSettings}
        activeTab={s.activeTab}
        selectedItemId={s.previewItem}
        selectedContextId={s.selectedContextId}
      />
    </div>
  );
}

/** True when the live content is a verse (or verses) of this chapter. */
function liveInChapter(content: unknown, book: string, chapter: number): boolean {
  const c = content as { type?: string; verse?: { book?: string; chapter?: number } } | null;
  return isVerseContent(c) && c.verse?.book === book && Number(c.verse?.chapter) === chapter;
}

const PANEL_FIELDS = [
  "previewSlide", "liveItem", "liveTab", "liveSlide", "isProjecting", "resolvedContent", "activeTab", "appSettings", "bibleViewMode",
] as const;
const previewTypeOf = (s: LiveSnapshot) => s.previewResolvedContent?.type;

function BibleItemPanel({ model, context, onManualActivity }: ItemPanelProps) {
  const s = useLiveFields(model, PANEL_FIELDS);
  const previewType = useLiveValue(model, previewTypeOf);
  const { onSelectItem, onQuickLive, onTranslationSwitch } = useBibleCallbacks(model);
  const onViewMode = useCallback((mode: BibleViewMode) => model.setBibleViewMode(mode), [model]);
  const ctx = parseContext(context);
  // Live marks only while something is live; a live slide number counts only in its own chapter.
  const live = s.isProjecting && isKind(s.liveTab, KINDS.verse);
  const previewIsBible = isKind(s.activeTab, KINDS.verse) || isKind(previewType, KINDS.verse);
  return (
    <div
      data-kind="bible"
      className="kivo-bible-scroll"
      style={{ height: "100%", overflowY: "auto" }}
      onPointerDownCapture={onManualActivity}
    >
      <BibleVerseView
        selectedVersion={s.appSettings.selectedBibleVersion || "KJV"}
        contextId={context}
        activeTab="bible"
        bibleViewMode={(s.bibleViewMode as BibleViewMode) || "verse"}
        onBibleViewModeChange={onViewMode}
        onTranslationSwitch={onTranslationSwitch}
        onManualActivity={onManualActivity}
        onSelectItem={onSelectItem}
        onQuickLive={onQuickLive}
        currentSlide={previewIsBible ? s.previewSlide : 0}
        liveItem={live ? s.liveItem : null}
        liveTab={live ? s.liveTab : null}
        liveSlide={live && ctx && liveInChapter(s.resolvedContent, ctx.book, ctx.chapter) ? s.liveSlide : undefined}
        bookmarks={bookmarkService}
      />
    </div>
  );
}

export const verse: ConsoleFaces = {
  libraryTab: BibleTab,
  // A Bible bookmark opens its chapter.
  itemPanel: { face: BibleItemPanel, fromBookmark: "context" },
  preview: ({ content, textBox, panelText }) => textBox(panelText(content, "")),
  bookmark: ({ content, textBox, panelText }) => textBox(panelText(content, "")),
  overrideText: (raw, { content, style, overrides }) => {
    const v = verseOf(content);
    return (
      <div>
        <RichText className="kivo-output-text" html={raw} plain={!isRichText(raw)} style={bibleTextStyle(style, raw, overrides, false)} />
        {v && <div className="kivo-verse-reference" style={bibleReferenceStyle(style, raw, overrides, false)}>{verseReferenceText(v)}</div>}
      </div>
    );
  },
  editorText: (c) => {
    const v = verseOf(c);
    if (!v) return { text: "" };
    const span = v.verseEnd && v.verseEnd !== v.verse ? `${v.verse}-${v.verseEnd}` : `${v.verse}`;
    return { text: v.text ?? "", bibleReference: v.reference ?? (v.book ? `${v.book} ${v.chapter}:${span}` : undefined) };
  },
};
