// A web page ("browser:<address>"): while it is live, the live side follows the page the tab shows.
import type { ContentRecord, LiveSnapshot } from "../types";
import { resource, type ContentKind } from "./rule";
import { isKind, KINDS } from "../../content/kinds";
import { isBrowserContent } from "../../content/records";

const PREFIX = "browser:";

/** The record of the page at `url`. */
export const pageContent = (url: string): ContentRecord => ({ type: KINDS.browser.type, url });

/** The address an item names, or null for an item that is no page. */
export const pageOf = (id: string): string | null => (id.startsWith(PREFIX) ? id.slice(PREFIX.length) : null);

/** The item of the page at `url`. */
export const pageItem = (url: string): string => `${PREFIX}${url}`;

/** Whether a page is live (its tab or its record). */
export const browserLive = (s: Pick<LiveSnapshot, "liveTab" | "resolvedContent">): boolean =>
  isKind(s.liveTab, KINDS.browser) || isBrowserContent(s.resolvedContent);

export const browser: ContentKind = {
  id: KINDS.browser.type,
  resolve: async (_deps, _s, id) => {
    const url = pageOf(id);
    return url === null ? null : pageContent(url);
  },
  refresh: async (_deps, s) => {
    const url = pageOf(s.liveItem);
    return { content: url === null ? null : pageContent(url), text: "" };
  },
  activity: resource,
};
