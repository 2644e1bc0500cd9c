// One pattern for a long list of phrases, shared out by their common beginnings: the regular
// expression engine then reads each character once per position instead of once per phrase.
import { escapeRegExp } from "./books";

interface Node {
  end: boolean;
  next: Map<string, Node>;
}

export interface TrieOptions {
  /** What a space inside a phrase stands for (any run of white space by default). */
  space?: string;
  /** What an apostrophe inside a phrase stands for. */
  apostrophe?: string;
}

/**
 * The source of a pattern that matches any of the phrases. Where several match at one place the
 * longest is tried first, and a shorter one is taken when what follows rejects the longer one.
 */
export function phraseTrieSource(phrases: Iterable<string>, options: TrieOptions = {}): string {
  const space = options.space ?? "\\s+";
  const apostrophe = options.apostrophe ?? "'";
  const root: Node = { end: false, next: new Map() };
  for (const phrase of phrases) {
    const text = phrase.trim().replace(/\s+/g, " ");
    if (!text) continue;
    let node = root;
    for (const ch of text) {
      let child = node.next.get(ch);
      if (!child) node.next.set(ch, (child = { end: false, next: new Map() }));
      node = child;
    }
    node.end = true;
  }
  const piece = (ch: string) => (ch === " " ? space : ch === "'" || ch === "\u2019" ? apostrophe : escapeRegExp(ch));
  const emit = (node: Node): string => {
    const branches = [...node.next].map(([ch, child]) => piece(ch) + emit(child));
    if (branches.length === 0) return "";
    const body = branches.length === 1 && !node.end ? branches[0] : `(?:${branches.join("|")})`;
    return node.end ? `${body}?` : body;
  };
  if (root.next.size === 0) return "(?!)";
  return emit(root);
}
