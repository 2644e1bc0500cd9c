// Rich text from notes, slides, files, phones and the network: one allow-list of formatting
// markup for every page that shows or edits it. Scripts, event attributes, frames and embeds never
// pass; links keep only web, mail and phone addresses.
import DOMPurify from "dompurify";

export const RICH_TEXT_TAGS: readonly string[] = [
  "b", "strong", "i", "em", "u", "s", "strike", "span", "font", "div", "p", "br", "mark", "sup", "sub",
  "ol", "ul", "li", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "code", "a",
];
export const RICH_TEXT_ATTRS: readonly string[] = ["style", "color", "face", "size", "href"];
const SAFE_URI = /^(?:https?:|mailto:|tel:)/i;

/** The HTML reduced to the allow-list; with `links: false` a link leaves only its text. */
export function sanitizeRichText(html: string, options: { links?: boolean } = {}): string {
  const links = options.links ?? true;
  return DOMPurify.sanitize(html ?? "", {
    ALLOWED_TAGS: links ? [...RICH_TEXT_TAGS] : RICH_TEXT_TAGS.filter((t) => t !== "a"),
    ALLOWED_ATTR: [...RICH_TEXT_ATTRS],
    ALLOWED_URI_REGEXP: SAFE_URI,
    ALLOW_DATA_ATTR: false,
  });
}

/** The HTML as a display shows it: the allow-list, with links that go nowhere when clicked. */
export function displayRichText(html: string): string {
  const clean = sanitizeRichText(html);
  if (!/<a\b/i.test(clean)) return clean;
  const doc = new DOMParser().parseFromString(`<body>${clean}</body>`, "text/html");
  for (const a of doc.body.querySelectorAll("a")) a.removeAttribute("href");
  return doc.body.innerHTML;
}

/** True when the text holds markup (a tag), so its line breaks are the markup's. */
export const hasMarkup = (text: string) => /<[a-z][^>]*>/i.test(text ?? "");
