// What the audience screen shows for a copy of the live state, decided in one place (first match
// wins). The audience window draws this value, and the live monitor draws the same value at panel
// scale with its own controls around it, so the two never disagree about what is on the screen.
// Each kind's part is its row's audience face (content/kinds); this file asks them in their order.
import { shownAsOf } from "./contentTypes";
import { kindRow, playsMedia, tabRecord, type AudienceAsk, type AudienceFace, type ContentKindRow } from "./kinds";
import { lyricsOf } from "./lyrics";
import type { MediaItem } from "./records";
import { isRich, mediaKindOf, type AudienceContent, type AudienceInputs, type AudienceState, type ContentRecord } from "./shown";

export { lyricsOf };
export * from "./shown";

/** The media the live content shows on the outputs, when it is media with an address. */
function mediaOf(s: AudienceState, c: ContentRecord | null, inputs: AudienceInputs): AudienceContent | null {
  const tab = kindRow(s.liveTab)?.media;
  const own = kindRow(c?.type)?.media;
  // A bookmark shows media as the media tab does.
  if (!c || !(tab || (s.liveTab === "bookmarks" && own))) return null;
  // A record of another kind on a media tab shows the media shown last.
  const m = playsMedia(c) ? c : null;
  const item: Partial<MediaItem> = m?.mediaItem ?? {};
  const url = m?.mediaUrl || item.url || inputs.lastMediaUrl;
  if (!url) return null;
  const player = tab === "player";
  return {
    kind: "media",
    url,
    item,
    tab: s.liveTab,
    loop: !(player && !m?.mediaLoop),
    muted: player,
    media: mediaKindOf(item, url),
    phone: item.id === "remote-media" || item.isMobileProjected === true,
    player,
  };
}

/** The first answer of a face's hook over the kinds given, each asked once. */
function first(rows: (ContentKindRow | undefined)[], ask: (face: AudienceFace) => AudienceContent | null | undefined): AudienceContent | null {
  for (const row of new Set(rows)) {
    const shown = row?.audience && ask(row.audience);
    if (shown) return shown;
  }
  return null;
}

/** The content area of the audience screen. */
export function audienceContent(s: AudienceState, inputs: AudienceInputs): AudienceContent {
  const c = s.resolvedContent;
  const tab = kindRow(s.liveTab);
  const own = kindRow(c?.type);
  // The record's kind when the record carries what the kind cannot show without: its faces read its own record.
  const mine = c && shownAsOf(c) ? { s, c, inputs } : null;
  const a: AudienceAsk = { s, c, inputs };
  const over = first([tab, own], (f) => f.over?.(a));
  if (over) return over;
  // A speaker tag stays up when the text is cleared before the show starts.
  if (c?.type === "speaker_tag" && !(s.isClear && s.isProjecting)) return { kind: "speaker", content: c };
  if (s.isClear) return { kind: "blank" };

  // The song's teleprompter, then a slide's picture or video and live media, win over a text left from before.
  const early = (mine && first([own], (f) => f.record?.(mine))) ?? first([tab], (f) => f.tab?.(a)) ?? mediaOf(s, c, inputs);
  if (early) return early;

  if (s.liveOverrideText && !tab?.audience?.dropsText) {
    const text = s.liveOverrideText;
    const source = { content: c ?? tabRecord(s.liveTab), overrideText: text };
    const owners = [own, tab].filter((r) => r?.ownsText);
    const face = first([...owners, own, tab], (f) => f.text?.(a, text, source));
    return face ?? { kind: "text", text, style: "generic", rich: isRich(text), source };
  }

  const drawn = (mine && first([own], (f) => f.shown?.(mine))) ?? first([tab], (f) => f.idle?.(a));
  if (drawn) return drawn;
  if (inputs.standby) return { kind: "standby" };
  return { kind: "none" };
}

/** Text the operator may drag into place on the live monitor: verses, lyrics and other texts, notes excepted. */
export function isDraggable(shown: AudienceContent): boolean {
  return shown.kind === "verse" || (shown.kind === "text" && shown.style !== "notes");
}

/** The identity of what is shown: a new key is a new piece of content. */
export function shownKey(s: AudienceState, shown: AudienceContent): string {
  const c = s.resolvedContent;
  const detail =
    shown.kind === "text" ? shown.text.length :
    shown.kind === "verse" ? `${shown.verse.book} ${shown.verse.chapter}:${shown.verse.verse}` :
    shown.kind === "media" ? shown.url :
    shown.kind === "slide" ? shown.image || shown.video :
    shown.kind === "game" ? shown.gameId :
    shown.kind === "teleprompter" ? shown.slide : "";
  return [shown.kind, c?.type ?? "", s.liveItem, s.liveSlide, c?.version ?? "", detail].join("|");
}
