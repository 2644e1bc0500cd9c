// What the phone's preview card shows for a live state, and how the state moves the live markers
// the lists highlight with. Each kind's card is its file in phone/kinds.
import { shownAsOf } from "../content/contentTypes";
import { kindRow } from "../content/kinds";
import { checkContent } from "../content/liveContent";
import { index, PHONE_CARDS, phoneCard, rec, type LiveKind, type LiveMarkers, type LiveView } from "./kinds";

export type { LiveKind, LiveMarkers, LiveView } from "./kinds";

export const NO_MARKERS: LiveMarkers = { songId: null, songSlide: null, pptId: null, pptSlide: null, noteId: null, noteSlide: null };

/** The card for one `state-update`, given the markers before it. */
export function describeLive(state: unknown, before: LiveMarkers): LiveView {
  const s = rec(state) ?? {};
  // The live record as the core relayed it, when it fits its kind; one that does not shows nothing.
  const checked = s.resolvedContent === undefined || s.resolvedContent === null ? null : checkContent(s.resolvedContent);
  const content = checked?.ok ? checked.content : null;
  const projecting = s.isProjecting === true && content !== null;
  // The record's kind, when the record carries what the kind cannot show without.
  const card = projecting && content && shownAsOf(content) ? phoneCard(kindRow(content.type)) : null;
  const kind: LiveKind = card?.kind ?? "idle";
  const isClear = s.isClear === true;
  const isBlackout = s.isBlackout === true;
  const cleared = isClear && !isBlackout;

  const image = !cleared && card?.image ? card.image(content!) : null;

  const view: LiveView = {
    kind,
    title: "Idle Screen",
    text: { as: "plain", value: "No scripture or slide active" },
    pill: null,
    image,
    blackout: isBlackout,
    badge: s.isProjecting === true && !isBlackout && !isClear,
    clearOn: isClear,
    blackOn: isBlackout,
    voiceOn: s.isVoiceEnabled === true,
    projecting: false,
    markers: { ...before },
    verse: null,
  };
  if (cleared) {
    return { ...view, kind: "cleared", title: "Screen Cleared", text: { as: "plain", value: "Active slide contents are hidden" }, pill: { label: "CLEARED", icon: "✕" } };
  }

  card?.fill(view, content!, s, index(s.liveSlide));
  if (projecting) {
    view.projecting = true;
    // The markers of every other kind's card are cleared.
    for (const other of PHONE_CARDS) if (other !== card) for (const marker of other.markers ?? []) view.markers[marker] = null;
  }
  return view;
}

const SERVER_ROUTES = new Set(["/live-slide-image", "/presentation-slide-image", "/local-media"]);

/**
 * A picture address the page can load: the remote server's own routes are asked for on the page's
 * origin with the device token; other web and picture-data addresses pass; anything else is dropped.
 */
export function pictureAddress(url: string, origin: string, token: string | null): string | null {
  if (!url) return null;
  if (/^data:image\//i.test(url)) return url;
  let u: URL;
  try {
    u = new URL(url, origin);
  } catch {
    return null;
  }
  if (SERVER_ROUTES.has(u.pathname)) {
    const own = new URL(u.pathname + u.search, origin);
    if (token) own.searchParams.set("token", token);
    return own.toString();
  }
  return u.protocol === "http:" || u.protocol === "https:" ? u.toString() : null;
}
