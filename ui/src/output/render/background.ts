// Which background a surface shows for its content, and how a stored media address becomes one the
// page can load.
import { useEffect, useMemo, useRef, useState } from "react";
import { familyOf } from "../../content/contentTypes";
import { knownAddress } from "../../content/mediaLocation";
import { INDEXEDDB_PREFIX, renderMedia } from "./mediaLocation";

export interface ContentBackground {
  url: string;
  type: string;
}

export interface BackgroundInputs {
  contentType?: string;
  assignments?: Record<string, ContentBackground | undefined> | null;
  bgImage?: string;
  bgVideo?: string;
  bgAudio?: string;
  defaultBgImage?: string;
  defaultBgVideo?: string;
  defaultBgAudio?: string;
  isColorActive?: boolean;
}

export interface ResolvedBackground {
  finalBgImage: string;
  finalBgVideo: string;
  finalBgAudio: string;
  finalBgColor: string;
  /** The chosen video's stored address, the key of its poster frame. */
  finalBgVideoKey: string;
}

/** The content types that take a background of their own. */
export const ASSIGNABLE_TYPES = ["bible", "songs", "notes"] as const;

const DARK_NOTHING = new Set(["#000000", "#0a0a0a", "#000"]);

/** A live colour counts as chosen unless it is empty or one of the near-black stand-ins. */
export const isLiveColorSet = (colour: string | null | undefined) => !!colour && !DARK_NOTHING.has(colour.trim().toLowerCase());

/** The stored addresses a surface shows, before they are made loadable. */
export function chooseBackground(i: BackgroundInputs): ResolvedBackground {
  const audio = i.bgAudio || i.defaultBgAudio || "";
  // A kind's assignment is its family's, whichever of the kind's names the content carries.
  const type: string = familyOf(i.contentType) ?? i.contentType ?? "";
  const assigned = (ASSIGNABLE_TYPES as readonly string[]).includes(type) ? i.assignments?.[type] : undefined;
  if (assigned?.url) {
    const video = assigned.type === "video" ? assigned.url : "";
    return {
      finalBgImage: assigned.type === "image" ? assigned.url : "",
      finalBgVideo: video,
      finalBgAudio: audio,
      finalBgColor: assigned.type === "color" ? assigned.url : "",
      finalBgVideoKey: video,
    };
  }
  if (i.isColorActive && !i.bgImage && !i.bgVideo) {
    return { finalBgImage: "", finalBgVideo: "", finalBgAudio: audio, finalBgColor: "", finalBgVideoKey: "" };
  }
  const video = i.bgVideo || i.defaultBgVideo || "";
  return { finalBgImage: i.bgImage || i.defaultBgImage || "", finalBgVideo: video, finalBgAudio: audio, finalBgColor: "", finalBgVideoKey: video };
}

/** A loadable address; undefined when the address names stored media that must be looked up. */
export function resolveMediaAddress(address: string | null | undefined): string | undefined {
  return knownAddress(address ?? "", () => undefined);
}

/** The address to show at once: resolved, else the one already known for stored media, else "". */
export function immediateMediaAddress(address: string | null | undefined): string {
  const direct = resolveMediaAddress(address);
  if (direct !== undefined) return direct;
  return renderMedia().getCachedMediaUrl(address ?? "") ?? "";
}

/**
 * The current loadable address of a changing media address. Stored media shows what is known at
 * once and follows the lookup; an answer for an address that has moved on is dropped.
 */
export function useTrackedMediaAddress(address: string | null | undefined): string {
  const [value, setValue] = useState(() => immediateMediaAddress(address));
  const seq = useRef(0);
  const shownFor = useRef(address);
  if (shownFor.current !== address) {
    // Recompute within the render that sees the new address, so no frame shows the old one.
    shownFor.current = address;
    const direct = resolveMediaAddress(address);
    const next = direct !== undefined ? direct : renderMedia().getCachedMediaUrl(address ?? "") ?? value;
    if (next !== value) setValue(next);
  }
  useEffect(() => {
    const mine = ++seq.current;
    if (!address || !address.startsWith(INDEXEDDB_PREFIX)) return;
    renderMedia()
      .getMediaUrlById(address.slice(INDEXEDDB_PREFIX.length))
      .then(
        (url) => url,
        () => "",
      )
      .then((url) => {
        if (seq.current === mine && shownFor.current === address) setValue(url);
      });
  }, [address]);
  return address ? value : "";
}

/** The background a surface shows, its addresses loadable and following their lookups. */
export function useResolvedBackground(i: BackgroundInputs): ResolvedBackground {
  const chosen = useMemo(
    () => chooseBackground(i),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [i.contentType, i.assignments, i.bgImage, i.bgVideo, i.bgAudio, i.defaultBgImage, i.defaultBgVideo, i.defaultBgAudio, i.isColorActive],
  );
  const finalBgImage = useTrackedMediaAddress(chosen.finalBgImage);
  const finalBgVideo = useTrackedMediaAddress(chosen.finalBgVideo);
  const finalBgAudio = useTrackedMediaAddress(chosen.finalBgAudio);
  // The same object while nothing of it changes, so that what draws it can skip a drawing.
  return useMemo(
    () => ({ finalBgImage, finalBgVideo, finalBgAudio, finalBgColor: chosen.finalBgColor, finalBgVideoKey: chosen.finalBgVideoKey }),
    [finalBgImage, finalBgVideo, finalBgAudio, chosen.finalBgColor, chosen.finalBgVideoKey],
  );
}

/** `chooseBackground` with each address made loadable now (stored media: what is already known). */
export function resolveBackground(i: BackgroundInputs): ResolvedBackground {
  const c = chooseBackground(i);
  return {
    ...c,
    finalBgImage: immediateMediaAddress(c.finalBgImage),
    finalBgVideo: immediateMediaAddress(c.finalBgVideo),
    finalBgAudio: immediateMediaAddress(c.finalBgAudio),
  };
}
